"""The Python package varnok against the archives' bytes, the varnok program
and the C export DATEMATH.

Run by ctest (varnok_python) with PYTHONPATH at the built package and, in the
environment, VARNOK (the program) and VARNOK_DATEMATH (libVarnokGameNews.so).
The archives are made here from Python values.
"""
import bz2
import collections
import ctypes
import datetime
import gzip
import io
import json
import lzma
import os
import random
import re
import subprocess
import sys
import threading
import warnings
import zipfile

import pytest

import varnok
from archive_bytes import archive_of_pairs as archive

VARNOK = os.environ.get("VARNOK")
DATEMATH_LIBRARY = os.environ.get("VARNOK_DATEMATH")

TEXTS = [
    b"Server up\r\nAll good",
    b'say "hi", then go',
    b"",
    b"lone\rCR, lone\nLF, CR CR LF \r\r\n, end",
    b"caf\xe9 \x80 \x81 \xff",
    b"trailing CR\r",
]
DAYS = [39083, 2, 39084, 0, 65535, 36526]


SOUND = archive(list(zip(DAYS, TEXTS)))


def cp1252(data):
    # Python's cp1252 lacks the five unassigned bytes; the package reads them
    # as the C1 controls of the same number.
    return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode("cp1252")
                   for b in data)


# Flattened, decoded by cp1252, the empty text left out: what read() gives.
EXPECTED = [(n, d, cp1252(t.replace(b"\r\n", b" ")))
            for n, (d, t) in enumerate(zip(DAYS, TEXTS), start=1) if t]

# Damaged archives: the bytes, the entries read (as in EXPECTED), the words.
DAMAGED = {
    "text cut short": (SOUND[:-3], EXPECTED[:-1] + [(6, 36526, "trailing " + "\x00" * 3)],
                       "entry 6: text cut short, 3 bytes missing"),
    "trailing bytes": (SOUND + b"xyz", EXPECTED, "3 bytes after the last entry"),
    "count cut short": (b"\x01", [], "the entry count is cut short, 1 byte missing; "
                                      "entry 1: missing, 6 bytes of headers at least"),
}


# ---------------------------------------------------------------- sources


# Files opened for a test, closed after it (autouse fixture below).
OPENED = []


@pytest.fixture(autouse=True)
def close_opened():
    yield
    while OPENED:
        OPENED.pop().close()


def opened(file):
    OPENED.append(file)
    return file


def pipe_source(data):
    read_end, write_end = os.pipe()

    def feed():
        with open(write_end, "wb") as out:
            out.write(data)

    threading.Thread(target=feed, daemon=True).start()
    return opened(open(read_end, "rb"))


def path_source(data, tmp_path):
    path = tmp_path / "news.qrn"
    path.write_bytes(data)
    return path


SOURCES = {
    "path": lambda data, tmp: str(path_source(data, tmp)),
    "pathlike": path_source,
    "bytes": lambda data, tmp: data,
    "memoryview": lambda data, tmp: memoryview(bytearray(data)),
    "file object": lambda data, tmp: io.BytesIO(data),
    "open file": lambda data, tmp: opened(open(path_source(data, tmp), "rb")),
    "pipe": lambda data, tmp: pipe_source(data),
}


def triples(entries):
    return [(e.entry, e.day, e.text) for e in entries]


@pytest.mark.parametrize("kind", SOURCES)
def test_sound_archive_from_every_source(kind, tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        entries = list(varnok.read(SOURCES[kind](SOUND, tmp_path)))
    assert triples(entries) == EXPECTED
    assert all(e.date == datetime.date(1899, 12, 30) + datetime.timedelta(e.day) for e in entries)
    assert all(e.reserved is None for e in entries)


@pytest.mark.parametrize("kind", SOURCES)
@pytest.mark.parametrize("damage", DAMAGED)
def test_damaged_archive_from_every_source(kind, damage, tmp_path):
    data, expected, words = DAMAGED[damage]
    with pytest.warns(varnok.DamageWarning) as caught:
        entries = list(varnok.read(SOURCES[kind](data, tmp_path)))
    assert triples(entries) == expected
    assert len(caught) == 1 and str(caught[0].message).endswith(": damaged: " + words)
    with pytest.raises(varnok.ArchiveError, match=re.escape(words)):
        list(varnok.read(SOURCES[kind](data, tmp_path), strict=True))
    report = varnok.check(SOURCES[kind](data, tmp_path))
    assert report["sound"] is False and report["problems"]


def zipped(data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive_file:
        archive_file.writestr("news.qrn", data)
    return out.getvalue()


def converted(*options):
    return subprocess.run([VARNOK, "convert", "-q", "-o", "-", *options, "-"], input=SOUND,
                          capture_output=True, check=True).stdout


# Files taken for archives: how each is named, and its bytes (made when the
# test runs: some by varnok convert).
NOT_ARCHIVES = {
    "Parquet": lambda: converted("--format", "parquet"),
    "a CSV report": lambda: converted(),
    "the legacy report": lambda: converted("--format", "legacy"),
    "JSON": lambda: converted("--format", "jsonl", "--lossless", "--encoding", "raw"),
    "gzip": lambda: gzip.compress(SOUND),
    "zip": lambda: zipped(SOUND),
    "bzip2": lambda: bz2.compress(SOUND),
    "xz": lambda: lzma.compress(SOUND),
    "zstd": lambda: b"\x28\xb5\x2f\xfd\x24\x10\x81\x00" + bytes(range(128, 256)),
    "UTF-8 text": lambda: "\ufeffEintr\u00e4ge\r\n".encode(),
    "text": lambda: b"# README\n\nnot an archive at all\n",
}


@pytest.mark.parametrize("kind", ["path", "bytes", "file object", "pipe"])
@pytest.mark.parametrize("form", NOT_ARCHIVES)
def test_an_input_that_is_not_an_archive_is_refused(form, kind, tmp_path):
    data = NOT_ARCHIVES[form]()
    words = re.escape(f": not a news archive (it looks like {form})") + "$"
    if kind == "path":
        words = "^" + re.escape(str(tmp_path / "news.qrn")) + words
    calls = {
        "read": lambda source: list(varnok.read(source)),
        "read strict": lambda source: list(varnok.read(source, strict=True, encoding="raw")),
        "read_frame": varnok.read_frame,
        "check": varnok.check,
    }
    for name, call in calls.items():
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # no DamageWarning besides
            with pytest.raises(varnok.ArchiveError, match=words):
                call(SOURCES[kind](data, tmp_path))


def test_strict_stops_before_the_damaged_entry():
    data, expected, _ = DAMAGED["text cut short"]
    got = []
    with pytest.raises(varnok.ArchiveError):
        for entry in varnok.read(data, strict=True):
            got.append(entry)
    assert triples(got) == expected[:-1]


@pytest.mark.parametrize(
    "source, error",
    [
        ("/nonexistent/news.qrn", FileNotFoundError),
        ("missing.qrn", FileNotFoundError),
        (os.path.abspath(__file__) + "/inside", OSError),
        (42, TypeError),
    ],
)
def test_errors_of_sources(source, error):
    with pytest.raises(error) as raised:
        list(varnok.read(source))
    if isinstance(source, str):
        assert raised.value.filename == source


def test_a_file_objects_own_error_is_raised():
    class Broken(io.RawIOBase):
        def readinto(self, buffer):
            raise ValueError("broken on purpose")

    with pytest.raises(ValueError, match="broken on purpose"):
        list(varnok.read(Broken()))


@pytest.mark.parametrize(
    "encoding, text",
    [
        ("cp437", "caf\u0398 \u00c7 \u00fc \u00a0"),
        ("cp1252", "caf\u00e9 \u20ac \x81 \u00ff"),
        ("latin1", "caf\u00e9 \x80 \x81 \u00ff"),
        ("raw", b"caf\xe9 \x80 \x81 \xff"),
    ],
)
def test_encodings(encoding, text):
    entry = next(varnok.read(archive([(2, b"caf\xe9 \x80 \x81 \xff")]), encoding=encoding))
    assert entry.text == text


def test_unknown_encoding():
    with pytest.raises(ValueError, match="unknown encoding"):
        varnok.read(SOUND, encoding="cp850")


# ---------------------------------------------------------------- lossless and write


@pytest.mark.parametrize("encoding", ["cp437", "cp1252", "latin1", "raw"])
@pytest.mark.parametrize("reserved", [0, 0xBEEF])
def test_lossless_round_trip(encoding, reserved, tmp_path):
    data = archive(list(zip(DAYS, TEXTS)), reserved)
    entries = list(varnok.read(data, lossless=True, encoding=encoding))
    assert len(entries) == len(TEXTS) and all(e.reserved == reserved for e in entries)
    target = tmp_path / "copy.qrn"
    varnok.write(target, entries, encoding=encoding)
    assert target.read_bytes() == data
    buffer = io.BytesIO()
    varnok.write(buffer, iter(entries), encoding=encoding)
    assert buffer.getvalue() == data


def test_write_pairs_and_frames(tmp_path):
    target = tmp_path / "news.qrn"
    varnok.write(target, [(datetime.date(2008, 12, 25), "caf\u00e9"), ("2008-12-26", "b"),
                          (39809, "c")])
    assert target.read_bytes() == archive([(39807, b"caf\xe9"), (39808, b"b"), (39809, b"c")])
    frame = varnok.read_frame(target)
    again = tmp_path / "again.qrn"
    varnok.write(again, frame)
    assert again.read_bytes() == target.read_bytes()
    varnok.write(again, frame[["day", "text"]])
    assert again.read_bytes() == target.read_bytes()


@pytest.mark.parametrize(
    "rows, words, row",
    [
        ([("2008-12-25", "a"), ("2079-06-05", "b")], "outside the archive's dates", 2),
        ([(datetime.date(1899, 12, 29), "a")], "outside the archive's dates", 1),
        ([("2008-02-30", "a")], "is no such date", 1),
        ([(2, "\u0398")], "the character U\\+0398 has no byte in cp1252", 1),
        ([(2, "x" * 65536)], "65536 bytes once encoded, more than 65,535", 1),
        ([(2, "a")] * 65536, "more than 65,535 rows", 65536),
        ([(70000, "a")], "outside 0 to 65535", 1),
        ([("a",)], "items", 1),
    ],
)
def test_write_refusals_leave_the_target(rows, words, row, tmp_path):
    target = tmp_path / "news.qrn"
    target.write_bytes(SOUND)
    with pytest.raises(varnok.ArchiveError, match=words) as raised:
        varnok.write(target, rows)
    assert raised.value.row == row and str(raised.value).startswith(f"row {row}: ")
    assert target.read_bytes() == SOUND
    assert os.listdir(tmp_path) == ["news.qrn"]


@pytest.mark.parametrize(
    "encoding, piece, times, words",
    [
        # Two UTF-8 bytes a character, one once encoded: the longest text.
        ("cp1252", "\u00e9", 65535, None),
        ("cp1252", "\u00e9", 65536, "the text has 65536 bytes once encoded, more than 65,535"),
        ("utf8", "\u00e9", 32767, None),
        ("utf8", "\u00e9", 32768, "the text has 65536 bytes once encoded, more than 65,535"),
        ("raw", b"\xff", 65535, None),
        ("raw", b"\xff", 65536, "the text has 65536 bytes once encoded, more than 65,535"),
        ("raw", b"caf\xe9 \x81", 1, None),
        ("cp437", "\u0398", 1, None),
        ("cp1252", "\u0398", 1, "the character U+0398 has no byte in cp1252"),
        ("latin1", "\u20ac", 1, "the character U+20AC has no byte in latin1"),
    ],
)
def test_write_stores_and_refuses_as_build(encoding, piece, times, words, tmp_path):
    """One row through varnok build and varnok.write: the same archive, or the
    same refusal in the same words."""
    text = piece * times
    csv = tmp_path / "in.csv"
    field = text if isinstance(text, bytes) else text.encode()
    csv.write_bytes(b"date,text\r\n2008-12-25," + field + b"\r\n")
    built = tmp_path / "built.qrn"
    result = subprocess.run([VARNOK, "build", "--encoding", encoding, "-o", str(built), str(csv)],
                            capture_output=True, check=False)
    written = tmp_path / "written.qrn"
    try:
        varnok.write(written, [("2008-12-25", text)], encoding=encoding)
        refusal = None
    except varnok.ArchiveError as error:
        refusal = str(error)
    if words is None:
        assert (result.returncode, refusal) == (0, None)
        assert written.read_bytes() == built.read_bytes()
    else:
        assert result.stderr.decode().endswith(f"in.csv:2: {words}\n")
        assert refusal == f"row 1: {words}"


# ---------------------------------------------------------------- read_frame and check


def test_read_frame_matches_read():
    frame = varnok.read_frame(SOUND)
    assert [str(t) for t in frame.dtypes] == ["int32", "int32", "datetime64[ns]", "object"]
    entries = list(varnok.read(SOUND))
    assert list(frame["entry"]) == [e.entry for e in entries]
    assert list(frame["day"]) == [e.day for e in entries]
    assert [d.date() for d in frame["date"]] == [e.date for e in entries]
    assert list(frame["text"]) == [e.text for e in entries]
    narrow = varnok.read_frame(SOUND, columns=["date", "entry"])
    assert list(narrow.columns) == ["date", "entry"]
    assert list(narrow["entry"]) == list(frame["entry"])
    assert len(varnok.read_frame(b"\x00\x00")) == 0


# More entries than two of read_frame's batches hold (it reads one batch ahead
# on a thread of its own while it makes the strings of the one before).
MANY = archive([(2 + n % 9000, (b"caf\xe9 \x80 " * (n % 300)) + b"\r\nend %d" % n)
                for n in range(5000)])


@pytest.mark.parametrize("kind", SOURCES)
def test_read_frame_of_many_batches_from_every_source(kind, tmp_path):
    frame = varnok.read_frame(SOURCES[kind](MANY, tmp_path))
    entries = list(varnok.read(MANY))
    assert len(frame) == 5000
    assert list(frame["entry"]) == [e.entry for e in entries]
    assert list(frame["day"]) == [e.day for e in entries]
    assert list(frame["text"]) == [e.text for e in entries]
    cut = MANY[:-100]
    with pytest.warns(varnok.DamageWarning):
        assert len(varnok.read_frame(SOURCES[kind](cut, tmp_path))) == 5000
    with pytest.raises(varnok.ArchiveError, match="entry 5000: text cut short"):
        varnok.read_frame(SOURCES[kind](cut, tmp_path), strict=True)


def test_read_frame_raises_a_file_objects_error_met_after_some_batches():
    class BreaksLater(io.RawIOBase):
        def __init__(self):
            self.data = io.BytesIO(MANY)

        def readable(self):
            return True

        def readinto(self, buffer):
            if self.data.tell() > len(MANY) // 2:
                raise ValueError("broken on purpose")
            return self.data.readinto(buffer)

    with pytest.raises(ValueError, match="broken on purpose"):
        varnok.read_frame(BreaksLater())


@pytest.mark.parametrize("damage", DAMAGED)
def test_check_matches_the_program(damage, tmp_path):
    data = DAMAGED[damage][0]
    path = path_source(data, tmp_path)
    expected = json.loads(subprocess.run([VARNOK, "check", "--json", str(path)],
                                         capture_output=True, check=False).stdout)
    assert varnok.check(str(path)) == expected


# ---------------------------------------------------------------- against varnok convert


def random_archive(generator):
    entries = []
    for _ in range(generator.randrange(0, 40)):
        length = generator.choice([0, 1, 2, 5, 30, 300])
        # NUL left out: how varnok convert writes it is its own option.
        text = bytes(generator.choice(b"ab \r\n\"\\,\x01\x7f\x80\x81\x9d\xe9\xff")
                     for _ in range(length))
        entries.append((generator.randrange(0, 65536), text))
    return archive(entries)


@pytest.mark.parametrize("seed", range(6))
def test_read_gives_what_convert_writes(seed, tmp_path):
    path = path_source(random_archive(random.Random(seed)), tmp_path)
    lines = subprocess.run(
        [VARNOK, "convert", "--format", "jsonl", "--encoding", "cp1252", "-o", "-", str(path)],
        capture_output=True, check=True).stdout.splitlines()
    expected = [json.loads(line) for line in lines]
    got = [{"entry": e.entry, "day": e.day, "date": e.date.isoformat(), "text": e.text}
           for e in varnok.read(path)]
    assert got == expected


# ---------------------------------------------------------------- the date library


def c_datemath():
    library = ctypes.CDLL(DATEMATH_LIBRARY)
    library.SysAllocStringByteLen.argtypes = [ctypes.c_char_p, ctypes.c_uint]
    library.SysAllocStringByteLen.restype = ctypes.c_void_p
    library.SysStringByteLen.argtypes = [ctypes.c_void_p]
    library.SysFreeString.argtypes = [ctypes.c_void_p]
    library.DATEMATH.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    library.DATEMATH.restype = ctypes.c_void_p

    def call(text, days):
        data = text.encode("latin-1")
        result = library.DATEMATH(library.SysAllocStringByteLen(data, len(data)), days)
        out = ctypes.string_at(result, library.SysStringByteLen(result)).decode("latin-1")
        library.SysFreeString(result)
        return out

    return call


DATE_TEXTS = ["12/25/2008", "2-29-2000", "1-1-00", "12-31-1899", "13-40-2010", "0-0-0",
              "02/30/99", "1/1/1900", "06-04-2079", "x", "5-5", "12-25-2008 trailing",
              "\xe9-1-2000"]


@pytest.mark.parametrize("text", DATE_TEXTS)
@pytest.mark.parametrize("days", [0, 1, -1, 365, -40000, 2**31 - 1])
def test_datemath_is_the_exports(text, days):
    assert varnok.datemath(text, days, lenient=True) == c_datemath()(text, days)


@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: varnok.datemath("12/25/2008", 7, lenient=True), "01-01-2009"),
        (lambda: varnok.date_to_days("01-01-1900"), 1),
        (lambda: varnok.date_to_days("12-31-1850", lenient=True), 0),
        (lambda: varnok.days_to_date(0, lenient=True), "12-31-1899"),
        (lambda: varnok.days_to_date(-1, lenient=True), "01--1-1900"),
        (lambda: varnok.date_diff("01-01-2009", "12/25/2008", lenient=True), 7),
        (lambda: varnok.weekday_number("12-25-2008"), 5),
        (lambda: varnok.is_valid_date("02-29-2001"), False),
        (lambda: varnok.is_valid_date("2/29/2000", lenient=True), True),
        (lambda: varnok.split_date("2/9/08", lenient=True), (2, 9, 2008)),
        (lambda: varnok.split_date("5", lenient=True), (5, 0, 2000)),
        (lambda: varnok.format_date("12/25/2008", "yyyy-mm-dd", lenient=True), "2008-12-25"),
        (lambda: varnok.format_date("02-30-2008", "yyyy", lenient=True), "02-30-2008"),
        (lambda: varnok.split_time("07:30 PM"), (19, 30, 0)),
        (lambda: varnok.make_time12(13, 30, 0), "01:30:00p"),
        (lambda: varnok.make_time24(7, 5, 0), "07:05:00"),
        (lambda: varnok.time_to_seconds("01:00:01"), 3601),
        (lambda: varnok.seconds_to_time(-61), "00:-01:-01"),
        (lambda: varnok.time_diff("23:00:00", "01:00:00"), 7200),
    ],
)
def test_date_library_table(call, expected):
    assert call() == expected


def test_beyond_one_byte_is_refused():
    with pytest.raises(ValueError, match="beyond U\\+00FF"):
        varnok.datemath("\u20ac", 1, lenient=True)


@pytest.mark.parametrize("seed", range(3))
def test_dates_agree_with_datetime(seed):
    generator = random.Random(seed)
    origin = datetime.date(1899, 12, 31)
    for _ in range(200):
        date = origin + datetime.timedelta(generator.randrange(1, 65000))
        text = date.strftime("%m-%d-%Y")
        days = generator.randrange(-1000, 1000)
        serial = (date - origin).days
        assert varnok.date_to_days(text) == serial
        assert varnok.days_to_date(serial) == text
        assert varnok.weekday_number(text) == date.isoweekday() % 7 + 1
        assert varnok.is_valid_date(text)
        if (date + datetime.timedelta(days)).year >= 1900:
            later = date + datetime.timedelta(days)
            assert varnok.datemath(text, days) == later.strftime("%m-%d-%Y")
            assert varnok.date_diff(later.strftime("%m-%d-%Y"), text) == days


def test_docstrings_and_stubs():
    for name in varnok.__all__:
        assert getattr(varnok, name).__doc__, name
    package = os.path.dirname(varnok.__file__)
    assert os.path.exists(os.path.join(package, "py.typed"))
    assert os.path.exists(os.path.join(package, "__init__.pyi"))


@pytest.mark.parametrize("plot", [False, True])
def test_the_example_prints_the_samples_months(tmp_path, plot):
    examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
    sample = os.path.join(examples, "VARNOKGameNews.qrn")
    png = tmp_path / "months.png"
    result = subprocess.run(
        [sys.executable, os.path.join(examples, "entries_per_month.py")]
        + (["--plot", str(png)] if plot else []),
        capture_output=True, text=True, cwd=tmp_path)
    months = collections.Counter(entry.date.strftime("%Y-%m") for entry in varnok.read(sample))
    table = [line.split() for line in result.stdout.splitlines()]
    assert table[0] == ["month", "entries"], result.stdout + result.stderr
    assert table[1:] == [[month, str(count)] for month, count in sorted(months.items())]
    assert ["2007-01", "5"] in table
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        has_matplotlib = False
    else:
        has_matplotlib = True
    if plot and not has_matplotlib:
        assert result.returncode == 1 and "needs matplotlib" in result.stderr
    else:
        assert result.returncode == 0, result.stderr
        assert png.exists() == plot and (not plot or png.stat().st_size > 0)


@pytest.mark.parametrize("since, until", [
    ("2007-01-01", None), (None, datetime.date(2007, 1, 1)), ("2000-01-01", "2000-01-01"),
    (datetime.datetime(1899, 12, 30), "2079-06-04"), ("2000-01-01", "2000-01-01"),
    # Bounds beyond the archive's dates keep everything on that side.
    ("1899-12-29", "2099-12-31"), (None, "2099-12-31"), ("1800-01-01", None),
    ("2079-06-05", None), (None, "1899-12-29"), ("2200-01-01", "2262-01-01"),
])
def test_read_frame_since_until_keeps_those_days(since, until):
    data = archive([(day, b"t%d" % day) for day in [0, 36526, 36527, 39082, 39083, 39084, 65535]])
    whole = varnok.read_frame(data, lossless=True)
    low = pandas_timestamp(since, whole.date.min())
    high = pandas_timestamp(until, whole.date.max())
    expected = whole[(whole.date >= low) & (whole.date <= high)].reset_index(drop=True)
    got = varnok.read_frame(data, lossless=True, since=since, until=until)
    assert got.equals(expected)


def pandas_timestamp(value, default):
    import pandas
    return default if value is None else pandas.Timestamp(value)


@pytest.mark.parametrize("since, until, error, words", [
    ("2008-02-30", None, ValueError, "since '2008-02-30' is no such date"),
    (None, "2008-02-30", ValueError, "until '2008-02-30' is no such date"),
    (39807, None, TypeError, "since must be a date"),
    ("2001-01-01", "2000-01-01", ValueError, "since 2001-01-01 is later than until 2000-01-01"),
    (datetime.datetime(2008, 12, 25, 23, 59), datetime.date(2008, 12, 24), ValueError,
     "since 2008-12-25 is later than until 2008-12-24"),
    ("2100-01-02", "2100-01-01", ValueError, "later than"),
])
def test_read_frame_since_until_refusals(since, until, error, words):
    with pytest.raises(error, match=words):
        varnok.read_frame(SOUND, since=since, until=until)
