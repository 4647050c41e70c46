#!/usr/bin/env python3
"""Entries per month of a news archive, notebook style: read it into pandas,
count by month, print the table, and with --plot draw the counts into a PNG
file with matplotlib (python3-matplotlib).

    examples/entries_per_month.py [ARCHIVE] [--plot FILE.png]

ARCHIVE defaults to the sample beside this script. With the package built but
not installed: PYTHONPATH=build/default/python examples/entries_per_month.py
"""
import argparse
import os
import sys

import varnok

# %% Read the archive: one row per entry with a text.
parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("archive", nargs="?",
                    default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "VARNOKGameNews.qrn"))
parser.add_argument("--plot", metavar="FILE", help="also draw the counts into FILE (a PNG)")
arguments = parser.parse_args()
frame = varnok.read_frame(arguments.archive, columns=["date", "text"])

# %% Count the entries of each month (months without entries left out).
per_month = frame.groupby(frame["date"].dt.to_period("M").rename("month")).size().rename("entries")
print(per_month.reset_index().to_string(index=False))

# %% Plot the counts into a file.
if arguments.plot:
    try:
        import matplotlib

        matplotlib.use("Agg")  # a file, no window: works without a display
        import matplotlib.pyplot as pyplot
    except ImportError:
        sys.exit(f"{sys.argv[0]}: --plot needs matplotlib (python3-matplotlib)")
    axes = per_month.plot(kind="bar", title=f"Entries per month: {arguments.archive}")
    axes.set_xlabel("month")
    axes.set_ylabel("entries")
    pyplot.tight_layout()
    pyplot.savefig(arguments.plot)
