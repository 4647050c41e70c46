#!/usr/bin/env python3
"""varnok.read_frame over many small archives as one call (a folder, the
archive column first) against the loop of single calls a user writes, each
result one pandas frame of the same rows.

    PYTHONPATH=build/default/python bench/read_frame_many.py [RUNS]

The archives (64 of 1,000 entries, texts of 20 to 200 bytes with CR LF
pairs and bytes above 0x7F) are made in a scratch folder; the two ways run
interleaved, and the medians are compared.
"""
import os
import random
import statistics
import struct
import sys
import tempfile
import time

import pandas as pd

import varnok

ARCHIVES = 64
ENTRIES = 1000
WORDS = [b"server", b"patch", b"caf\xe9", b"\x80 price", b"news", b"update\r\nline", b"ok"]


def make(folder):
    generator = random.Random(40)
    paths = []
    for number in range(ARCHIVES):
        texts = []
        for _ in range(ENTRIES):
            text = b" ".join(generator.choice(WORDS) for _ in range(generator.randrange(3, 30)))
            texts.append((generator.randrange(36526, 45000), text[:200]))
        data = struct.pack("<H", len(texts)) + b"".join(
            struct.pack("<HHH", day, 0, len(text)) + text for day, text in texts)
        path = os.path.join(folder, f"news{number:02d}.qrn")
        with open(path, "wb") as file:
            file.write(data)
        paths.append(path)
    return paths


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 41
    with tempfile.TemporaryDirectory() as folder:
        paths = make(folder)

        def one_call():
            return varnok.read_frame(folder)

        def loop():
            return pd.concat([varnok.read_frame(path) for path in paths], ignore_index=True)

        assert one_call().drop(columns="archive").equals(loop())
        times = {one_call: [], loop: []}
        for _ in range(runs):
            for step in (one_call, loop):
                start = time.perf_counter()
                step()
                times[step].append(time.perf_counter() - start)
        many = statistics.median(times[one_call])
        single = statistics.median(times[loop])
        print(f"| read_frame(folder) over {ARCHIVES} archives of {ENTRIES} entries, the archive "
              f"column first | {many * 1000:.1f} ms | the loop of read_frame(path) and "
              f"pandas.concat: {single * 1000:.1f} ms | {many / single:.3f} (1.05) |")


if __name__ == "__main__":
    main()
