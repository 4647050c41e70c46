"""Many archives as one Dask DataFrame: varnok.dask.read_archives.

    import varnok.dask
    frame = varnok.dask.read_archives("archives/*.qrn")
    frame.date.groupby(frame.date.dt.to_period("M")).size().compute()

(frame.date.groupby, not frame.groupby: a computation on some columns reads
only those, and a frame's groupby keeps them all.)

Each partition is read by varnok.read_frame on whichever worker runs it (a
thread of this process, a LocalCluster's worker processes, or the workers of
a scheduler that a distributed.Client is connected to), so the archives must
be readable at the same paths there. Dask (python3-dask; python3-distributed
for a cluster) is imported by this module only; the rest of the package works
without it.
"""

import os as _os

import dask.dataframe as _dd
import pandas as _pandas

import varnok as _varnok

__all__ = ["read_archives"]

def _archive_paths(paths):
    """The archives named by `paths`: a list, a glob pattern or a folder (as
    varnok.read names many), or one path."""
    if isinstance(paths, (str, bytes, _os.PathLike)):
        found = _varnok._pattern_paths("read_archives", paths)
        return [_os.fsdecode(paths)] if found is None else found
    if not hasattr(paths, "__iter__"):
        raise TypeError("read_archives(): paths must be a list of paths, a glob pattern or a "
                        f"folder, not {type(paths).__name__}")
    return _varnok._listed_paths("read_archives", paths)


def _meta(columns):
    """The empty frame of the partitions' schema: archive first, then
    read_frame's columns with its dtypes, as read_frame makes them."""
    frame = _varnok.read_frame(b"\0\0", lossless=True, columns=list(columns))
    frame.insert(0, "archive", _pandas.Series([], dtype="object"))
    return frame


class _ReadPartition:
    """Reads one partition's archives on a worker: read_frame over each, the
    archive column first. A picklable object, so that worker processes get it.

    It follows Dask's DataFrameIOFunction protocol (columns, project_columns):
    when a computation uses only some columns (frame.date.dt.month, say),
    Dask's optimizer hands them down, and the texts are then neither read
    into the frame nor decoded.
    """

    def __init__(self, columns, options, archive=True):
        self.read = columns
        self.options = options
        self.archive = archive

    @property
    def columns(self):
        return (["archive"] if self.archive else []) + list(self.read)

    def project_columns(self, columns):
        wanted = set(columns)
        if wanted == set(self.columns):
            return self
        return _ReadPartition([name for name in self.read if name in wanted], self.options,
                              "archive" in wanted)

    def __call__(self, paths):
        # read_frame reads at least one column: the entry number stands in
        # when only the archive's name is wanted (or nothing, for a count).
        read = self.read or ["entry"]

        def read_one(path):
            frame = _varnok.read_frame(path, columns=read, **self.options)
            return frame if self.read else frame[[]]

        if not paths:
            return _meta(self.read)[self.columns]
        if self.archive:
            return _varnok._frame_of_many(list(paths), read_one)
        return _pandas.concat([read_one(path) for path in paths], ignore_index=True)


def read_archives(paths, *, encoding="cp1252", lossless=False, columns=None, since=None,
                  until=None, archives_per_partition=1, strict=False):
    """Read many news archives into one dask.dataframe.DataFrame.

    read_archives(paths, *, encoding="cp1252", lossless=False, columns=None,
                  since=None, until=None, archives_per_partition=1,
                  strict=False) -> dask.dataframe.DataFrame

    `paths` is a list of paths, a glob pattern ("archives/*.qrn", sorted) or
    a folder (its *.qrn files, sorted). The frame has the column "archive"
    (the path as given, object dtype) first, then the columns of
    varnok.read_frame with its dtypes (entry, day, date, text; reserved with
    lossless=True; or the ones `columns` names, in its order), and the rows
    of read_frame over each archive in turn. The schema is fixed: no archive
    is read to learn it. Each partition reads `archives_per_partition`
    archives, on the worker that runs it; encoding, lossless, columns, since,
    until and strict are read_frame's and are passed down into each reading;
    they are checked here, so a `since` later than `until` raises ValueError
    at once.

    Damage: a DamageWarning on the worker (in its log; in this process only
    with Dask's local schedulers) and the rows convert gives. The warning is
    not carried to the caller: a partition's result may be reduced on the
    workers (a count, a groupby) before anything reaches the client, so no
    one place sees every partition's warnings. To hear of damage, pass
    strict=True (the ArchiveError raised on the worker, naming the archive,
    is raised by compute()) or survey the archives first with varnok.check.
    An input that is not an archive raises ArchiveError at compute(), strict
    or not; a missing archive raises FileNotFoundError at compute().
    """
    found = _archive_paths(paths)
    if (not isinstance(archives_per_partition, int) or isinstance(archives_per_partition, bool)
            or archives_per_partition < 1):
        raise ValueError("read_archives(): archives_per_partition must be an int from 1, not "
                         f"{archives_per_partition!r}")
    if columns is None:
        chosen = [name for name in _varnok.Entry._fields if lossless or name != "reserved"]
    else:
        if isinstance(columns, (str, bytes)) or not hasattr(columns, "__iter__"):
            raise TypeError("read_archives(): columns must be a list of column names, not "
                            f"{type(columns).__name__}")
        chosen = list(columns)
        for name in chosen:
            if name not in _varnok.Entry._fields:
                raise ValueError(f"read_archives(): unknown column {name!r} "
                                 "(entry, day, date, text, reserved)")
            if name == "reserved" and not lossless:
                raise ValueError("read_archives(): the column 'reserved' comes with lossless=True")
    options = {"encoding": encoding, "lossless": lossless, "since": since, "until": until,
               "strict": strict}
    # The arguments are checked here, once, on an empty archive: a mistake is
    # raised now rather than by every worker.
    _varnok.read_frame(b"\0\0", columns=chosen, **options)
    groups = [tuple(found[start:start + archives_per_partition])
              for start in range(0, len(found), archives_per_partition)]
    return _dd.from_map(_ReadPartition(chosen, options), groups, meta=_meta(chosen),
                        label="read-archives", enforce_metadata=False)
