#!/usr/bin/env python3
"""varnok.dask.read_archives on a two-worker distributed.LocalCluster against
a loop of read_frame in one process, with the partition count and the
cluster's cost per task (as many tasks, each returning an empty frame).

    read_archives.py FOLDER RUNS     (scripts/bench-sqlite-dask runs it)

The worker processes start by importing this file again: its work runs only
under __main__.
"""
import glob
import statistics
import sys
import time

import dask.dataframe as dd
import pandas as pd
from distributed import Client, LocalCluster

import varnok
import varnok.dask


def empty_frame(_path):
    return pd.DataFrame({"x": pd.Series([], dtype="int32")})


def main():
    folder, runs = sys.argv[1], int(sys.argv[2])
    paths = sorted(glob.glob(folder + "/*.qrn"))

    def median(step):
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            step()
            times.append(time.perf_counter() - start)
        return statistics.median(times)

    loop = median(lambda: pd.concat([varnok.read_frame(p) for p in paths], ignore_index=True))

    def month_count_loop():
        frame = pd.concat([varnok.read_frame(p, columns=["date"]) for p in paths])
        return frame.groupby(frame.date.dt.month).size()

    dates_loop = median(month_count_loop)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True) as cluster, \
            Client(cluster):
        frame = varnok.dask.read_archives(paths)
        frame.shape[0].compute()  # the workers import varnok once, outside the clock
        rows = median(lambda: frame.shape[0].compute())
        whole = median(lambda: frame.compute())
        # Only the dates reach the workers' reading (column projection).
        months = median(lambda: frame.date.groupby(frame.date.dt.month).size().compute())
        empty = dd.from_map(empty_frame, paths, meta=empty_frame(None))
        empty.compute()
        overhead = median(lambda: empty.compute())
    print(f"| read_archives over {len(paths)} archives of 16 MiB, computed to one pandas frame "
          f"on a two-worker LocalCluster ({frame.npartitions} partitions) | {whole:.3f} | a loop "
          f"of read_frame in one process: {loop:.3f} | {whole / loop:.2f} |")
    print(f"| the same, the row count only (frame.shape[0]: each worker counts its partitions) | "
          f"{rows:.3f} | the loop: {loop:.3f} | {rows / loop:.2f} |")
    print(f"| a month count, date.groupby(date.dt.month).size(), on the cluster (the dates alone "
          f"are read) | {months:.3f} | the loop: {loop:.3f} | {months / loop:.2f} |")
    print(f"| the same month count | {months:.3f} | a loop of read_frame(columns=['date']) and "
          f"the same groupby: {dates_loop:.3f} | {months / dates_loop:.2f} |")
    print(f"| the cluster's cost: {len(paths)} tasks each returning an empty frame | "
          f"{overhead:.3f} ({overhead / len(paths) * 1000:.1f} ms a task) | - | - |")


if __name__ == "__main__":
    main()
