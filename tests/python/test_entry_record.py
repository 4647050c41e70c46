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
    (varnok.datemath, "(text, days, *, lenient=False)"),
    (varnok.Entry._make, "(values)"),
])
def test_help_shows_the_signature(function, shown):
    assert str(inspect.signature(function)) == shown


@pytest.mark.parametrize("name", [name for name in varnok.__all__ if name != "ENCODINGS"])
def test_help_names_no_capsule(name):
    import pydoc
    shown = pydoc.render_doc(getattr(varnok, name), renderer=pydoc.plaintext)
    assert "PyCapsule" not in shown and "arg0" not in shown.split("\n", 3)[2]


def test_the_entry_repr_is_unchanged():
    entry = varnok.Entry(1, 39807, datetime.date(2008, 12, 25), "x")
    assert repr(entry) == ("Entry(entry=1, day=39807, date=datetime.date(2008, 12, 25), "
                           "text='x')")


def stub(name):
    """The parsed stub file `name` of the built package."""
    import ast
    import os
    with open(os.path.join(os.path.dirname(varnok.__file__), name), encoding="utf-8") as file:
        return ast.parse(file.read())


def stub_encodings():
    import ast
    for node in stub("__init__.pyi").body:
        if isinstance(node, ast.Assign) and node.targets[0].id == "_Encoding":
            return [element.value for element in node.value.slice.elts]
    raise AssertionError("no _Encoding in the stub")


@pytest.mark.parametrize("function", [varnok.read, varnok.read_frame])
def test_every_encoding_the_stub_names_is_taken(function):
    names = stub_encodings()
    assert set(varnok.ENCODINGS) <= set(names)
    for name in names + [name.upper() for name in names]:
        result = function(b"\0\0", encoding=name)
        list(result) if function is varnok.read else None


@pytest.mark.parametrize("stub_name, module", [
    ("__init__.pyi", "varnok"), ("dask.pyi", "varnok.dask"),
])
def test_the_stubs_name_the_parameters_the_functions_take(stub_name, module):
    import ast
    import importlib
    try:
        loaded = importlib.import_module(module)
    except ImportError:
        pytest.skip(f"{module} cannot be imported here")
    functions = {}
    for node in stub(stub_name).body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            arguments = node.args
            functions.setdefault(node.name, (
                [a.arg for a in arguments.posonlyargs + arguments.args],
                [a.arg for a in arguments.kwonlyargs]))
    assert set(loaded.__all__) - {"ENCODINGS", "ArchiveEntry", "ArchiveError", "DamageWarning",
                                    "Entry"} \
        == set(functions)
    for name, (positional, keyword) in functions.items():
        parameters = inspect.signature(getattr(loaded, name)).parameters.values()
        assert [p.name for p in parameters if p.kind != p.KEYWORD_ONLY] == positional, name
        assert [p.name for p in parameters if p.kind == p.KEYWORD_ONLY] == keyword, name
