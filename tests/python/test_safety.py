"""The Python package under hostile and careless callers: file objects that
break io's rules, threads sharing one iterator, reference cycles, Ctrl-C on a
stalled FIFO, the errors a Python user catches, and the values write refuses.

Run as test_varnok.py is (PYTHONPATH at the built package).
"""
import datetime
import errno
import gc
import io
import math
import os
import signal
import threading
import warnings

import numpy as np
import pandas as pd
import pytest

import varnok
from archive_bytes import archive_of_pairs as archive


SOUND = archive([(39807, b"first\r\nline"), (39808, b""), (2, b"caf\xe9")])
EXPECTED = [(1, 39807, "first line"), (3, 2, "caf\u00e9")]


def triples(entries):
    return [(e.entry, e.day, e.text) for e in entries]


# ---------------------------------------------------------------- file objects


class ChunkedReader(io.RawIOBase):
    """The archive's bytes through readinto(), `chunk` bytes at a time;
    subclasses break one rule."""

    def __init__(self, data, chunk=7):
        self.data, self.position, self.chunk = data, 0, chunk

    def readable(self):
        return True

    def take(self, size):
        piece = self.data[self.position:self.position + min(size, self.chunk)]
        self.position += len(piece)
        return piece

    def readinto(self, view):
        piece = self.take(len(view))
        view[:len(piece)] = piece
        return len(piece)


class NegativeCount(ChunkedReader):
    def readinto(self, view):
        return -1 if self.position else super().readinto(view)


class CountTooLarge(ChunkedReader):
    def readinto(self, view):
        super().readinto(view)
        return len(view) + 1


class CountOfWrongType(ChunkedReader):
    def readinto(self, view):
        return str(super().readinto(view))


class RaisesMidway(ChunkedReader):
    def readinto(self, view):
        if self.position > 10:
            raise ValueError("broken on purpose")
        return super().readinto(view)


class StopsMidway(ChunkedReader):
    """Raises StopIteration, which must not end a caller's loop as the
    archive's end would."""

    def readinto(self, view):
        if self.position > 10:
            raise StopIteration
        return super().readinto(view)


class ReadOnly:
    """A file object with read() but no readinto()."""

    def __init__(self, answer):
        self.answer = answer

    def read(self, size):
        return self.answer(size)


def stop_iteration(*_):
    raise StopIteration("from the file object")


@pytest.mark.parametrize(
    "file, error, words",
    [
        (NegativeCount(SOUND), OSError, "invalid length -1"),
        (CountTooLarge(SOUND), OSError, "invalid length"),
        (CountOfWrongType(SOUND), OSError, "returned str, not int"),
        (RaisesMidway(SOUND), ValueError, "broken on purpose"),
        (StopsMidway(SOUND), RuntimeError, r"the file object's readinto\(\) raised StopIteration"),
        (ReadOnly(stop_iteration), RuntimeError, r"the file object's read\(\) raised StopIteration"),
        (ReadOnly(lambda size: SOUND + b"x" * size), OSError, "more than the"),
        (ReadOnly(lambda size: 3), OSError, "returned int, not bytes"),
        (ReadOnly(lambda size: "text"), TypeError, "text mode"),
        (io.StringIO("text"), TypeError, "text mode"),
    ],
    ids=lambda case: type(case).__name__ if not isinstance(case, str) else None,
)
def test_hostile_file_objects_raise_and_never_hand_out_memory(file, error, words):
    with pytest.raises(error, match=words) as raised:
        list(varnok.read(file, lossless=True))
    if error is RuntimeError:
        assert isinstance(raised.value.__cause__, StopIteration)


@pytest.mark.parametrize("call", [varnok.read_frame, lambda file: [e for e in varnok.read(file)]],
                         ids=["read_frame", "read"])
def test_a_stop_iteration_midway_is_no_end_of_the_archive(call):
    data = archive([(2 + n, b"entry %d" % n) for n in range(3000)])
    with pytest.raises(RuntimeError, match="raised StopIteration"):
        call(StopsMidway(data, chunk=4096))


def test_a_view_kept_by_the_file_object_is_released():
    class KeepsViews(ChunkedReader):
        kept, slices = [], []

        def readinto(self, view):
            count = super().readinto(view)
            self.kept.append(view)
            self.slices.append(view[:count])
            return count

    file = KeepsViews(SOUND)
    assert triples(varnok.read(file)) == EXPECTED
    for view in file.kept:
        with pytest.raises(ValueError, match="released"):
            view[0] = 0
        with pytest.raises(ValueError, match="released"):
            bytes(view)
    # A slice made while the call ran holds the bytes lent, not the reader's
    # memory: writing through it changes nothing read since.
    for piece in file.slices:
        piece[:] = b"\xff" * len(piece)
    file.position = 0
    assert triples(varnok.read(file)) == EXPECTED


# ---------------------------------------------------------------- names in any bytes


@pytest.fixture
def foreign(tmp_path):
    """A damaged archive on disk under a name that is not UTF-8, named as
    os.listdir names it (a str with a surrogate escape)."""
    with open(os.path.join(os.fsencode(tmp_path), b"caf\xe9.qrn"), "wb") as out:
        out.write(SOUND + b"x")
    (name,) = os.listdir(tmp_path)
    assert name == "caf\udce9.qrn"
    return os.path.join(str(tmp_path), name)


class Named(io.BytesIO):
    """The bytes of a damaged archive under any name."""

    def __init__(self, name):
        super().__init__(SOUND + b"x")
        self.name = name


class WritesNothing(io.RawIOBase):
    """A sink under any name whose write() takes nothing."""

    def __init__(self, name):
        super().__init__()
        self.name = name

    def writable(self):
        return True

    def write(self, data):
        return 0


def in_file(call):
    def run(path):
        with open(path, "rb") as file:
            return call(file)
    return run


def scanned(path):
    """The os.DirEntry of `path` from os.scandir of bytes: a bytes path."""
    (found,) = os.scandir(os.path.dirname(os.fsencode(path)))
    assert isinstance(found.path, bytes)
    return found


def in_folder(path, name):
    """`name` in the folder PATH.d, made if need be."""
    os.makedirs(path + ".d", exist_ok=True)
    return os.path.join(path + ".d", name)


def oserror_text(number, name, before=""):
    """str() of the OSError of `number` for the file `name`."""
    return str(OSError(number, before + os.strerror(number), name))


DAMAGE = ": damaged: 1 byte after the last entry"


def damaged(path):
    return path + DAMAGE


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda path: list(varnok.read(path)), varnok.DamageWarning, damaged),
        (lambda path: list(varnok.read(scanned(path))), varnok.DamageWarning, damaged),
        (varnok.read_frame, varnok.DamageWarning, damaged),
        (lambda path: list(varnok.read(path, strict=True)), varnok.ArchiveError, damaged),
        (lambda path: varnok.read_frame(path, strict=True), varnok.ArchiveError, damaged),
        (in_file(lambda file: list(varnok.read(file))), varnok.DamageWarning, damaged),
        (in_file(varnok.read_frame), varnok.DamageWarning, damaged),
        (lambda path: list(varnok.read(Named(os.fsencode(path)))), varnok.DamageWarning, damaged),
        # A surrogate that stands for no byte is shown as its escape.
        (lambda path: list(varnok.read(Named("caf\ud800"))), varnok.DamageWarning,
         lambda path: "caf\\ud800" + DAMAGE),
        (lambda path: list(varnok.read(path + "-missing")), FileNotFoundError,
         lambda path: oserror_text(errno.ENOENT, f"{path}-missing")),
        (lambda path: varnok.write(path + "/inside.qrn", []), NotADirectoryError,
         lambda path: oserror_text(errno.ENOTDIR, f"{path}/inside.qrn")),
        (lambda path: varnok.write(os.fsencode(path) + b"/inside.qrn", []), NotADirectoryError,
         lambda path: oserror_text(errno.ENOTDIR, f"{path}/inside.qrn")),
        (lambda path: varnok.write(WritesNothing(path), [(2, "a")]), OSError,
         lambda path: f"{path}: the file object's write() returned 0 for 9 bytes"),
        # The name fits, its temporary's does not: the reason names the folder.
        (lambda path: varnok.write(in_folder(path, "x" * 250), []), OSError,
         lambda path: oserror_text(errno.ENAMETOOLONG, in_folder(path, "x" * 250),
                                   f"cannot create a temporary file in {path}.d: ")),
    ],
    ids=["read", "read bytes path", "read_frame", "read strict", "read_frame strict",
         "read file", "read_frame file", "bytes name", "lone surrogate name", "missing",
         "write", "write bytes path", "write file object", "write's temporary"],
)
def test_names_in_any_bytes_are_shown_as_os_fsdecode_shows_them(call, error, message, foreign):
    with warnings.catch_warnings():
        warnings.simplefilter("error", varnok.DamageWarning)
        with pytest.raises(error) as raised:
            call(foreign)
    assert str(raised.value) == message(foreign)


def test_a_name_in_any_bytes_reads_and_is_checked(foreign):
    with pytest.warns(varnok.DamageWarning):
        frame = varnok.read_frame(foreign)
    assert list(frame["text"]) == [text for _, _, text in EXPECTED]
    with open(foreign, "rb") as file:
        assert varnok.check(file)["archive"] == foreign
    assert varnok.check(foreign)["archive"] == foreign
    target = os.fsencode(foreign) + b".copy"
    varnok.write(target, [(2, "a")])
    with open(target, "rb") as file:
        assert triples(varnok.read(file)) == [(1, 2, "a")]


# ---------------------------------------------------------------- threads


def test_one_iterator_on_four_threads_gives_each_entry_once():
    count = 5000
    data = archive([(2 + n % 1000, b"entry %d" % n) for n in range(count)])
    # Small chunks: the reading thread takes the interpreter's lock again and
    # again while a batch is read, so that the others call in meanwhile.
    entries = varnok.read(ChunkedReader(data, chunk=64))
    taken = [[] for _ in range(4)]
    refused = [0] * 4
    failures = []

    def consume(index):
        try:
            while True:
                try:
                    taken[index].append(next(entries).entry)
                except ValueError as error:
                    assert "already executing" in str(error)
                    refused[index] += 1
                except StopIteration:
                    return
        except BaseException as error:  # noqa: B902 - reported below
            failures.append(error)

    threads = [threading.Thread(target=consume, args=(index,)) for index in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    assert sorted(n for part in taken for n in part) == list(range(1, count + 1))


# ---------------------------------------------------------------- cycles


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_a_file_object_holding_its_own_iterator_is_collected(tmp_path):
    path = tmp_path / "news.qrn"
    path.write_bytes(SOUND)

    class Holding(io.FileIO):
        pass

    gc.collect()
    before = open_descriptors()
    for _ in range(300):
        file = Holding(path, "rb")
        file.entries = varnok.read(file)
        next(file.entries)
        del file
    gc.collect()
    assert open_descriptors() == before


def test_an_entry_in_a_cycle_is_collected():
    collected = []

    class Witness:
        def __del__(self):
            collected.append(True)

    holder = [Witness()]
    entry = varnok.Entry(1, 2, holder, "text")
    holder.append(entry)
    del entry, holder
    gc.collect()
    assert collected == [True]


# ---------------------------------------------------------------- Ctrl-C


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="FIFOs are POSIX")
@pytest.mark.parametrize("call", [lambda p: list(varnok.read(p)), varnok.read_frame],
                         ids=["read", "read_frame"])
def test_ctrl_c_stops_a_read_waiting_on_a_fifo(call, tmp_path):
    fifo = str(tmp_path / "news.fifo")
    os.mkfifo(fifo)
    stopped = threading.Event()
    outcome = {}

    def stalled_writer():
        with open(fifo, "wb") as out:
            out.write(SOUND[:9])
            out.flush()
            # The writer stalls until the reader has been stopped; should
            # Ctrl-C not reach it, the writer gives up so the test ends.
            outcome["gave_up"] = not stopped.wait(20)

    writer = threading.Thread(target=stalled_writer)
    writer.start()
    main = threading.main_thread().ident
    timer = threading.Timer(0.3, signal.pthread_kill, (main, signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call(fifo)
    finally:
        stopped.set()
        timer.cancel()
        writer.join()
    assert outcome == {"gave_up": False}


# ---------------------------------------------------------------- errors


def test_system_errors_are_the_oserror_subclasses_of_their_errno(tmp_path):
    missing = str(tmp_path / "missing.qrn")
    folder = str(tmp_path)
    cases = [
        (lambda: varnok.read(missing), FileNotFoundError, errno.ENOENT, missing),
        (lambda: varnok.check(missing), FileNotFoundError, errno.ENOENT, missing),
        (lambda: varnok.read_frame(folder), IsADirectoryError, errno.EISDIR, folder),
        (lambda: varnok.write(folder, []), IsADirectoryError, errno.EISDIR, folder),
        (lambda: varnok.write(missing + "/inside.qrn", []), FileNotFoundError, errno.ENOENT,
         missing + "/inside.qrn"),
    ]
    for call, kind, number, name in cases:
        with pytest.raises(kind) as raised:
            call()
        assert (raised.value.errno, raised.value.filename) == (number, name)
        assert raised.value.strerror == os.strerror(number)


@pytest.mark.parametrize("path", ["", "news\0.qrn"], ids=["empty", "NUL"])
@pytest.mark.parametrize("call", [
    varnok.read, varnok.read_frame, varnok.check, lambda p: varnok.write(p, [(2, "a")])
], ids=["read", "read_frame", "check", "write"])
def test_empty_and_nul_paths_are_refused_before_anything_is_made(path, call, tmp_path,
                                                                  monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "news").write_bytes(SOUND)
    with pytest.raises(ValueError, match="empty|null byte"):
        call(path)
    assert os.listdir(tmp_path) == ["news"]


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: varnok.read(42), r"^read\(\): source must be"),
        (lambda: varnok.read(SOUND, encoding=1252), r"^read\(\): encoding must be str"),
        (lambda: varnok.read(SOUND, lossless="yes"), r"^read\(\): lossless must be"),
        (lambda: varnok.read_frame(SOUND, columns="date"), r"^read_frame\(\): columns must be"),
        (lambda: varnok.read_frame(SOUND, columns=[1]), r"^read_frame\(\): columns must be"),
        (lambda: varnok.check(None), r"^check\(\): source must be"),
        (lambda: varnok.write(42, []), r"^write\(\): target must be"),
        (lambda: varnok.write(io.StringIO(), []), r"^write\(\): target is a file object in text"),
        (lambda: varnok.write(io.BytesIO(), 42), r"^write\(\): entries must be"),
    ],
)
def test_wrong_argument_types_name_the_public_function(call, words):
    with pytest.raises(TypeError, match=words):
        call()


@pytest.mark.parametrize(
    "call, words",
    [
        (lambda: varnok.read(SOUND, encoding="cp1252\udce9"), r"unknown encoding 'cp1252\\udce9'"),
        (lambda: varnok.read_frame(SOUND, encoding="\u00fc"), "unknown encoding '\u00fc'"),
        (lambda: varnok.read_frame(SOUND, columns=["text\udce9"]), r"unknown column 'text\\udce9'"),
        (lambda: varnok.read_frame(SOUND, columns=["text\0junk"]), r"unknown column 'text\\x00junk'"),
    ],
    ids=["encoding with a surrogate", "encoding beyond ASCII", "column with a surrogate",
         "column with NUL"],
)
def test_names_no_table_holds_are_refused_as_unknown(call, words):
    with pytest.raises(ValueError, match=words):
        call()


# ---------------------------------------------------------------- write's values


def entry(day, date, text="a", reserved=None):
    return varnok.Entry(1, day, date, text, reserved)


DATE = datetime.date(2008, 12, 25)  # day 39807
AN_HOUR_WEST = datetime.timezone(-datetime.timedelta(hours=1))


def released_view():
    view = memoryview(b"a")
    view.release()
    return view


@pytest.mark.parametrize(
    "rows, words",
    [
        ([(None, "a")], "the date is missing \\(None\\)"),
        ([(math.nan, "a")], "the day number is missing \\(NaN\\)"),
        ([(pd.NaT, "a")], "the date is missing \\(NaT\\)"),
        ([(np.datetime64("NaT"), "a")], "the date is missing \\(NaT\\)"),
        ([(3.7, "a")], "the day number 3.7 is not a whole number"),
        ([(3, None)], "the text is missing \\(None\\)"),
        ([(3, math.nan)], "the text is missing \\(NaN\\)"),
        ([(pd.NA, "a")], "the date is missing \\(NA\\)"),
        ([(np.float32(3.5), "a")], "the day number 3.5 is not a whole number"),
        ([(3, "a", 7.9)], "reserved 7.9 is not a whole number"),
        ([(3, "a", 70000)], "reserved 70000 is outside 0 to 65535"),
        ([(3, "a", -1)], "reserved -1 is outside 0 to 65535"),
        ([(True, "a")], "the date is not a date"),
        ([entry(39808, DATE)], '"day" 39808 is 2008-12-26, not "date" 2008-12-25'),
        ([entry(70000, DATE)], "the day number 70000 is outside 0 to 65535"),
        (pd.DataFrame({"day": [3.0, 3.7], "text": ["a", "b"]}), "3.7 is not a whole number"),
        (pd.DataFrame({"day": [3.0, None], "text": ["a", "b"]}), "is missing \\(NaN\\)"),
        (pd.DataFrame({"date": [DATE, pd.NaT], "text": ["a", "b"]}), "missing \\(NaT\\)"),
        (pd.DataFrame({"day": [3, 4], "text": ["a", "b"], "reserved": [0, 7.9]}),
         "reserved 7.9 is not a whole number"),
        (pd.DataFrame({"day": [3, 4], "text": ["a", "b"], "reserved": [0, None]}),
         "reserved is missing \\(NaN\\)"),
        (pd.DataFrame({"date": pd.to_datetime(["2008-12-25", "2008-12-25"]), "day": [39807, 4],
                       "text": ["a", "b"]}), '"day" 4 is 1900-01-03, not "date" 2008-12-25'),
        (pd.DataFrame({"day": [3, 4], "text": ["a", None]}), "the text is missing \\(None\\)"),
        (pd.DataFrame({"day": pd.array([3, None], dtype="Int64"), "text": ["a", "b"]}),
         "the day number is missing \\(NA\\)"),
        # A time of day is refused as build refuses it written as text.
        ([(datetime.datetime(2008, 12, 25, 23, 59), "a")],
         "'2008-12-25 23:59:00' is not at midnight \\(an archive holds days, not times\\)"),
        ([(datetime.datetime(2008, 12, 25, 23, tzinfo=AN_HOUR_WEST), "a")],
         "'2008-12-25 23:00:00-01:00' is not at midnight"),
        ([(pd.Timestamp("2008-12-25 23:59"), "a")], "'2008-12-25 23:59:00' is not at midnight"),
        ([(pd.Timestamp("2008-12-25 00:00:00.000000001"), "a")], "000000001' is not at midnight"),
        ([(pd.Timestamp("2008-12-25 12:00", tz="Asia/Tokyo"), "a")], "\\+09:00' is not at midnight"),
        ([(np.datetime64("2008-12-25T23:59:59.999"), "a")],
         "'2008-12-25T23:59:59.999' is not at midnight"),
        ([(np.datetime64("2008-12-25T00:01"), "a")], "'2008-12-25T00:01' is not at midnight"),
        ([(np.datetime64("1970-01-01T00:00:00.000000000001"), "a")], "is not at midnight"),
        (pd.DataFrame({"date": pd.to_datetime(["2008-12-25", "2008-12-25 12:00"]),
                       "text": ["a", "b"]}), "'2008-12-25 12:00:00' is not at midnight"),
        ([("2008-12-25\udce9", "a")], "is not a date"),
        ([(3, released_view())], "the text is a memoryview that was released"),
        ([(3, 42)], "the text is not a str, bytes, bytearray or memoryview \\(int\\)"),
    ],
)
def test_write_refuses_every_value_build_would_with_its_row(rows, words, tmp_path):
    target = tmp_path / "news.qrn"
    target.write_bytes(SOUND)
    with pytest.raises(varnok.ArchiveError, match=words) as raised:
        varnok.write(target, rows)
    row = 1 if isinstance(rows, list) else 2
    assert raised.value.row == row and str(raised.value).startswith(f"row {row}: ")
    assert target.read_bytes() == SOUND
    assert os.listdir(tmp_path) == ["news.qrn"]


@pytest.mark.parametrize(
    "columns, words",
    [
        (["day", "note"], "the DataFrame has no column 'text'"),
        (["text", "note"], "the DataFrame has no column 'date' or 'day'"),
        (["day", "text", "text"], "the DataFrame has the column 'text' 2 times"),
        (["day", "day", "text", "note", "note"], "the DataFrame has the column 'day' 2 times"),
        (["date", "text", "reserved", "reserved", "reserved"],
         "the DataFrame has the column 'reserved' 3 times"),
    ],
)
def test_write_refuses_a_frame_whose_columns_it_cannot_read(columns, words, tmp_path):
    target = tmp_path / "news.qrn"
    target.write_bytes(SOUND)
    values = {"day": 2, "date": DATE, "text": "a", "reserved": 0, "note": "n"}
    frame = pd.DataFrame([[values[name] for name in columns]], columns=columns)
    with pytest.raises(varnok.ArchiveError, match=f"^{words}$") as raised:
        varnok.write(target, frame)
    assert raised.value.row is None
    assert target.read_bytes() == SOUND


def test_write_takes_every_form_of_a_date_and_whole_floats(tmp_path):
    rows = [
        (DATE, "a", 5),
        ("12-25-2008", "a", 5),
        ("2008-12-25T00:00:00.000", "a", 5),  # as pandas writes a date, and build reads it
        (np.datetime64("2008-12-25"), "a", 5),
        (np.datetime64("2008-12-25T00:00:00.000"), "a", 5),
        (np.datetime64("2008-12-25T00:00", "10m"), "a", 5),
        (datetime.datetime(2008, 12, 25), "a", 5),
        # Midnight where it is, whatever the hour in UTC.
        (datetime.datetime(2008, 12, 25, tzinfo=AN_HOUR_WEST), "a", 5),
        (pd.Timestamp("2008-12-25 00:00", tz="Asia/Tokyo"), "a", 5.0),
        (39807.0, "a", np.int64(5)),
        (np.int32(39807), "a", 5),
        (np.float32(39807), "a", 5),
        entry(39807, DATE, reserved=5),
    ]
    expected = archive([(39807, b"a")] * len(rows), reserved=5)
    target = tmp_path / "news.qrn"
    varnok.write(target, rows)
    assert target.read_bytes() == expected
    varnok.write(target, pd.DataFrame({"date": [np.datetime64("2008-12-25")] * len(rows),
                                       "day": [39807.0] * len(rows), "text": ["a"] * len(rows),
                                       "reserved": [5] * len(rows)}))
    assert target.read_bytes() == expected


def test_write_stores_every_bytes_like_text_as_it_is(tmp_path):
    """bytes, bytearray and memoryview (in any layout) alike: their bytes,
    whatever the encoding, as build's raw texts."""
    data = b"caf\xe9 \x81\xff!"
    texts = [data, bytearray(data), memoryview(data), memoryview(bytearray(data)),
             memoryview(bytes(b for byte in data for b in (byte, 0)))[::2],
             memoryview(data).cast("B", (2, 4))]
    target = tmp_path / "news.qrn"
    varnok.write(target, [(2, text) for text in texts])
    assert target.read_bytes() == archive([(2, data)] * len(texts))
    varnok.write(target, pd.DataFrame({"day": [2] * len(texts), "text": texts}))
    assert target.read_bytes() == archive([(2, data)] * len(texts))


# ---------------------------------------------------------------- read_frame


def test_read_frame_lossless_mirrors_read_lossless_and_writes_back(tmp_path):
    data = archive([(39807, b"first\r\nline"), (39808, b""), (2, b"caf\xe9")], reserved=0xBEEF)
    frame = varnok.read_frame(data, lossless=True)
    assert list(frame.columns) == ["entry", "day", "date", "text", "reserved"]
    assert str(frame["reserved"].dtype) == "int32"
    entries = list(varnok.read(data, lossless=True))
    assert [tuple(row) for row in frame[["entry", "day", "text", "reserved"]].itertuples(
        index=False)] == [(e.entry, e.day, e.text, e.reserved) for e in entries]
    assert list(frame["date"].dt.date) == [e.date for e in entries]
    target = tmp_path / "again.qrn"
    varnok.write(target, frame)
    assert target.read_bytes() == data
    assert list(varnok.read_frame(data, lossless=True, columns=["reserved"]).columns) == [
        "reserved"]
    with pytest.raises(ValueError, match="lossless=True"):
        varnok.read_frame(data, columns=["reserved"])
