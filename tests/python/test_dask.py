"""varnok.dask.read_archives on Dask's distributed scheduler with two worker
processes, against read_frame and varnok convert."""
import collections
import json
import os
import random
import subprocess
import warnings

import pytest

import varnok
from archive_bytes import archive

dask = pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")
pandas = pytest.importorskip("pandas")
numpy = pytest.importorskip("numpy")
import varnok.dask  # noqa: E402  (after the skips: Dask may be missing)

VARNOK = os.environ.get("VARNOK")


def random_archive(generator):
    entries = []
    for _ in range(generator.randrange(0, 60)):
        text = bytes(generator.choice(b"ab \r\n\x80\xe9") for _ in range(generator.choice([0, 3, 40])))
        entries.append((generator.randrange(39000, 39800), generator.randrange(0, 65536), text))
    return archive(entries)


@pytest.fixture(scope="module")
def client():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the cluster's own start-up notices
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                           dashboard_address=None)
        client = distributed.Client(cluster)
    yield client
    client.close()
    cluster.close()


@pytest.fixture
def archives(tmp_path):
    paths = []
    for seed in range(7):
        path = tmp_path / f"a{seed}.qrn"
        path.write_bytes(random_archive(random.Random(seed)))
        paths.append(str(path))
    return paths


def concatenated(paths, **options):
    frames = []
    for path in paths:
        frame = varnok.read_frame(path, **options)
        frame.insert(0, "archive", pandas.Series([path] * len(frame), dtype="object"))
        frames.append(frame)
    return pandas.concat(frames, ignore_index=True)


@pytest.mark.parametrize("options", [
    {},
    {"lossless": True, "encoding": "raw"},
    {"columns": ["date", "entry"], "since": "2007-01-01", "until": "2007-03-31"},
    {"archives_per_partition": 3, "encoding": "cp437"},
    {"since": "01-15-2007", "until": numpy.datetime64("2007-02-20")},
])
def test_the_frame_is_read_frames_over_the_archives(client, archives, options):
    per_partition = options.pop("archives_per_partition", 1)
    frame = varnok.dask.read_archives(archives, archives_per_partition=per_partition, **options)
    assert frame.npartitions == -(-len(archives) // per_partition)
    expected = concatenated(archives, **options)
    # The schema is known before anything is read, and is the computed one.
    assert list(frame.columns) == list(expected.columns)
    assert list(frame.dtypes) == list(expected.dtypes)
    got = frame.compute().reset_index(drop=True)
    pandas.testing.assert_frame_equal(got, expected)


@pytest.mark.parametrize("wanted", [["date"], ["archive"], ["archive", "text"], ["day", "entry"]])
def test_columns_a_computation_leaves_out_are_not_read(client, archives, wanted, monkeypatch):
    frame = varnok.dask.read_archives(archives)
    expected = concatenated(archives)
    # Dask's optimizer hands the columns down to the partitions' reading
    # (its step that does, before the layers are fused).
    from dask.dataframe.optimize import optimize_dataframe_getitem
    selected = frame[wanted]
    graph = optimize_dataframe_getitem(selected.__dask_graph__(), selected.__dask_keys__())
    readers = [layer.io_func for layer in graph.layers.values() if hasattr(layer, "io_func")]
    assert [reader.columns for reader in readers] == [
        [name for name in expected.columns if name in wanted]]
    got = frame[wanted].compute().reset_index(drop=True)
    pandas.testing.assert_frame_equal(got, expected[wanted])
    assert len(frame[wanted]) == len(expected)
    # Each partition asks read_frame for those columns alone (the entry
    # number standing in for none), in this process's own scheduler.
    asked = []
    read_frame = varnok.read_frame

    def spy(path, columns, **options):
        asked.append(columns)
        return read_frame(path, columns=columns, **options)

    monkeypatch.setattr(varnok, "read_frame", spy)
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", "Running on a single-machine scheduler")
        frame[wanted].compute(scheduler="sync")
    read = [name for name in expected.columns if name in wanted and name != "archive"]
    assert asked == [read or ["entry"]] * len(archives)


def test_paths_as_a_glob_or_a_folder(client, archives, tmp_path):
    folder = os.path.dirname(archives[0])
    for paths in [os.path.join(folder, "a*.qrn"), folder]:
        frame = varnok.dask.read_archives(paths, columns=["day"])
        assert sorted(frame.archive.unique().compute()) == sorted(
            path for path in archives if len(varnok.read_frame(path)) > 0)


def test_a_month_count_agrees_with_convert(client, archives):
    frame = varnok.dask.read_archives(archives, columns=["date"])
    got = frame.groupby(frame.date.dt.strftime("%Y-%m")).size().compute().to_dict()
    expected = collections.Counter()
    for path in archives:
        lines = subprocess.run([VARNOK, "convert", "--format", "jsonl", "-o", "-", path],
                               capture_output=True, check=True).stdout.splitlines()
        expected.update(json.loads(line)["date"][:7] for line in lines)
    assert got == dict(expected)


def test_damage_from_a_worker(client, archives, tmp_path):
    damaged = tmp_path / "damaged.qrn"
    damaged.write_bytes(archive([(39500, 0, b"whole"), (39501, 0, b"cut short")])[:-3])
    paths = archives[:2] + [str(damaged)]
    # Without strict: convert's rows, and the worker warns.
    frame = varnok.dask.read_archives(paths)
    pandas.testing.assert_frame_equal(frame.compute().reset_index(drop=True),
                                      concatenated(paths))
    part = varnok.dask._ReadPartition(["text"], {"encoding": "cp1252", "lossless": False,
                                                  "since": None, "until": None, "strict": False})

    def warned(paths):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            part(paths)
        return [(type(w.message).__name__, str(w.message)) for w in caught]

    assert client.submit(warned, (str(damaged),)).result() == [
        ("DamageWarning", f"{damaged}: damaged: entry 2: text cut short, 3 bytes missing")]
    # With strict: the worker's ArchiveError, raised by compute().
    with pytest.raises(varnok.ArchiveError, match="damaged: entry 2: text cut short"):
        varnok.dask.read_archives(paths, strict=True).compute()
    with pytest.raises(FileNotFoundError):
        varnok.dask.read_archives([str(tmp_path / "missing.qrn")]).compute()


@pytest.mark.parametrize("data, form", [
    (b"PAR1\x15\x04\x15\x80\x01" + bytes(range(256)) * 4 + b"PAR1", "Parquet"),
    (b"date,text\r\n\"2008-12-25\",\"Merry Christmas\"\r\n", "a CSV report"),
    (b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03" + bytes(range(128, 256)), "gzip"),
    (b"# README\n\nnot an archive at all\n", "text"),
])
def test_an_input_that_is_not_an_archive_is_raised_by_compute(client, archives, tmp_path, data,
                                                               form):
    other = tmp_path / "other.qrn"
    other.write_bytes(data)
    for strict in (False, True):
        frame = varnok.dask.read_archives(archives[:2] + [str(other)], strict=strict)
        with pytest.raises(varnok.ArchiveError) as raised:
            frame.compute()
        assert str(raised.value) == f"{other}: not a news archive (it looks like {form})"


@pytest.mark.parametrize("arguments, error", [
    ({"paths": []}, ValueError),
    ({"paths": "/nonexistent/*.qrn"}, FileNotFoundError),
    ({"paths": ["x.qrn"], "archives_per_partition": 0}, ValueError),
    ({"paths": ["x.qrn"], "columns": ["reserved"]}, ValueError),
    ({"paths": ["x.qrn"], "encoding": "ebcdic"}, ValueError),
    ({"paths": ["x.qrn"], "since": "2008-13-01"}, ValueError),
    ({"paths": ["x.qrn"], "since": "2008-01-02", "until": "2008-01-01"}, ValueError),
])
def test_mistakes_are_raised_before_any_reading(arguments, error):
    with pytest.raises(error):
        varnok.dask.read_archives(**arguments)
