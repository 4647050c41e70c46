"""News archives and the varnok date library in Python.

The same C++ code as the varnok program reads and writes the archives:

    import varnok
    for entry in varnok.read("news.qrn"):          # an iterator of Entry
        print(entry.date, entry.text)
    frame = varnok.read_frame("news.qrn")           # a pandas DataFrame
    varnok.write("copy.qrn", varnok.read("news.qrn", lossless=True))
    varnok.check("news.qrn")["sound"]               # as varnok check --json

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
1899-12-30, 2 is 1900-01-01), while date_to_days and days_to_date count the
library's serial days (1 is 1900-01-01): the serial day is the day number
minus one.

Errors: a path that names nothing raises FileNotFoundError, any other failure
of the system OSError with the path and the system's reason. A damaged
archive (cut short, or bytes after its last entry) gives a DamageWarning
through the warnings module, in the words of varnok check, or raises
ArchiveError with strict=True. The interpreter's lock is released while the
C++ code reads, decodes and writes.
"""

from . import _varnok
from ._varnok import (
    __version__,
    ArchiveError,
    DamageWarning,
    Entry,
    date_diff,
    date_to_days,
    datemath,
    days_to_date,
    format_date,
    is_valid_date,
    make_time12,
    make_time24,
    now_time12,
    seconds_to_time,
    split_date,
    split_time,
    time_diff,
    time_to_seconds,
    weekday_number,
)

__all__ = [
    "ENCODINGS",
    "ArchiveError",
    "DamageWarning",
    "Entry",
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

ENCODINGS = ("cp437", "cp1252", "latin1", "raw", "utf8")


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

    The archive is read as varnok convert reads it: bytes missing at its end
    read as zeros (an entry whose text is cut short comes with the missing
    bytes as NUL characters), and the entries end where the file does.

    Raises FileNotFoundError for a path that names nothing, OSError for any
    other failure (with the path and the system's reason), what a file object
    raises, ValueError for an unknown encoding and TypeError for a source of
    any other kind.
    """
    return _varnok._read(source, encoding, lossless, strict)


def read_frame(source, *, encoding="cp1252", columns=None, strict=False):
    """Read a news archive into a pandas DataFrame.

    read_frame(source, *, encoding="cp1252", columns=None, strict=False)
        -> pandas.DataFrame

    The columns, in this order unless `columns` names others:
      entry  int32           the entry's number in the archive, from 1
      day    int32           the archive's day number
      date   datetime64[ns]  that day
      text   object          the text (str; bytes with encoding="raw")
    One row per entry with a text, texts flattened (each CR LF pair a
    blank): the rows of varnok.read(source, encoding=encoding). The integer
    and date columns are filled as NumPy arrays by the C++ code, without a
    Python object per entry; without "text" in `columns` the texts are passed
    over, not decoded.

    source, encoding and strict as for varnok.read; `columns` is a list of
    the names above. pandas is imported by this function only.
    """
    return _varnok._read_frame(source, encoding, columns, strict)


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
    does; a damaged archive is not an error here (sound is False).
    """
    return _varnok._check(source)


def _frame_rows(frame):
    columns = list(frame.columns)
    if "text" not in columns:
        raise ArchiveError("the DataFrame has no column 'text'")
    if "date" in columns:
        dates = [None if d is None else d.date() for d in frame["date"].dt.to_pydatetime()] \
            if str(frame["date"].dtype).startswith("datetime64") else list(frame["date"])
    elif "day" in columns:
        dates = [int(day) for day in frame["day"]]
    else:
        raise ArchiveError("the DataFrame has no column 'date' or 'day'")
    texts = frame["text"]
    if "reserved" in columns:
        return zip(dates, texts, (int(r) for r in frame["reserved"]))
    return zip(dates, texts)


def write(target, entries, *, encoding="cp1252"):
    """Write a news archive.

    write(target, entries, *, encoding="cp1252") -> None

    target    a path (str or os.PathLike), replaced whole as varnok build
              replaces its output: the archive is written to a temporary
              file beside it and renamed over it once complete, so a failure
              leaves an earlier file as it was; or a binary file object,
              which gets the complete archive through write()
    entries   an iterable of Entry (its day, text and reserved), of
              (date or day, text) pairs or (date or day, text, reserved)
              triples, or a DataFrame with the columns date (or day) and
              text (and reserved). A date is a datetime.date (or datetime,
              or pandas Timestamp) or a text yyyy-mm-dd or mm-dd-yyyy, from
              1899-12-30 to 2079-06-04; a day is the archive's day number, 0
              to 65535
    encoding  the code page the texts are stored in: cp437, cp1252 (the
              default), latin1; utf8 and raw store a str as its UTF-8 bytes.
              A text given as bytes is stored as it is, whatever the encoding.

    The same refusals as varnok build, raised as ArchiveError with the row
    number (from 1) in its message and in its `row`: a date outside the
    archive's, a character the code page lacks, a text longer than 65,535
    bytes once encoded, more than 65,535 rows. Nothing is written then.
    Raises OSError (with the path) when the system fails.
    """
    if hasattr(entries, "columns") and hasattr(entries, "itertuples"):
        entries = _frame_rows(entries)
    _varnok._write(target, entries, encoding)

