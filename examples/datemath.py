#!/usr/bin/env python3
"""Calls DATEMATH, the date arithmetic that VarnokGameNews exports, from Python.

    datemath.py LIBRARY [DATE DAYS]...

LIBRARY is libVarnokGameNews.so (on Windows: VarnokGameNews.exe, whose
strings come from OLEAUT32). Each DATE is shifted by DAYS days and printed as
"DATE DAYS -> RESULT"; an empty DATE means today. Without pairs it prints a
few examples, today's date among them.
"""
import ctypes
import sys


def load(path):
    """The DATEMATH function and the library holding the string functions."""
    if sys.platform == "win32":
        module = ctypes.WinDLL(path)  # DATEMATH is stdcall there
        strings = ctypes.WinDLL("oleaut32")
    else:
        module = strings = ctypes.CDLL(path)
    strings.SysAllocStringByteLen.argtypes = [ctypes.c_char_p, ctypes.c_uint]
    strings.SysAllocStringByteLen.restype = ctypes.c_void_p
    strings.SysStringByteLen.argtypes = [ctypes.c_void_p]
    strings.SysStringByteLen.restype = ctypes.c_uint
    strings.SysFreeString.argtypes = [ctypes.c_void_p]
    strings.SysFreeString.restype = None
    module.DATEMATH.argtypes = [ctypes.c_void_p, ctypes.c_int32]
    module.DATEMATH.restype = ctypes.c_void_p
    return module, strings


def datemath(library, date, days):
    """DATEMATH(date, days) as bytes; date None passes a null string (today)."""
    module, strings = library
    argument = None
    if date is not None:
        argument = strings.SysAllocStringByteLen(date, len(date))
    # DATEMATH takes the argument over and releases it; the result is ours.
    result = module.DATEMATH(argument, days)
    if not result:
        raise MemoryError("DATEMATH returned no string")
    try:
        return ctypes.string_at(result, strings.SysStringByteLen(result))
    finally:
        strings.SysFreeString(result)


def main(argv):
    if len(argv) < 2 or len(argv) % 2 != 0:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    library = load(argv[1])
    pairs = [(argv[i], int(argv[i + 1])) for i in range(2, len(argv), 2)]
    if not pairs:
        pairs = [("12/25/2008", 7), ("02-28-2008", 1), ("03-01-2008", -1), (None, 0)]
    for date, days in pairs:
        text = None if date is None else date.encode("latin-1")
        result = datemath(library, text, days).decode("latin-1")
        print(f"{'(null)' if date is None else date} {days} -> {result}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
