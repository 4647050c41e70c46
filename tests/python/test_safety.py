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
import struct
import threading

import numpy as np
import pandas as pd
import pytest

import varnok


def archive(entries, reserved=0):
    """The bytes of an archive of (day, text bytes) pairs."""
    return struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHH", day, reserved, len(text)) + text for day, text in entries)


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


class ReadOnly:
    """A file object with read() but no readinto()."""

    def __init__(self, answer):
        self.answer = answer

    def read(self, size):
        return self.answer(size)


@pytest.mark.parametrize(
    "file, error, words",
    [
        (NegativeCount(SOUND), OSError, "invalid length -1"),
        (CountTooLarge(SOUND), OSError, "invalid length"),
        (CountOfWrongType(SOUND), OSError, "returned str, not int"),
        (RaisesMidway(SOUND), ValueError, "broken on purpose"),
        (ReadOnly(lambda size: SOUND + b"x" * size), OSError, "more than the"),
        (ReadOnly(lambda size: 3), OSError, "returned int, not bytes"),
        (ReadOnly(lambda size: "text"), TypeError, "text mode"),
        (io.StringIO("text"), TypeError, "text mode"),
    ],
    ids=lambda case: type(case).__name__ if not isinstance(case, str) else None,
)
def test_hostile_file_objects_raise_and_never_hand_out_memory(file, error, words):
    with pytest.raises(error, match=words):
        list(varnok.read(file, lossless=True))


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


# ---------------------------------------------------------------- write's values


def entry(day, date, text="a", reserved=None):
    return varnok.Entry(1, day, date, text, reserved)


DATE = datetime.date(2008, 12, 25)  # day 39807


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


def test_write_takes_every_form_of_a_date_and_whole_floats(tmp_path):
    expected = archive([(39807, b"a")] * 10, reserved=5)
    rows = [
        (DATE, "a", 5),
        ("12-25-2008", "a", 5),
        ("2008-12-25T00:00:00.000", "a", 5),  # as pandas writes a date, and build reads it
        (np.datetime64("2008-12-25"), "a", 5),
        (np.datetime64("2008-12-25T23:59:59.999"), "a", 5),
        (pd.Timestamp("2008-12-25 12:00"), "a", 5.0),
        (39807.0, "a", np.int64(5)),
        (np.int32(39807), "a", 5),
        (np.float32(39807), "a", 5),
        entry(39807, DATE, reserved=5),
    ]
    target = tmp_path / "news.qrn"
    varnok.write(target, rows)
    assert target.read_bytes() == expected
    varnok.write(target, pd.DataFrame({"date": [np.datetime64("2008-12-25")] * 10,
                                       "day": [39807.0] * 10, "text": ["a"] * 10,
                                       "reserved": [5] * 10}))
    assert target.read_bytes() == expected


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
