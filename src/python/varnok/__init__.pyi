import datetime
import os
from typing import (
    IO,
    Any,
    Iterable,
    Iterator,
    Literal,
    NamedTuple,
    Optional,
    Sequence,
    Tuple,
    TypeVar,
    Union,
    overload,
)

import numpy
import pandas

_Source = Union[
    str, os.PathLike[str], os.PathLike[bytes], bytes, bytearray, memoryview, IO[bytes]
]
# A path; a glob pattern or a folder names many archives.
_PathName = Union[str, os.PathLike[str], os.PathLike[bytes]]
# Many archives: a list (any iterable) of paths.
_Archives = Union[Sequence[Union[_PathName, bytes]], Iterable[Union[_PathName, bytes]]]
_Target = Union[str, bytes, os.PathLike[str], os.PathLike[bytes], IO[bytes]]
# The names of report::encoding_named, with their other names (any case).
_Encoding = Literal[
    "cp437", "cp1252", "latin1", "raw", "utf8",
    "utf-8", "windows-1252", "cp-1252", "latin-1", "iso-8859-1", "cp-437", "ibm437",
]
# A datetime, Timestamp or datetime64 at midnight (write refuses another time).
_DateOrDay = Union[datetime.date, str, int, float, numpy.datetime64]
_Text = Union[str, bytes, bytearray, memoryview]
_Row = Union[
    "Entry",
    Tuple[_DateOrDay, _Text],
    Tuple[_DateOrDay, _Text, int],
]

__version__: str
ENCODINGS: Tuple[str, ...]

class ArchiveError(ValueError):
    row: Optional[int]

class DamageWarning(UserWarning): ...

class Entry(Sequence[Any]):
    _fields: Tuple[str, str, str, str, str]
    _field_defaults: dict[str, Any]
    def __init__(
        self,
        entry: int,
        day: int,
        date: datetime.date,
        text: Union[str, bytes],
        reserved: Optional[int] = None,
    ) -> None: ...
    @property
    def entry(self) -> int: ...
    @property
    def day(self) -> int: ...
    @property
    def date(self) -> datetime.date: ...
    @property
    def text(self) -> Union[str, bytes]: ...
    @property
    def reserved(self) -> Optional[int]: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> Any: ...
    @overload
    def __getitem__(self, index: slice) -> Tuple[Any, ...]: ...
    def __iter__(self) -> Iterator[Any]: ...
    def _asdict(self) -> dict[str, Any]: ...
    def _replace(self, **changes: Any) -> "Entry": ...
    @classmethod
    def _make(cls, values: Iterable[Any]) -> "Entry": ...

@overload
class ArchiveEntry(NamedTuple):
    archive: str
    entry: int
    day: int
    date: datetime.date
    text: Union[str, bytes]
    reserved: Optional[int]

@overload
def read(
    source: Union[bytes, bytearray, memoryview, IO[bytes]],
    *,
    encoding: _Encoding = "cp1252",
    lossless: bool = False,
    strict: bool = False,
) -> Iterator[Entry]: ...
@overload
def read(
    source: _Archives,
    *,
    encoding: _Encoding = "cp1252",
    lossless: bool = False,
    strict: bool = False,
) -> Iterator[ArchiveEntry]: ...
@overload
def read(
    source: _PathName,
    *,
    encoding: _Encoding = "cp1252",
    lossless: bool = False,
    strict: bool = False,
) -> Iterator[Union[Entry, ArchiveEntry]]: ...
def read_frame(
    source: Union[_Source, _Archives],
    *,
    encoding: _Encoding = "cp1252",
    columns: Optional[Sequence[Literal["entry", "day", "date", "text", "reserved"]]] = None,
    strict: bool = False,
    lossless: bool = False,
    since: Union[datetime.date, str, numpy.datetime64, None] = None,
    until: Union[datetime.date, str, numpy.datetime64, None] = None,
) -> pandas.DataFrame: ...
@overload
def check(source: Union[bytes, bytearray, memoryview, IO[bytes]]) -> dict[str, Any]: ...
@overload
def check(source: _Archives) -> list[dict[str, Any]]: ...
@overload
def check(source: _PathName) -> Union[dict[str, Any], list[dict[str, Any]]]: ...
def write(
    target: _Target,
    entries: Union[Iterable[_Row], pandas.DataFrame],
    *,
    encoding: _Encoding = "cp1252",
) -> None: ...

_Date = Union[datetime.date, str, "numpy.datetime64"]
_D = TypeVar("_D", datetime.date, str, "numpy.datetime64")

@overload
def datemath(text: _D, days: int, *, lenient: Literal[False] = False) -> _D: ...
@overload
def datemath(text: str, days: int, *, lenient: Literal[True]) -> str: ...
def archive_day(date: _Date) -> int: ...
def archive_date(day: int) -> str: ...
def date_to_days(text: _Date, *, lenient: bool = False) -> int: ...
@overload
def days_to_date(
    days: int, *, form: Literal["mm-dd-yyyy", "yyyy-mm-dd"] = "mm-dd-yyyy", lenient: bool = False
) -> str: ...
@overload
def days_to_date(days: int, *, form: Literal["date"], lenient: Literal[False] = False) -> datetime.date: ...
def date_diff(first: _Date, second: _Date, *, lenient: bool = False) -> int: ...
def weekday_number(text: _Date, *, lenient: bool = False) -> int: ...
def format_date(text: _Date, mask: str, *, lenient: bool = False) -> str: ...
def is_valid_date(text: object, *, lenient: bool = False) -> bool: ...
def split_date(text: _Date, *, lenient: bool = False) -> Tuple[int, int, int]: ...
def split_time(text: str) -> Tuple[int, int, int]: ...
def make_time12(hour: int, minute: int, second: int) -> str: ...
def make_time24(hour: int, minute: int, second: int) -> str: ...
def now_time12() -> str: ...
def time_to_seconds(text: str) -> int: ...
def seconds_to_time(seconds: int) -> str: ...
def time_diff(first: str, second: str) -> int: ...
