"""The archive's day count in Python (archive_day, archive_date, the bounds
of read_frame) against the archives' bytes and the library's serial days.

Run by ctest (varnok_python) with PYTHONPATH at the built package.
"""
import datetime
import struct

import pytest

import varnok

numpy = pytest.importorskip("numpy")
pandas = pytest.importorskip("pandas")


def archive(entries):
    """The bytes of an archive of (day, text bytes) pairs."""
    return struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHH", day, 0, len(text)) + text for day, text in entries)


# Every form a date routine takes, for one day of each edge and the middle.
DATES = [
    ("1899-12-30", 0), ("12-30-1899", 0), (datetime.date(1899, 12, 31), 1),
    ("1900-01-01", 2), (pandas.Timestamp("1900-01-01"), 2),
    ("12-25-2008", 39807), (numpy.datetime64("2008-12-25"), 39807),
    (datetime.datetime(2008, 12, 25, 23, 59), 39807), (numpy.datetime64("2008-12-25T12:00"), 39807),
    ("2079-06-04", 65535), (datetime.date(2079, 6, 4), 65535),
]


@pytest.mark.parametrize("date, day", DATES)
def test_archive_day_and_date_are_the_entries_count(date, day):
    entry, = varnok.read(archive([(day, b"x")]))
    assert varnok.archive_day(date) == entry.day == day
    assert varnok.archive_date(day) == entry.date.isoformat()


@pytest.mark.parametrize("date", ["1900-01-01", "12-25-2008", "2079-06-04", "02-29-2000"])
def test_the_library_serial_day_is_one_less(date):
    day = varnok.archive_day(date)
    assert varnok.date_to_days(date) == day - 1
    assert varnok.days_to_date(day - 1, form="yyyy-mm-dd") == varnok.archive_date(day)


@pytest.mark.parametrize("call, error, words", [
    (lambda: varnok.archive_day("1899-12-29"), ValueError, "outside the archive"),
    (lambda: varnok.archive_day("2079-06-05"), ValueError, "outside the archive"),
    (lambda: varnok.archive_day("02-30-2008"), ValueError, "no such date"),
    (lambda: varnok.archive_day("25/12/2008"), ValueError, "not a date"),
    (lambda: varnok.archive_day(numpy.datetime64("NaT")), ValueError, "not a date"),
    (lambda: varnok.archive_day(39807), TypeError, "must be a date"),
    (lambda: varnok.archive_date(-1), ValueError, "not an archive day number"),
    (lambda: varnok.archive_date(65536), ValueError, "not an archive day number"),
    (lambda: varnok.archive_date("39807"), TypeError, "must be an int"),
    (lambda: varnok.archive_date(1.0), TypeError, "must be an int"),
])
def test_archive_day_refusals(call, error, words):
    with pytest.raises(error, match=words):
        call()


DAYS = [0, 2, 39806, 39807, 39808, 65535]


@pytest.mark.parametrize("since, until, kept", [
    ("12-25-2008", None, [39807, 39808, 65535]),
    (numpy.datetime64("2008-12-25"), numpy.datetime64("2008-12-25T18:00"), [39807]),
    (pandas.Timestamp("2008-12-24"), "12-25-2008", [39806, 39807]),
    (None, numpy.datetime64("1900-01-01", "ns"), [0, 2]),
    (datetime.date(2008, 12, 26), "01-01-2100", [39808, 65535]),
])
def test_read_frame_bounds_in_every_date_form(since, until, kept):
    data = archive([(day, b"t") for day in DAYS])
    frame = varnok.read_frame(data, since=since, until=until)
    assert frame.day.tolist() == kept


@pytest.mark.parametrize("since, until, error, words", [
    ("12/25/2008", None, ValueError, "since '12/25/2008' is not a date"),
    (None, numpy.datetime64("NaT"), ValueError, "until .* is not a date"),
    ("12-26-2008", numpy.datetime64("2008-12-25"), ValueError, "later than"),
    (numpy.int64(5), None, TypeError, "since must be a date"),
])
def test_read_frame_bound_refusals(since, until, error, words):
    with pytest.raises(error, match=words):
        varnok.read_frame(archive([(2, b"t")]), since=since, until=until)
