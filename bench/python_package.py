#!/usr/bin/env python3
"""The Python package's speed and memory against the varnok program and pandas.

    PYTHONPATH=build/release/python bench/python_package.py VARNOK LIBVARNOKGAMENEWS [MIB]

Makes a realistic archive of about MIB MiB (default 1024) in a scratch folder
(texts of news-like words, CR LF pairs, a few bytes above 0x7F, sizes up to
the archive's largest; 65,535 entries at most), then, one run each:
  - varnok convert (CSV, cp1252) to /dev/null;
  - pandas.read_csv of that archive's CSV (the conversion itself not timed);
  - varnok.read_frame, its peak memory (the whole interpreter's, in a process
    of its own) against the DataFrame's memory_usage(deep=True);
  - varnok.read iterated to the end, its peak memory, on that archive and on
    the largest there can be (65,535 texts of 65,535 bytes, about 4 GiB);
  - one varnok.datemath call against a ctypes call of a C function that does
    nothing (SysStringByteLen(NULL) of the C export).
Prints one Markdown table for BENCHMARKS.md.
"""
import ctypes
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import timeit

WORDS = (b"server patch raid login queue maintenance tonight guild event "
         b"caf\xe9 na\xefve \x80 update fixed new world boss reward").split()


def make_archive(path, mib):
    generator = random.Random(1)
    total = mib * 1024 * 1024
    count = min(65535, max(1, total // 4096))
    average = total // count
    with open(path, "wb") as out:
        out.write(struct.pack("<H", count))
        for _ in range(count):
            length = min(65535, int(generator.expovariate(1 / average)))
            words = []
            size = 0
            while size < length:
                word = generator.choice(WORDS) if generator.random() > 0.02 else b"\r\n"
                words.append(word)
                size += len(word) + 1
            text = b" ".join(words)[:length]
            out.write(struct.pack("<HHH", generator.randrange(30000, 45000), 0, len(text)))
            out.write(text)


def make_largest(path):
    text = (b"x" * 79 + b"\r\n") * 809 + b"x" * 6
    assert len(text) == 65535
    with open(path, "wb") as out:
        out.write(struct.pack("<H", 65535))
        for entry in range(65535):
            out.write(struct.pack("<HHH", 36526 + entry % 9000, 0, len(text)))
            out.write(text)


def child(code, *arguments):
    """Runs `code` in a fresh interpreter; returns its JSON answer."""
    result = subprocess.run([sys.executable, "-c", code, *arguments], check=True,
                            capture_output=True, text=True)
    return json.loads(result.stdout)


PEAK = "import resource; peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024\n"

# pandas is imported before the clock starts, as for read_csv below: its
# import (about 0.4 s here) is paid once per interpreter, not per frame.
READ_FRAME = """
import json, sys, time, pandas, varnok
start = time.perf_counter()
frame = varnok.read_frame(sys.argv[1])
seconds = time.perf_counter() - start
""" + PEAK + """
print(json.dumps({"seconds": seconds, "peak": peak, "rows": len(frame),
                  "frame": int(frame.memory_usage(deep=True).sum())}))
"""

READ_CSV = """
import json, sys, time, pandas
start = time.perf_counter()
frame = pandas.read_csv(sys.argv[1], encoding="utf-8")
seconds = time.perf_counter() - start
print(json.dumps({"seconds": seconds, "rows": len(frame)}))
"""

READ = """
import json, sys, time, varnok
start = time.perf_counter()
count = sum(1 for _ in varnok.read(sys.argv[1]))
seconds = time.perf_counter() - start
""" + PEAK + """
print(json.dumps({"seconds": seconds, "peak": peak, "entries": count}))
"""

# The floor under any reader that builds the frame: writing as many bytes of
# fresh memory as the frame holds (each new page is a fault to the kernel).
FRESH = """
import json, sys, time
start = time.perf_counter()
block = b"\\x01" * int(sys.argv[1])
print(json.dumps({"seconds": time.perf_counter() - start}))
"""

BARE = "import json, varnok\n" + PEAK + "print(json.dumps({'peak': peak}))\n"


def main():
    varnok_program, library = sys.argv[1], sys.argv[2]
    mib = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    with tempfile.TemporaryDirectory() as folder:
        archive = os.path.join(folder, "news.qrn")
        csv = os.path.join(folder, "news.csv")
        make_archive(archive, mib)
        size = os.path.getsize(archive)
        subprocess.run([varnok_program, "convert", "--encoding", "cp1252", "-o", csv, archive],
                       check=True)
        start = time.perf_counter()
        subprocess.run([varnok_program, "convert", "--encoding", "cp1252", "-o", "/dev/null",
                        archive], check=True)
        convert_seconds = time.perf_counter() - start
        frame = child(READ_FRAME, archive)
        read_csv = child(READ_CSV, csv)
        read = child(READ, archive)
        bare = child(BARE)
        fresh = child(FRESH, str(frame["frame"]))
        os.remove(csv)
        largest = os.path.join(folder, "largest.qrn")
        make_largest(largest)
        read_largest = child(READ, largest)
        largest_size = os.path.getsize(largest)

    import varnok

    c = ctypes.CDLL(library)
    c.SysStringByteLen.argtypes = [ctypes.c_void_p]
    nothing = c.SysStringByteLen
    calls = 200_000
    datemath = min(timeit.repeat(lambda: varnok.datemath("12-25-2008", 7), number=calls,
                                 repeat=5)) / calls
    noop = min(timeit.repeat(lambda: nothing(None), number=calls, repeat=5)) / calls

    mi = 1024 * 1024
    print(f"Archive: {size / mi:.0f} MiB, {frame['rows']} entries with text\n")
    print("| What | Measured | Against | Ratio (limit) |")
    print("|---|---|---|---|")
    print(f"| read_frame vs pandas.read_csv of the CSV | {frame['seconds']:.2f} s | "
          f"{read_csv['seconds']:.2f} s | {frame['seconds'] / read_csv['seconds']:.2f} (0.5) |")
    print(f"| read_frame vs varnok convert to /dev/null | {frame['seconds']:.2f} s | "
          f"{convert_seconds:.2f} s | {frame['seconds'] / convert_seconds:.2f} (1.5) |")
    print(f"| floor: writing the frame's {frame['frame'] / mi:.0f} MiB of fresh memory | "
          f"{fresh['seconds']:.2f} s | {convert_seconds:.2f} s (convert) | "
          f"{fresh['seconds'] / convert_seconds:.2f} |")
    print(f"| read_frame peak memory vs the frame's memory_usage(deep=True) | "
          f"{frame['peak'] / mi:.0f} MiB | {frame['frame'] / mi:.0f} MiB | "
          f"{frame['peak'] / frame['frame']:.2f} (1.5) |")
    print(f"| read iterated to the end: peak memory (bare interpreter with varnok imported) | "
          f"{read['peak'] / mi:.0f} MiB ({read['seconds']:.2f} s) | {bare['peak'] / mi:.0f} MiB | "
          f"under 64 MiB |")
    print(f"| read iterated over the largest archive ({largest_size / mi:.0f} MiB): peak memory | "
          f"{read_largest['peak'] / mi:.0f} MiB ({read_largest['seconds']:.2f} s) | "
          f"{bare['peak'] / mi:.0f} MiB | under 64 MiB |")
    print(f"| one varnok.datemath call vs a ctypes call doing nothing | {datemath * 1e9:.0f} ns | "
          f"{noop * 1e9:.0f} ns | {datemath / noop:.2f} (3) |")


if __name__ == "__main__":
    main()
