"""Many archives in read, read_frame and check: a list of paths, a glob
pattern or a folder, with the archive first; one path as ever.

Run by ctest (varnok_python) with PYTHONPATH at the built package.
"""
import errno
import pathlib
import struct

import pytest

import varnok

pandas = pytest.importorskip("pandas")


def archive(entries, reserved=0):
    """The bytes of an archive of (day, text bytes) pairs."""
    return struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHH", day, reserved, len(text)) + text for day, text in entries)


CONTENTS = {
    "b.qrn": archive([(39807, b"b one"), (39808, b"b\r\ntwo"), (39809, b"")]),
    "a.QRN": archive([(2, b"a one")]),
    "c.qrn": archive([]),
    "d.qrn": archive([(65535, b"d one"), (0, b"d two")], reserved=9),
}


@pytest.fixture
def folder(tmp_path):
    for name, data in CONTENTS.items():
        (tmp_path / name).write_bytes(data)
    (tmp_path / "notes.txt").write_bytes(b"not an archive")
    (tmp_path / "sub.qrn").mkdir()
    return tmp_path


# How each form names the archives, and the paths it names, in order.
FORMS = [
    ("list", lambda f: [str(f / "d.qrn"), str(f / "b.qrn")], ["d.qrn", "b.qrn"]),
    ("paths", lambda f: (f / "c.qrn", f / "a.QRN"), ["c.qrn", "a.QRN"]),
    ("glob", lambda f: str(f / "*.qrn"), ["b.qrn", "c.qrn", "d.qrn"]),
    ("folder", lambda f: str(f), ["a.QRN", "b.qrn", "c.qrn", "d.qrn"]),
    ("folder path", lambda f: pathlib.Path(f), ["a.QRN", "b.qrn", "c.qrn", "d.qrn"]),
]


@pytest.mark.parametrize("options", [{}, {"lossless": True}, {"columns": ["text", "day"]},
                                     {"since": "12-25-2008", "until": "2079-06-04"}])
@pytest.mark.parametrize("form, given, names", FORMS, ids=[form[0] for form in FORMS])
def test_read_frame_of_many_is_the_frames_one_after_another(folder, form, given, names,
                                                            options):
    paths = [str(folder / name) for name in names]
    got = varnok.read_frame(given(folder), **options)
    parts = [varnok.read_frame(path, **options) for path in paths]
    expected = pandas.concat(parts, ignore_index=True)
    expected.insert(0, "archive", pandas.Series(
        [path for path, part in zip(paths, parts) for _ in range(len(part))], dtype=object))
    pandas.testing.assert_frame_equal(got, expected)
    assert list(got.dtypes[1:]) == list(parts[0].dtypes)


@pytest.mark.parametrize("lossless", [False, True])
@pytest.mark.parametrize("form, given, names", FORMS, ids=[form[0] for form in FORMS])
def test_read_of_many_gives_the_archive_first(folder, form, given, names, lossless):
    paths = [str(folder / name) for name in names]
    got = list(varnok.read(given(folder), lossless=lossless))
    expected = [(path,) + tuple(entry) for path in paths
                for entry in varnok.read(path, lossless=lossless)]
    assert [tuple(entry) for entry in got] == expected
    assert all(entry._fields == ("archive",) + varnok.Entry._fields for entry in got)
    frame = pandas.DataFrame(got)
    assert list(frame.columns) == ["archive", "entry", "day", "date", "text", "reserved"]


@pytest.mark.parametrize("form, given, names", FORMS, ids=[form[0] for form in FORMS])
def test_check_of_many_is_a_list_of_results(folder, form, given, names):
    got = varnok.check(given(folder))
    assert got == [varnok.check(str(folder / name)) for name in names]


@pytest.mark.parametrize("function", [varnok.read_frame, varnok.check,
                                      lambda source: list(varnok.read(source))])
def test_one_archive_is_read_as_ever(folder, function):
    # A name that looks like a pattern is one archive when it exists.
    odd = folder / "[b].qrn"
    odd.write_bytes(CONTENTS["b.qrn"])
    for source in [str(folder / "b.qrn"), folder / "b.qrn", str(odd), CONTENTS["b.qrn"]]:
        single = function(source)
        assert not isinstance(single, list) or not single or not hasattr(single[0], "archive")
        if isinstance(single, pandas.DataFrame):
            assert "archive" not in single.columns
        if isinstance(single, dict):
            assert single["with_text"] == 2


@pytest.mark.parametrize("function", [
    varnok.read_frame, varnok.check, lambda source: list(varnok.read(source)),
])
@pytest.mark.parametrize("given, error, number", [
    (lambda f: [], ValueError, None),
    (lambda f: str(f / "*.none"), FileNotFoundError, errno.ENOENT),
    (lambda f: str(f / "sub.qrn"), IsADirectoryError, errno.EISDIR),
    (lambda f: [str(f / "b.qrn"), str(f / "missing.qrn")], FileNotFoundError, errno.ENOENT),
    (lambda f: [str(f / "b.qrn"), 5], TypeError, None),
])
def test_many_archives_refusals(folder, function, given, error, number):
    with pytest.raises(error) as raised:
        function(given(folder))
    if number is not None:
        assert raised.value.errno == number


def test_bad_options_are_refused_before_any_archive_is_read(folder):
    with pytest.raises(ValueError, match="reserved"):
        varnok.read_frame([str(folder / "missing.qrn")], columns=["reserved"])
