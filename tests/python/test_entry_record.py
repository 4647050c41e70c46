"""varnok.Entry as a named tuple, and the signatures help() shows.

Run by ctest (varnok_python) with PYTHONPATH at the built package.
"""
import collections.abc
import datetime
import inspect
import pickle
import struct

import pytest

import varnok

FIELDS = ("entry", "day", "date", "text", "reserved")


def archive(entries, reserved=0):
    """The bytes of an archive of (day, text bytes) pairs."""
    return struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHH", day, reserved, len(text)) + text for day, text in entries)


DATA = archive([(39807, b"one"), (2, b"two\r\nlines"), (65535, b"three")], reserved=7)


@pytest.mark.parametrize("lossless", [False, True])
def test_an_entry_is_a_tuple_of_its_fields(lossless):
    for entry in varnok.read(DATA, lossless=lossless):
        values = tuple(getattr(entry, name) for name in FIELDS)
        assert entry._fields == FIELDS
        assert tuple(entry) == values and len(entry) == 5
        assert [entry[i] for i in range(5)] == list(values) and entry[-2:] == values[-2:]
        assert entry._asdict() == dict(zip(FIELDS, values))
        assert list(entry._asdict()) == list(FIELDS)
        assert isinstance(entry, collections.abc.Sequence)
        assert varnok.Entry._make(values) == entry == varnok.Entry(*values)
        assert pickle.loads(pickle.dumps(entry)) == entry
        assert entry.text in entry and entry.index(entry.text) == 3
        entry_number, day, date, text, reserved = entry
        assert (reserved is None) == (not lossless)


@pytest.mark.parametrize("change", [
    {"text": "new"}, {"entry": 9, "reserved": 3}, {},
])
def test_replace_makes_a_new_entry(change):
    entry = next(varnok.read(DATA))
    replaced = entry._replace(**change)
    assert replaced._asdict() == {**entry._asdict(), **change}
    assert next(varnok.read(DATA)) == entry  # unchanged


@pytest.mark.parametrize("call, error", [
    (lambda e: e._replace(when=1), ValueError),
    (lambda e: e[5], IndexError),
    (lambda e: varnok.Entry._make((1, 2, 3)), TypeError),
    (lambda e: e.index("absent"), ValueError),
])
def test_the_tuple_protocol_refuses_as_a_tuple_does(call, error):
    with pytest.raises(error):
        call(next(varnok.read(DATA)))


@pytest.mark.parametrize("lossless", [False, True])
def test_a_dataframe_of_entries_has_named_columns(lossless):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(list(varnok.read(DATA, lossless=lossless)))
    assert tuple(frame.columns) == FIELDS
    read = varnok.read_frame(DATA, lossless=lossless)
    assert frame.text.tolist() == read.text.tolist()
    assert frame.day.tolist() == read.day.tolist()


@pytest.mark.parametrize("function, shown", [
    (varnok.read, "(source, *, encoding='cp1252', lossless=False, strict=False)"),
    (varnok.check, "(source)"),
    (varnok.archive_day, "(date)"),
    (varnok.archive_date, "(day)"),
    (varnok.date_to_days, "(text, *, lenient=False)"),
    (varnok.days_to_date, "(days, *, form='mm-dd-yyyy', lenient=False)"),
])
def test_help_shows_the_signature(function, shown):
    assert str(inspect.signature(function)) == shown


def test_the_entry_repr_is_unchanged():
    entry = varnok.Entry(1, 39807, datetime.date(2008, 12, 25), "x")
    assert repr(entry) == ("Entry(entry=1, day=39807, date=datetime.date(2008, 12, 25), "
                           "text='x')")
