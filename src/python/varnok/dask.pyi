import os
from typing import Iterable, Literal, Optional, Sequence, Union

import dask.dataframe

from . import _Date, _Encoding

_Paths = Union[str, bytes, os.PathLike[str], os.PathLike[bytes],
               Iterable[Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]]]

def read_archives(
    paths: _Paths,
    *,
    encoding: _Encoding = "cp1252",
    lossless: bool = False,
    columns: Optional[Sequence[Literal["entry", "day", "date", "text", "reserved"]]] = None,
    since: Optional[_Date] = None,
    until: Optional[_Date] = None,
    archives_per_partition: int = 1,
    strict: bool = False,
) -> dask.dataframe.DataFrame: ...
