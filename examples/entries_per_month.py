#!/usr/bin/env python3
"""Entries per month of a news archive, notebook style: read it into pandas,
count by month, and plot the counts with matplotlib when it is installed (a
table otherwise).

    examples/entries_per_month.py [ARCHIVE] [--plot FILE.png]

ARCHIVE defaults to the sample beside this script. With the package built but
not installed: PYTHONPATH=build/default/python examples/entries_per_month.py
"""
import argparse
import os

import varnok

# %% Read the archive: one row per entry with a text.
parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("archive", nargs="?",
                    default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "VARNOKGameNews.qrn"))
parser.add_argument("--plot", metavar="FILE", help="write the plot to FILE instead of showing it")
arguments = parser.parse_args()
frame = varnok.read_frame(arguments.archive, columns=["date", "text"])

# %% Count the entries of each month (months without entries left out).
per_month = frame.groupby(frame["date"].dt.to_period("M")).size().rename("entries")

# %% Plot, or print the table.
try:
    import matplotlib

    if arguments.plot:
        matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot
except ImportError:
    pyplot = None

if pyplot is None:
    print(per_month.to_string())
else:
    axes = per_month.plot(kind="bar", title=f"Entries per month: {arguments.archive}")
    axes.set_xlabel("month")
    axes.set_ylabel("entries")
    pyplot.tight_layout()
    if arguments.plot:
        pyplot.savefig(arguments.plot)
    else:
        pyplot.show()
