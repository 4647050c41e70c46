"""The date routines of the package on dates as Python users write them: read
strictly as `varnok date` reads them, answered in the form given; the
library's lenient reading under lenient=True; and the package's face
(__version__, help, dir).

Run as test_varnok.py is (PYTHONPATH at the built package, VARNOK the program).
"""
import datetime
import inspect
import os
import pydoc
import subprocess

import pytest

import varnok

np = pytest.importorskip("numpy")
pd = pytest.importorskip("pandas")

VARNOK = os.environ.get("VARNOK")
UTC = datetime.timezone.utc
CHRISTMAS = 39806  # the library's serial day of 2008-12-25 (1 is 1900-01-01)

# (date given, days, datemath's answer, date_to_days of the date given)
ACCEPTED = [
    ("2008-12-25", 7, "2009-01-01", CHRISTMAS),
    ("12-25-2008", 7, "01-01-2009", CHRISTMAS),
    (datetime.date(2008, 12, 25), 7, datetime.date(2009, 1, 1), CHRISTMAS),
    (datetime.datetime(2008, 12, 25, 13, 30, tzinfo=UTC), 7,
     datetime.datetime(2009, 1, 1, 13, 30, tzinfo=UTC), CHRISTMAS),
    (pd.Timestamp("2008-12-25 13:30:00.000000001", tz="UTC"), -7,
     pd.Timestamp("2008-12-18 13:30:00.000000001", tz="UTC"), CHRISTMAS),
    (np.datetime64("2008-12-25"), 7, np.datetime64("2009-01-01"), CHRISTMAS),
    (np.datetime64("2008-12-25T13:30:00.000000000"), 7,
     np.datetime64("2009-01-01T13:30:00.000000000"), CHRISTMAS),
    # A month unit cannot hold a day: the answer is in days.
    (np.datetime64("2008-12"), 7, np.datetime64("2008-12-08"), CHRISTMAS - 24),
    # Nanoseconds end in 2262: the answer is in days.
    (np.datetime64("2200-01-01T06:00:00.000000000"), 36525, np.datetime64("2300-01-02"), 109574),
    ("1900-01-01", 0, "1900-01-01", 1),
    ("12-31-9999", -1, "12-30-9999", 2958464),
    ("2000-02-28", 1, "2000-02-29", 36583),
]


@pytest.mark.parametrize("given, days, later, serial", ACCEPTED)
def test_accepted_dates_answer_in_their_form(given, days, later, serial):
    answer = varnok.datemath(given, days)
    assert type(answer) is type(later)
    assert answer == later
    if isinstance(later, np.datetime64):
        assert answer.dtype == later.dtype
    assert varnok.date_to_days(given) == serial
    assert varnok.is_valid_date(given)
    assert varnok.date_diff(answer, given) == days
    day = varnok.days_to_date(serial, form="date")
    assert varnok.split_date(given) == (day.month, day.day, day.year)
    assert varnok.weekday_number(given) == day.isoweekday() % 7 + 1
    assert varnok.format_date(given, "yyyy/mm/dd") == day.strftime("%Y/%m/%d")


STRICT = [
    lambda v: varnok.datemath(v, 7),
    lambda v: varnok.date_to_days(v),
    lambda v: varnok.date_diff(v, "2008-12-25"),
    lambda v: varnok.date_diff("2008-12-25", v),
    lambda v: varnok.weekday_number(v),
    lambda v: varnok.format_date(v, "yyyy"),
    lambda v: varnok.split_date(v),
]

# (value, exception, words of its message)
REFUSED = [
    ("2/9/08", ValueError, "is not a date"),
    ("2008-2-9", ValueError, "is not a date"),
    ("12/25/2008", ValueError, "is not a date"),
    ("", ValueError, "is not a date"),
    ("hello", ValueError, "is not a date"),
    (" 2008-12-25", ValueError, "is not a date"),
    ("2008-12-25T00:00", ValueError, "is not a date"),
    ("\uff12\uff10\uff10\uff18-12-25", ValueError, "is not a date"),  # fullwidth digits
    ("2008-12-2\udc80", ValueError, r"'2008-12-2\\udc80' is not a date"),  # a lone surrogate
    ("2008-02-30", ValueError, "is no such date"),
    ("02-29-2007", ValueError, "is no such date"),
    ("1899-12-31", ValueError, "is before 1900-01-01"),
    ("12-31-1899", ValueError, "is before 01-01-1900"),
    (datetime.date(1899, 12, 31), ValueError, "is before 1900-01-01"),
    (pd.NaT, ValueError, "NaT is not a date"),
    (np.datetime64("NaT"), ValueError, "NaT.* is not a date"),
    (np.datetime64("12000-01-01"), ValueError, "is outside 1900-01-01 to 9999-12-31"),
    (None, TypeError, r"\(\) argument '(text|first|second)' must be a date .*not NoneType"),
    (CHRISTMAS, TypeError, "not int"),
    (b"2008-12-25", TypeError, "not bytes"),
    (datetime.time(12), TypeError, "not time"),
]


@pytest.mark.parametrize("value, error, words", REFUSED)
def test_refused_dates(value, error, words):
    for call in STRICT:
        with pytest.raises(error, match=words):
            call(value)
    if error is ValueError:
        assert varnok.is_valid_date(value) is False
    else:
        with pytest.raises(TypeError, match=r"is_valid_date\(\)"):
            varnok.is_valid_date(value)


@pytest.mark.parametrize(
    "call, error, words",
    [
        (lambda: varnok.datemath("1900-01-01", -1), ValueError,
         "1900-01-01 minus 1 day is outside 1900-01-01 to 9999-12-31"),
        (lambda: varnok.datemath("12-31-9999", 1), ValueError,
         "12-31-9999 plus 1 day is outside 01-01-1900 to 12-31-9999"),
        (lambda: varnok.datemath("2008-12-25", 2**70), ValueError, f"plus {2**70} days"),
        (lambda: varnok.datemath("2008-12-25", 7.0), TypeError, "'days' must be an int"),
        (lambda: varnok.datemath("2008-12-25", "7"), TypeError, "'days' must be an int"),
        (lambda: varnok.format_date("2008-12-25", None), TypeError, "'mask' must be a str"),
        (lambda: varnok.days_to_date(0), ValueError, "outside 1"),
        (lambda: varnok.days_to_date(2958465, form="date"), ValueError, "outside 1"),
        (lambda: varnok.days_to_date(CHRISTMAS, form="iso"), ValueError, "not one of"),
        (lambda: varnok.days_to_date(CHRISTMAS, form="date", lenient=True), ValueError,
         "mm-dd-yyyy only"),
        (lambda: varnok.days_to_date(7.5), TypeError, "'days' must be an int"),
        # The lenient reading takes texts only, as the library does.
        (lambda: varnok.datemath(datetime.date(2008, 12, 25), 7, lenient=True), TypeError,
         "must be a str with lenient=True"),
    ],
)
def test_refused_arguments(call, error, words):
    with pytest.raises(error, match=words):
        call()


@pytest.mark.parametrize(
    "days, form, expected",
    [
        (CHRISTMAS, None, "12-25-2008"),  # the default form
        (CHRISTMAS, "mm-dd-yyyy", "12-25-2008"),
        (CHRISTMAS, "yyyy-mm-dd", "2008-12-25"),
        (CHRISTMAS, "date", datetime.date(2008, 12, 25)),
        (1, "date", datetime.date(1900, 1, 1)),
        (2958464, "yyyy-mm-dd", "9999-12-31"),
    ],
)
def test_days_to_date_forms(days, form, expected):
    answer = varnok.days_to_date(days) if form is None else varnok.days_to_date(days, form=form)
    assert type(answer) is type(expected) and answer == expected


# The library's lenient reading under lenient=True (the date library's table
# in test_varnok.py has more).
@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: varnok.datemath("2008-12-25", 7, lenient=True), "01-19-2025"),
        (lambda: varnok.datemath("hello", 7, lenient=True), "01-07-2000"),
        (lambda: varnok.is_valid_date("2008-09-02", lenient=True), False),
        (lambda: varnok.weekday_number("0-0-1900", lenient=True), 1),
    ],
)
def test_lenient_keyword_is_the_librarys_reading(call, expected):
    assert call() == expected


def test_version_is_the_programs():
    assert isinstance(varnok.__version__, str)
    if VARNOK is None:
        pytest.skip("VARNOK names no program")
    shown = subprocess.run([VARNOK, "--version"], capture_output=True, check=True, text=True)
    assert shown.stdout.split() == ["varnok", varnok.__version__]


DATE_AND_TIME_ROUTINES = [
    "datemath", "date_to_days", "days_to_date", "date_diff", "weekday_number", "format_date",
    "is_valid_date", "split_date", "split_time", "make_time12", "make_time24", "now_time12",
    "time_to_seconds", "seconds_to_time", "time_diff",
]


@pytest.mark.parametrize("name", DATE_AND_TIME_ROUTINES)
def test_help_shows_the_signature_once(name):
    routine = getattr(varnok, name)
    signature = name + str(inspect.signature(routine))
    shown = pydoc.render_doc(routine, renderer=pydoc.plaintext)
    assert shown.count(signature) == 1, shown
    assert ": object" not in shown and "-> " not in shown, shown


def test_dir_shows_the_public_names_only():
    # Submodules imported elsewhere (varnok.dask) are attributes too.
    public = {name for name in dir(varnok)
              if not name.startswith("_") and not inspect.ismodule(getattr(varnok, name))}
    assert public == set(varnok.__all__)
    assert all(hasattr(varnok, name) for name in varnok.__all__)
