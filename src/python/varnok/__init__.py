"""News archives and the varnok date library in Python.

The same C++ code as the varnok program reads and writes the archives:

    import varnok
    for entry in varnok.read("news.qrn"):          # an iterator of Entry
        print(entry.date, entry.text)
    frame = varnok.read_frame("news.qrn")           # a pandas DataFrame
    varnok.write("copy.qrn", varnok.read("news.qrn", lossless=True))
    varnok.check("news.qrn")["sound"]               # as varnok check --json
    frame = varnok.read_frame("archives/*.qrn")     # many: "archive" first

and the date library's routines, on dates read as varnok date reads them
(datetime.date, datetime, pandas.Timestamp, numpy.datetime64, or a str
yyyy-mm-dd or mm-dd-yyyy), each answer in the form given:

    varnok.datemath("2008-12-25", 7)                # '2009-01-01'
    varnok.datemath(datetime.date(2008, 12, 25), 7) # datetime.date(2009, 1, 1)
    varnok.date_to_days("1900-01-01")               # 1

Any other date is refused (ValueError; TypeError for another type). The
library's own lenient reading ("12/25/08", "" for today) is there with
lenient=True; its texts are str with one byte per character: each character
U+0000 to U+00FF stands for the byte of its number (as Latin-1 maps them),
and the library's answers come back so; a character beyond U+00FF raises
ValueError.

Two day counts: an Entry's `day` is the archive's day number (0 is
1899-12-30, 2 is 1900-01-01), which archive_day and archive_date give and
take (as SQL's varnok_day and varnok_date do), while date_to_days and
days_to_date count the library's serial days (1 is 1900-01-01): the serial
day is the day number minus one.

Names may be any bytes: a path given as a str (a name that is not UTF-8 as
os.listdir gives it, with surrogate escapes), as an os.PathLike of bytes (an
os.DirEntry of os.scandir(b".")) or, to write, as bytes, and a file object's
name, are carried as the file system's bytes; messages show them as
os.fsdecode does.

Errors: a failure of the system raises OSError as Python's own open() does:
the subclass of its errno (FileNotFoundError, PermissionError,
IsADirectoryError, ...) with errno, strerror and filename set; a failure
with no errno (a file object's write() that returns no count of what it
took) a plain OSError "NAME: REASON". A file object's read(), readinto() or
write() that raises StopIteration raises RuntimeError from it, as Python
does for a generator (PEP 479): never a silent end. An empty path
or one with a NUL byte raises ValueError, an argument of a wrong type
TypeError. Ctrl-C stops a read that waits on a pipe or FIFO
(KeyboardInterrupt); during a write it is raised once the file is replaced
whole or left as it was (Python's own handler takes the signal). A damaged
archive (cut short, or bytes after its last entry) gives a DamageWarning
through the warnings module, in the words of varnok check, or raises
ArchiveError with strict=True. An input that is not an archive (Parquet, a
CSV report, gzip, text, ...) raises ArchiveError, "NAME: not a news archive
(it looks like Parquet)", in read, read_frame, check and varnok.dask alike.
The interpreter's lock is released while the C++ code reads, decodes and
writes.
"""

import collections as _collections
import collections.abc as _abc
import datetime as _datetime
import errno as _errno
import functools as _functools
import glob as _glob
import io as _io
import os as _os

from . import _varnok
from ._varnok import __version__, ArchiveError, DamageWarning, Entry


def _public(routine):
    """`routine` of the C++ module as a function of this package, its name,
    signature and help its own: help() shows "datemath(text, days, *,
    lenient=False)" rather than a method of the module's capsule."""

    @_functools.wraps(routine)
    def public(*arguments, **keywords):
        return routine(*arguments, **keywords)

    public.__module__ = __name__
    return public


date_diff = _public(_varnok.date_diff)
date_to_days = _public(_varnok.date_to_days)
datemath = _public(_varnok.datemath)
days_to_date = _public(_varnok.days_to_date)
format_date = _public(_varnok.format_date)
is_valid_date = _public(_varnok.is_valid_date)
make_time12 = _public(_varnok.make_time12)
make_time24 = _public(_varnok.make_time24)
now_time12 = _public(_varnok.now_time12)
seconds_to_time = _public(_varnok.seconds_to_time)
split_date = _public(_varnok.split_date)
split_time = _public(_varnok.split_time)
time_diff = _public(_varnok.time_diff)
time_to_seconds = _public(_varnok.time_to_seconds)
weekday_number = _public(_varnok.weekday_number)

__all__ = [
    "ENCODINGS",
    "ArchiveEntry",
    "ArchiveError",
    "DamageWarning",
    "Entry",
    "archive_date",
    "archive_day",
    "check",
    "date_diff",
    "date_to_days",
    "datemath",
    "days_to_date",
    "format_date",
    "is_valid_date",
    "make_time12",
    "make_time24",
    "now_time12",
    "read",
    "read_frame",
    "seconds_to_time",
    "split_date",
    "split_time",
    "time_diff",
    "time_to_seconds",
    "weekday_number",
    "write",
]

# An Entry is a named tuple of its five fields (pandas makes columns of them).
_abc.Sequence.register(Entry)

ENCODINGS = ("cp437", "cp1252", "latin1", "raw", "utf8")


# ---------------------------------------------------------------- arguments
# Each public function checks the types of its arguments here, so that a
# TypeError names it (not the C++ function behind it).


def _type_name(value):
    return type(value).__name__


def _is_path(value):
    return isinstance(value, str) or hasattr(value, "__fspath__")


def _refuse_text_mode(function, name, file):
    if isinstance(file, _io.TextIOBase):
        raise TypeError(f"{function}(): {name} is a file object in text mode; "
                        "open it in binary mode ('rb', 'wb')")


def _check_source(function, source):
    if _is_path(source) or isinstance(source, (bytes, bytearray, memoryview)):
        return
    _refuse_text_mode(function, "source", source)
    if hasattr(source, "readinto") or hasattr(source, "read"):
        return
    try:
        memoryview(source).release()
        return
    except TypeError:
        pass
    raise TypeError(f"{function}(): source must be a path (str or os.PathLike), a bytes-like "
                    f"object or a binary file object, not {_type_name(source)}")


def _check_encoding(function, encoding):
    if not isinstance(encoding, str):
        raise TypeError(f"{function}(): encoding must be str, not {_type_name(encoding)}")
    if not encoding.isascii():
        # No encoding's name is (and a lone surrogate would not reach the C++ code).
        raise ValueError(f"unknown encoding {encoding!r} "
                         f"({', '.join(ENCODINGS[:-1])} or {ENCODINGS[-1]})")


def _check_flag(function, name, value):
    # numpy.bool_ is no bool; it converts as one.
    if not isinstance(value, bool) and _type_name(value) != "bool_":
        raise TypeError(f"{function}(): {name} must be True or False, not {_type_name(value)}")
    return bool(value)


# ---------------------------------------------------------------- many archives
# read, read_frame, check and varnok.dask.read_archives name many archives
# alike: a list of paths, a glob pattern or a folder (its *.qrn files).


def _pattern_paths(function, path):
    """The archives a folder or a glob pattern names, sorted; None when the
    path `path` names one file (an existing one, or no pattern)."""
    name = _os.fsdecode(path)
    if _os.path.isdir(path):
        found = sorted(_os.path.join(name, entry) for entry in _os.listdir(name)
                       if entry.lower().endswith(".qrn")
                       and _os.path.isfile(_os.path.join(name, entry)))
        # A folder without archives is refused as one is by a reading.
        number, words = _errno.EISDIR, "it holds no archive (*.qrn)"
    elif _glob.has_magic(name) and not _os.path.lexists(path):
        found = sorted(match for match in _glob.glob(name) if not _os.path.isdir(match))
        number, words = _errno.ENOENT, "no archive matches the pattern"
    else:
        return None
    if not found:
        error = OSError(number, _os.strerror(number), name)
        error.add_note(f"{function}(): {name}: {words}")
        raise error
    return found


def _listed_paths(function, paths):
    """The archives of a list (any iterable) of paths, as given."""
    found = [_os.fsdecode(path) for path in paths]
    if not found:
        raise ValueError(f"{function}(): no archive named (the list is empty)")
    return found


def _many_archives(function, source):
    """The archives `source` names when it names many (a list, a glob
    pattern, a folder), else None: one archive, read as it always was."""
    if _is_path(source):
        return _pattern_paths(function, _os.fspath(source))
    if isinstance(source, (bytes, bytearray, memoryview, _io.IOBase)):
        return None
    if hasattr(source, "read") or hasattr(source, "readinto") or not hasattr(source, "__iter__"):
        return None
    try:
        memoryview(source).release()
        return None
    except TypeError:
        pass
    return _listed_paths(function, source)


_ARCHIVE_FIELDS = ("archive",) + Entry._fields


class ArchiveEntry(_collections.namedtuple("ArchiveEntry", _ARCHIVE_FIELDS)):
    """An Entry of one of many archives: the archive's path, then the
    Entry's fields (entry, day, date, text, reserved), as varnok.read gives
    them when it reads a list, a glob pattern or a folder."""

    __slots__ = ()

    def __repr__(self):
        shown = ", ".join(f"{name}={value!r}" for name, value in zip(self._fields, self)
                          if name != "reserved" or value is not None)
        return f"ArchiveEntry({shown})"


def _read_many(paths, encoding, lossless, strict):
    for path in paths:
        for entry in _varnok._read(path, encoding, lossless, strict):
            yield ArchiveEntry(path, *entry)


def _frame_of_many(paths, read_one):
    """The frames read_one(path) gives for each path, one after another,
    with the column "archive" (the path, object dtype) first."""
    import numpy
    import pandas
    frames = [read_one(path) for path in paths]
    frame = pandas.concat(frames, ignore_index=True)
    names = numpy.empty(len(paths), dtype=object)
    names[:] = paths
    frame.insert(0, "archive", numpy.repeat(names, [len(part) for part in frames]))
    return frame


def read(source, *, encoding="cp1252", lossless=False, strict=False):
    """Read the entries of a news archive, front to back, in constant memory.

    read(source, *, encoding="cp1252", lossless=False, strict=False)
        -> iterator of Entry

    source    a path (str or os.PathLike), the archive's bytes (bytes,
              bytearray, memoryview) or a binary file object (anything with
              readinto() or read(), such as open(name, "rb"), a pipe, or
              io.BytesIO)
    encoding  how the texts' bytes become characters: cp437, cp1252 (the
              default), latin1, utf8 (bytes that are not UTF-8 become
              U+FFFD), or raw (each text as bytes, as it is)
    lossless  False: the entries with a text, each CR LF pair in a text
              turned into one blank, as varnok convert writes them.
              True: every entry, empty texts included, texts as they are,
              and Entry.reserved set (the header's second field): what
              varnok convert --format jsonl --lossless writes, and what
              varnok.write turns back into the same archive.
    strict    False: a damaged archive gives a DamageWarning once its
              entries are read. True: reading stops with ArchiveError where
              the damage is found (the entries before it have been handed
              out).

    An input that is not an archive (damaged from the reader's view, and its
    first bytes those of another form: Parquet, gzip, zip, zstd, xz, bzip2,
    a report varnok convert writes, JSON or text) raises ArchiveError,
    "NAME: not a news archive (it looks like Parquet)", once its entries are
    read (those handed out before are the bytes read as an archive's); a
    sound archive is never refused, whatever its first bytes.

    The archive is read as varnok convert reads it: bytes missing at its end
    read as zeros (an entry whose text is cut short comes with the missing
    bytes as NUL characters), and the entries end where the file does.

    Raises OSError for a failure of the system (its subclass by errno, such
    as FileNotFoundError, with the path), what a file object raises
    (RuntimeError from a StopIteration), OSError
    when its readinto() or read() gives a wrong count or type (as
    io.BufferedReader does), ValueError for an unknown encoding, an empty
    path or one with a NUL byte, and TypeError for a source of any other kind
    or a file object in text mode. The iterator is used by one caller at a
    time: a call while another runs (on another thread) raises ValueError
    "generator already executing".

    Many archives: a list (any iterable) of paths, a glob pattern
    ("archives/*.qrn", sorted) or a folder (its *.qrn files, sorted) gives
    the entries of each archive in turn as ArchiveEntry, a named tuple of
    the archive's path (as given) and the Entry's fields. A path that
    exists is one archive, whatever its name; a pattern that matches
    nothing raises FileNotFoundError, a folder without archives
    IsADirectoryError, an empty list ValueError.
    """
    many = _many_archives("read", source)
    if many is None:
        _check_source("read", source)
    _check_encoding("read", encoding)
    lossless = _check_flag("read", "lossless", lossless)
    strict = _check_flag("read", "strict", strict)
    if many is not None:
        return _read_many(many, encoding, lossless, strict)
    return _varnok._read(source, encoding, lossless, strict)


def read_frame(source, *, encoding="cp1252", columns=None, strict=False, lossless=False,
               since=None, until=None):
    """Read a news archive into a pandas DataFrame.

    read_frame(source, *, encoding="cp1252", columns=None, strict=False,
               lossless=False, since=None, until=None) -> pandas.DataFrame

    The columns, in this order unless `columns` names others:
      entry     int32           the entry's number in the archive, from 1
      day       int32           the archive's day number
      date      datetime64[ns]  that day
      text      object          the text (str; bytes with encoding="raw")
      reserved  int32           the header's second field (lossless=True only)
    lossless=False: one row per entry with a text, texts flattened (each CR
    LF pair a blank): the rows of varnok.read(source, encoding=encoding).
    lossless=True: one row per entry, empty texts included, texts as they
    are, and the column reserved: the rows of varnok.read(source,
    encoding=encoding, lossless=True), which varnok.write turns back into the
    same archive. The integer and date columns are filled as NumPy arrays by
    the C++ code, without a Python object per entry; without "text" in
    `columns` the texts are passed over, not decoded.

    source, encoding and strict as for varnok.read (an input that is not an
    archive raises ArchiveError, and no frame); `columns` is a list of
    the names above (TypeError for anything else, such as a single str;
    ValueError for an unknown name, and for "reserved" without lossless).
    `since` and `until` (any date the date routines take: a datetime.date,
    a datetime, a pandas.Timestamp, a numpy.datetime64 or a str yyyy-mm-dd
    or mm-dd-yyyy; None for no bound) keep only the rows dated from
    `since` to `until`, both included; the other entries are passed over
    while the archive is read (damage is still seen in them). A bound may be
    any date: one outside the archive's dates (1899-12-30 to 2079-06-04)
    keeps every row on that side (until="2099-12-31" is up to the end); a
    `since` later than `until` is a ValueError.
    pandas is imported by this function only.

    Many archives: a list of paths, a glob pattern or a folder, as for
    varnok.read, give one frame with the column "archive" (the path as
    given, object dtype) first, then the frames of each archive in turn,
    with the same dtypes (what varnok.dask.read_archives computes, in this
    process). The arguments are checked before any archive is read.
    """
    many = _many_archives("read_frame", source)
    if many is None:
        _check_source("read_frame", source)
    _check_encoding("read_frame", encoding)
    if columns is not None:
        if isinstance(columns, (str, bytes)) or not hasattr(columns, "__iter__"):
            raise TypeError("read_frame(): columns must be a list of column names, "
                            f"not {_type_name(columns)}")
        columns = list(columns)
        for name in columns:
            if not isinstance(name, str):
                raise TypeError("read_frame(): columns must be a list of column names (str), "
                                f"not a list holding {_type_name(name)}")
    strict = _check_flag("read_frame", "strict", strict)
    lossless = _check_flag("read_frame", "lossless", lossless)
    days = _day_range("read_frame", since, until)
    if many is not None:
        # The arguments are checked once, before any archive is read.
        _varnok._read_frame(b"\0\0", encoding, columns, strict, lossless, *days)
        return _frame_of_many(many, lambda path: _varnok._read_frame(
            path, encoding, columns, strict, lossless, *days))
    return _varnok._read_frame(source, encoding, columns, strict, lossless, *days)


def _date_text(function, name, value):
    """The text of the date `value` for the C++ readers: a str as given
    (yyyy-mm-dd or mm-dd-yyyy, read there), else the ISO text of a
    datetime.date, datetime, pandas.Timestamp or numpy.datetime64."""
    if isinstance(value, str):
        return value
    if _type_name(value) == "datetime64":
        if value != value:  # NaT
            raise ValueError(f"{function}(): {name} {value!r} is not a date")
        day = value.astype("datetime64[D]").item()
        if not isinstance(day, _datetime.date):
            # item() gives an int for a year outside 1 to 9999.
            raise ValueError(f"{function}(): {name} {value!r} is outside 0001-01-01 to "
                             "9999-12-31")
        value = day
    elif isinstance(value, _datetime.date) and hasattr(value, "date") and callable(value.date):
        if value != value:  # pandas.NaT
            raise ValueError(f"{function}(): {name} {value!r} is not a date")
        value = value.date()  # datetime, pandas.Timestamp
    if not isinstance(value, _datetime.date):
        raise TypeError(f"{function}(): {name} must be a date (datetime.date, datetime, "
                        "pandas.Timestamp, numpy.datetime64 or a str yyyy-mm-dd or mm-dd-yyyy), "
                        f"not {_type_name(value)}")
    return value.isoformat()


def _bound_text(function, name, value):
    """The text of the date bound `value` (None stays None)."""
    return None if value is None else _date_text(function, name, value)


def _day_range(function, since, until):
    """The archive day numbers (since, until) of the dates `since` and `until`."""
    since_text = _bound_text(function, "since", since)
    until_text = _bound_text(function, "until", until)
    for name, bounds in (("since", (since_text, None)), ("until", (None, until_text))):
        try:
            _varnok._day_range(*bounds)
        except ValueError as error:
            raise ValueError(f"{function}(): {name} {error}") from None
    days = _varnok._day_range(since_text, until_text)
    if days is None:
        raise ValueError(f"{function}(): since {since_text} is later than until {until_text}")
    return days


def archive_day(date):
    """The archive's day number of a date, as SQL's varnok_day gives it.

    archive_day(date) -> int

    This is the count of Entry.day and of read_frame's "day" column: 0 is
    1899-12-30, 2 is 1900-01-01, 65535 is 2079-06-04. It is not the
    library's serial day of date_to_days (1 is 1900-01-01), which is one
    less: archive_day(d) == date_to_days(d) + 1.

    date is a datetime.date, a datetime, a pandas.Timestamp, a
    numpy.datetime64 or a str yyyy-mm-dd or mm-dd-yyyy. A date outside the
    archive's (1899-12-30 to 2079-06-04) or a text that is no date raises
    ValueError, another type TypeError.

        varnok.archive_day("2008-12-25")   # 39807
        varnok.archive_day("12-25-2008")   # 39807
    """
    return _varnok._archive_day(_date_text("archive_day", "date", date))


def archive_date(day):
    """The date of an archive day number, yyyy-mm-dd, as SQL's varnok_date
    gives it.

    archive_date(day) -> str

    day is the count of Entry.day (0 is 1899-12-30, 2 is 1900-01-01), an int
    from 0 to 65535 (ValueError outside, TypeError for another type); the
    library's serial day of days_to_date is one less.

        varnok.archive_date(39807)         # '2008-12-25'
    """
    if isinstance(day, bool) or not hasattr(day, "__index__"):
        raise TypeError(f"archive_date(): day must be an int, not {_type_name(day)}")
    number = day.__index__()
    if not 0 <= number <= 65535:
        raise ValueError(f"archive_date(): {number} is not an archive day number "
                         "(an integer from 0 to 65535)")
    return _varnok._archive_date(number)


def check(source):
    """Survey a news archive as varnok check does, from its headers.

    check(source) -> dict

    The dict has the fields of one object of varnok check --json:
      archive        the path (or "bytes", or the file object's name)
      sound          True when nothing is wrong
      declared       the entry count the archive states
      present        the entries wholly in the file
      with_text      of those, the ones with a text
      earliest_date  the earliest and latest date (yyyy-mm-dd) of the
      latest_date    entries with a text; None when there is none
      empty          the entries without a text
      size           the archive's size in bytes
      trailing_bytes the bytes after the last entry
      problems       a list of dicts, each with "problem" (count_cut_short,
                     header_cut_short, text_cut_short, entries_missing,
                     trailing_bytes), its numbers and its byte "offset", as
                     check --json has them
      out_of_order   the entries dated before the entry with text before
      day_zero       the entries with text on day number 0
      notes          a list of dicts for those (at most 10 of each kind),
                     each with "note" (out_of_order, day_zero), "entry",
                     "offset", "day", "date", and for out_of_order the
                     previous entry's "previous_entry", "previous_day",
                     "previous_date"
    source as for varnok.read. Raises FileNotFoundError and OSError as read
    does; a damaged archive is not an error here (sound is False), but an
    input that is not an archive raises ArchiveError as read does.

    Many archives (a list of paths, a glob pattern or a folder, as for
    varnok.read) give a list of those dicts, one per archive, in order.
    """
    many = _many_archives("check", source)
    if many is not None:
        return [_varnok._check(path) for path in many]
    _check_source("check", source)
    return _varnok._check(source)


def _frame_rows(frame):
    """The names of the columns write() takes from `frame` and its rows, each
    a tuple of their values (checked by the C++ code, row by row)."""
    names = list(frame.columns)
    for name in ("date", "day", "text", "reserved"):
        if names.count(name) > 1:
            # frame[name] would be a DataFrame of them all.
            raise ArchiveError(f"the DataFrame has the column '{name}' {names.count(name)} times")
    if "text" not in names:
        raise ArchiveError("the DataFrame has no column 'text'")
    if "date" not in names and "day" not in names:
        raise ArchiveError("the DataFrame has no column 'date' or 'day'")
    columns = [name for name in ("date", "day", "text", "reserved") if name in names]
    return columns, zip(*(frame[name].tolist() for name in columns))


def write(target, entries, *, encoding="cp1252"):
    """Write a news archive.

    write(target, entries, *, encoding="cp1252") -> None

    target    a path (str, bytes or os.PathLike), replaced whole as varnok build
              replaces its output: the archive is written to a temporary
              file beside it and renamed over it once complete, so a failure
              leaves an earlier file as it was; or a binary file object,
              which gets the complete archive through write()
    entries   an iterable of Entry (its day, text and reserved), of
              (date or day, text) pairs or (date or day, text, reserved)
              triples, or a DataFrame with the columns date (or day) and
              text (and reserved), each once. A date is a datetime.date, a
              datetime, pandas Timestamp or numpy.datetime64 at midnight (a
              tz-aware value at midnight in its own zone), or a text
              yyyy-mm-dd or mm-dd-yyyy (or an ISO date-time at midnight,
              "2008-12-25T00:00:00", as varnok build reads it), from
              1899-12-30 to 2079-06-04; a day
              is the archive's day number, 0 to 65535 (an int, or a float
              without a fraction). Where a row has both (an Entry, a
              DataFrame with both columns) they must agree. A text is a str,
              or bytes, bytearray or memoryview
    encoding  the code page the texts are stored in: cp437, cp1252 (the
              default), latin1; utf8 and raw store a str as its UTF-8 bytes.
              A text given as bytes, bytearray or memoryview is stored as its
              bytes are (a memoryview's in order, as bytes() gives them),
              whatever the encoding.

    The same refusals as varnok build, raised as ArchiveError with the row
    number (from 1) in its message and in its `row`: a missing value (None,
    NaN, NaT), a date outside the archive's, a time of day that is not
    midnight ("'2008-12-25 23:59:00' is not at midnight (an archive holds
    days, not times)"; earlier versions took the day of such a value),
    a day or reserved value with a
    fraction or outside 0 to 65535, a day and a date that disagree, a
    character the code page lacks, a text longer than 65,535 bytes once
    encoded, more than 65,535 rows; and a DataFrame without the columns it
    needs or with one of them twice, without a row number. Nothing is
    written then. Raises OSError
    (its subclass by errno, with the path) when the system fails or a file
    object's write() returns no count of what it took (stating the count),
    ValueError for an empty path or one with a NUL byte, TypeError for a
    target or entries of another kind.
    """
    if not _is_path(target) and not isinstance(target, bytes):
        _refuse_text_mode("write", "target", target)
        if not hasattr(target, "write"):
            raise TypeError("write(): target must be a path (str or os.PathLike) or a binary "
                            f"file object, not {_type_name(target)}")
    _check_encoding("write", encoding)
    columns = None
    if hasattr(entries, "columns") and hasattr(entries, "itertuples"):
        columns, entries = _frame_rows(entries)
    elif not hasattr(entries, "__iter__") or isinstance(entries, (str, bytes)):
        raise TypeError("write(): entries must be an iterable of rows or a DataFrame, "
                        f"not {_type_name(entries)}")
    _varnok._write(target, entries, encoding, columns)

