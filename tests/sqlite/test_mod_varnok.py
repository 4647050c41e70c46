"""The SQLite extension mod_varnok against varnok convert and varnok check,
through the real engines that load it: the sqlite3 shell (.load), Python's
sqlite3 (enable_load_extension) and sqlite-utils (--load-extension).

MOD_VARNOK names the built mod_varnok.so, VARNOK the program.
"""
import bz2
import gzip
import io
import json
import lzma
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import zipfile

import pytest

VARNOK = os.environ["VARNOK"]
MOD_VARNOK = os.environ["MOD_VARNOK"]
ENCODINGS = ["cp437", "cp1252", "latin1", "raw", "utf8"]


def archive(entries, reserved=0):
    """The bytes of an archive of (day, text bytes) pairs."""
    return struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHH", day, reserved, len(text)) + text for day, text in entries)


def random_archive(generator):
    entries = []
    for _ in range(generator.randrange(0, 40)):
        length = generator.choice([0, 1, 2, 5, 30, 300])
        # NUL left out: how convert writes it is its own option.
        text = bytes(generator.choice(b"ab \r\n\"\\,\x01\x7f\x80\x81\x9d\xe9\xff\xc3\xa9")
                     for _ in range(length))
        entries.append((generator.randrange(0, 65536), text))
    return struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHH", day, generator.randrange(0, 65536), len(text)) + text
        for day, text in entries)


SOUND = archive([(39807, b"Server up\r\nAll good"), (2, b""), (0, b"caf\xe9")])
DAMAGED = {
    "sound": SOUND,
    "text cut short": SOUND[:-2],
    "trailing bytes": SOUND + b"xyz",
    "count cut short": b"\x01",
}


def write(tmp_path, data, name="news.qrn"):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


# ---------------------------------------------------------------- the engines


def sql_literal(value):
    if isinstance(value, int):
        return str(value)
    return "'" + value.replace("'", "''") + "'"


def python_query(sql, database=":memory:"):
    connection = sqlite3.connect(database)
    try:
        connection.enable_load_extension(True)
        connection.load_extension(MOD_VARNOK)
        connection.enable_load_extension(False)
        return connection.execute(sql).fetchall()
    finally:
        connection.close()


def shell_run(sql, database=":memory:"):
    # By name alone, on the library path, as a user of the installed package
    # loads it.
    environment = dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(MOD_VARNOK))
    return subprocess.run(["sqlite3", "-bail", "-cmd", ".load mod_varnok", database, sql],
                          capture_output=True, env=environment, check=False)


def shell_query(sql, database=":memory:"):
    run = shell_run(sql, database)
    if run.returncode != 0:
        raise sqlite3.OperationalError(run.stderr.decode().strip())
    return [(line,) for line in run.stdout.decode().splitlines()]


def utils_query(sql, database):
    run = subprocess.run(["sqlite-utils", "query", database, sql, "--load-extension", MOD_VARNOK],
                         capture_output=True, check=False)
    if run.returncode != 0:
        raise sqlite3.OperationalError(run.stderr.decode().strip())
    return [tuple(row.values()) for row in json.loads(run.stdout)]


ENGINES = {"python": python_query, "shell": shell_query, "sqlite-utils": utils_query}


def engine(name):
    if name == "sqlite-utils" and shutil.which("sqlite-utils") is None:
        pytest.skip("sqlite-utils is not installed")
    return ENGINES[name]


def query_one(name, sql, tmp_path):
    """The one value that `sql` gives, through the engine `name`."""
    rows = engine(name)(sql, str(tmp_path / "query.db"))
    assert len(rows) == 1 and len(rows[0]) == 1
    return rows[0][0]


# ---------------------------------------------------------------- rows against convert


def convert_rows(path, encoding, lossless):
    command = [VARNOK, "convert", "--format", "jsonl", "--encoding", encoding, "-o", "-", path]
    if lossless:
        command.insert(2, "--lossless")
    lines = subprocess.run(command, capture_output=True, check=True).stdout.splitlines()
    # raw writes the bytes from 0x80 as they are: Latin-1 gives each back.
    rows = [json.loads(line.decode("latin-1" if encoding == "raw" else "utf-8"))
            for line in lines]
    if encoding == "raw":
        for row in rows:
            row["text"] = row["text"].encode("latin-1").hex().upper()
    return rows


@pytest.mark.parametrize("name", ENGINES)
@pytest.mark.parametrize("encoding", ENCODINGS)
@pytest.mark.parametrize("lossless", [False, True])
def test_rows_are_converts(name, encoding, lossless, tmp_path):
    if encoding == "raw" and not lossless:
        lossless = True  # convert writes raw JSON Lines only lossless
    if encoding == "utf8" and lossless:
        pytest.skip("convert refuses utf8 with --lossless (so does varnok_entries, below)")
    text = "hex(text)" if encoding == "raw" else "text"
    reserved = ", 'reserved', reserved" if lossless else ""
    for seed in range(3):
        path = write(tmp_path, random_archive(random.Random(seed * 7 + len(encoding))))
        sql = (f"SELECT json_group_array(json(json_object('entry', entry, 'day', day, "
               f"'date', date, 'text', {text}{reserved}))) FROM varnok_entries("
               f"{sql_literal(path)}, '{encoding}', {int(lossless)})")
        got = json.loads(query_one(name, sql, tmp_path))
        assert got == convert_rows(path, encoding, lossless), (seed, encoding)


def test_types_and_hidden_columns(tmp_path):
    path = write(tmp_path, SOUND)
    rows = python_query(f"SELECT entry, day, date, text, reserved, typeof(text), path, encoding, "
                        f"lossless, strict FROM varnok_entries({sql_literal(path)}, 'raw', 1) "
                        f"WHERE day = 39807")
    assert rows == [(1, 39807, "2008-12-25", b"Server up\r\nAll good", 0, "blob", path, "raw", 1,
                     0)]
    # The arguments are taken as given, not also compared with the hidden
    # columns: NULL and a flag of 2 match no column's value, yet read.
    for arguments, expected in [
            ("NULL", [(1, "cp1252", 0, 0), (3, "cp1252", 0, 0)]),
            ("'cp1252', 2", [(1, "cp1252", 1, 0), (2, "cp1252", 1, 0), (3, "cp1252", 1, 0)]),
            ("NULL, NULL, 2", [(1, "cp1252", 0, 1), (3, "cp1252", 0, 1)])]:
        assert python_query(f"SELECT entry, encoding, lossless, strict FROM varnok_entries("
                            f"{sql_literal(path)}, {arguments})") == expected, arguments
    # A join passes the path from another table, the rows of each archive.
    other = write(tmp_path, archive([(5, b"x")]), "other.qrn")
    rows = python_query(f"WITH files(p) AS (VALUES ({sql_literal(path)}), ({sql_literal(other)})) "
                        f"SELECT p, count(*) FROM files, varnok_entries(files.p) GROUP BY p "
                        f"ORDER BY p")
    assert rows == [(path, 2), (other, 1)]
    damaged = write(tmp_path, DAMAGED["trailing bytes"], "damaged.qrn")
    rows = python_query(f"WITH files(p) AS (VALUES ({sql_literal(path)}), "
                        f"({sql_literal(damaged)})) SELECT p, sound, path FROM files, "
                        f"varnok_check(files.p) ORDER BY p")
    assert rows == [(damaged, 0, damaged), (path, 1, path)]


# ---------------------------------------------------------------- check and damage


def check_object(path):
    """varnok check --json's object for `path`, as varnok_check's row gives
    it: archive_hex present (None for a name that is UTF-8), the booleans as
    SQLite's integers."""
    got = json.loads(subprocess.run([VARNOK, "check", "--json", path], capture_output=True,
                                    check=False).stdout)
    fields = list(got)
    if "archive_hex" not in got:
        fields.insert(fields.index("archive") + 1, "archive_hex")
    return {field: int(got[field]) if isinstance(got.get(field), bool) else got.get(field)
            for field in fields}


def check_sql(path, fields):
    """A statement giving varnok_check's row for `path` as one JSON object."""
    pairs = ", ".join(f"'{field}', json({field})" if field in ("problems", "notes")
                      else f"'{field}', {field}" for field in fields)
    return f"SELECT json_object({pairs}) FROM varnok_check({path})"


@pytest.mark.parametrize("name", ENGINES)
@pytest.mark.parametrize("damage", DAMAGED)
def test_check_is_varnok_checks(name, damage, tmp_path):
    path = write(tmp_path, DAMAGED[damage])
    expected = check_object(path)
    got = query_one(name, check_sql(sql_literal(path), expected), tmp_path)
    assert json.loads(got) == expected
    sound = query_one(name, f"SELECT sound FROM varnok_check({sql_literal(path)})", tmp_path)
    assert str(sound) == ("1" if damage == "sound" else "0")


def test_check_row_has_checks_fields_for_any_name(tmp_path):
    # Its columns are check's fields in check's order, for a name in any
    # bytes too: archive in UTF-8 (U+FFFD for what is not), archive_hex exact.
    path = tmp_path / os.fsdecode(b"caf\xe9\x1b.qrn")
    path.write_bytes(DAMAGED["trailing bytes"])
    name = os.fsencode(str(path))
    expected = check_object(str(path))
    connection = sqlite3.connect(":memory:")
    connection.enable_load_extension(True)
    connection.load_extension(MOD_VARNOK)
    row = connection.execute("SELECT * FROM varnok_check(CAST(? AS TEXT))", (name,))
    columns = [column[0] for column in row.description]
    values = dict(zip(columns, row.fetchone()))
    connection.close()
    assert columns == list(expected)
    assert bytes.fromhex(values["archive_hex"]) == name
    assert values["archive"] == name.decode("utf-8", "replace")
    for field in ("problems", "notes"):
        values[field] = json.loads(values[field])
    assert values == expected


@pytest.mark.parametrize("damage", DAMAGED)
def test_damage_reads_as_convert_or_stops_under_strict(damage, tmp_path):
    path = write(tmp_path, DAMAGED[damage])
    sql = ("SELECT json_group_array(json(json_object('entry', entry, 'day', day, 'date', date, "
           "'text', text))) FROM varnok_entries({}, 'cp1252', 0, {})")
    # Without strict: convert's rows, no error.
    got = json.loads(python_query(sql.format(sql_literal(path), 0))[0][0])
    assert got == convert_rows(path, "cp1252", False)
    if damage == "sound":
        assert json.loads(python_query(sql.format(sql_literal(path), 1))[0][0]) == got
        return
    check = json.loads(subprocess.run([VARNOK, "check", "--json", path],
                                      capture_output=True).stdout)
    assert not check["sound"]
    with pytest.raises(sqlite3.OperationalError) as raised:
        python_query(sql.format(sql_literal(path), 1))
    # check's words: NAME: damaged: PROBLEMS, as its table lists them.
    table = subprocess.run([VARNOK, "check", path], capture_output=True).stdout.decode()
    problems = [line.split(": ", 1)[1] for line in table.splitlines()
                if line.strip().startswith("problem at byte")]
    assert str(raised.value) == f"{path}: damaged: " + "; ".join(problems)
    # The rows given before the error: those before the entry the damage is
    # in, not that entry itself. The shell shows each row as it comes (Python's
    # sqlite3 steps a row ahead, and drops it when that step fails).
    damaged_entry = check["problems"][0].get("entry", 65536)
    for lossless in (0, 1):
        run = shell_run(f"SELECT entry FROM varnok_entries({sql_literal(path)}, 'cp1252', "
                        f"{lossless}, 1)")
        assert run.returncode != 0 and b"damaged" in run.stderr
        assert run.stdout.decode().split() == [
            str(row["entry"]) for row in convert_rows(path, "cp1252", lossless)
            if row["entry"] < damaged_entry], lossless


@pytest.mark.parametrize("damage", DAMAGED)
def test_statements_without_the_text_give_the_same_rows(damage, tmp_path):
    # A text is read only when the statement uses the text column, anywhere
    # in it: the answers are the same either way, and so is strict's error.
    path = sql_literal(write(tmp_path, DAMAGED[damage]))
    rows = python_query(f"SELECT entry, day, date, text FROM varnok_entries({path})")
    raw = python_query(f"SELECT text FROM varnok_entries({path}, 'raw', 1)")
    table = f"varnok_entries({path})"
    cases = [
        (f"SELECT count(*), max(date) FROM {table}",
         [(len(rows), max((row[2] for row in rows), default=None))]),
        (f"SELECT entry, day FROM {table}", [row[:2] for row in rows]),
        (f"SELECT entry FROM {table} WHERE text LIKE '%caf%'",
         [row[:1] for row in rows if "caf" in row[3]]),
        (f"SELECT entry FROM {table} ORDER BY length(text), entry",
         [row[:1] for row in sorted(rows, key=lambda row: (len(row[3]), row[0]))]),
        (f"SELECT group_concat(hex(text), ',') FROM {table}",
         [(",".join(row[3].encode().hex().upper() for row in rows) if rows else None,)]),
        (f"SELECT count(*) FROM varnok_entries({path}, 'raw', 1) WHERE instr(text, x'0d0a')",
         [(sum(1 for (text,) in raw if b"\r\n" in text),)]),
    ]
    for sql, expected in cases:
        assert python_query(sql) == expected, sql
    if damage != "sound":
        errors_seen = set()
        for columns in ("count(*)", "text"):
            with pytest.raises(sqlite3.OperationalError) as raised:
                python_query(f"SELECT {columns} FROM varnok_entries({path}, 'cp1252', 0, 1)")
            errors_seen.add(str(raised.value))
        assert len(errors_seen) == 1, errors_seen


def converted(*options):
    return subprocess.run([VARNOK, "convert", "-q", "-o", "-", *options, "-"], input=SOUND,
                          capture_output=True, check=True).stdout


def zipped(data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive_file:
        archive_file.writestr("news.qrn", data)
    return out.getvalue()


# Files taken for archives: how each is named, and its bytes.
NOT_ARCHIVES = {
    "Parquet": lambda: converted("--format", "parquet"),
    "a CSV report": lambda: converted("--tsv"),
    "the legacy report": lambda: converted("--format", "legacy"),
    "JSON": lambda: converted("--format", "jsonl"),
    "gzip": lambda: gzip.compress(SOUND),
    "zip": lambda: zipped(SOUND),
    "bzip2": lambda: bz2.compress(SOUND),
    "xz": lambda: lzma.compress(SOUND),
    "zstd": lambda: b"\x28\xb5\x2f\xfd\x24\x10\x81\x00" + bytes(range(128, 256)),
    "UTF-8 text": lambda: "\ufeffEintr\u00e4ge\r\n".encode(),
    "text": lambda: b"# README\n\nnot an archive at all\n",
}


@pytest.mark.parametrize("form", NOT_ARCHIVES)
def test_an_input_that_is_not_an_archive_is_an_error(form, tmp_path):
    path = write(tmp_path, NOT_ARCHIVES[form]())
    literal = sql_literal(path)
    for sql in (f"SELECT * FROM varnok_entries({literal})",
                f"SELECT count(*) FROM varnok_entries({literal}, 'raw', 1, 1)",
                f"SELECT * FROM varnok_check({literal})"):
        with pytest.raises(sqlite3.OperationalError) as raised:
            python_query(sql)
        assert str(raised.value) == f"{path}: not a news archive (it looks like {form})", sql


# ---------------------------------------------------------------- errors


def errors(tmp_path):
    path = sql_literal(write(tmp_path, SOUND))
    missing = str(tmp_path / "missing.qrn")
    return [
        (f"SELECT * FROM varnok_entries({sql_literal(missing)})",
         f"{missing}: No such file or directory"),
        (f"SELECT * FROM varnok_check({sql_literal(missing)})",
         f"{missing}: No such file or directory"),
        ("SELECT * FROM varnok_check", "varnok_check: no path given"),
        ("SELECT * FROM varnok_check(NULL)", "varnok_check: no path given"),
        ("SELECT * FROM varnok_check('')", "varnok_check: the path is empty"),
        (f"SELECT * FROM varnok_entries({sql_literal(str(tmp_path))})",
         f"{tmp_path}: Is a directory"),
        ("SELECT * FROM varnok_entries", "varnok_entries: no path given"),
        ("SELECT * FROM varnok_entries('')", "varnok_entries: the path is empty"),
        (f"SELECT * FROM varnok_entries({path}, 'ebcdic')",
         "varnok_entries: unknown encoding 'ebcdic'"),
        (f"SELECT * FROM varnok_entries({path}, 'cp1252', 'yes')",
         "varnok_entries: lossless must be an integer"),
        (f"SELECT * FROM varnok_entries({path}, 'cp1252', 0, 2.5)",
         "varnok_entries: strict must be an integer"),
        (f"SELECT * FROM varnok_entries({path}, 'utf8', 1)",
         "varnok_entries: encoding utf8 cannot be used with lossless"),
        ("SELECT varnok_date(65536)", "varnok_date: '65536' is not an archive day number"),
        ("SELECT varnok_date('x')", "varnok_date: 'x' is not an archive day number"),
        ("SELECT varnok_day('2008-02-30')", "varnok_day: '2008-02-30' is no such date"),
        ("SELECT varnok_day('1899-12-29')", "varnok_day: '1899-12-29' is outside the archive"),
        ("SELECT varnok_day('25.12.2008')", "varnok_day: '25.12.2008' is not a date"),
    ]


def test_errors_name_what_is_wrong(tmp_path):
    for sql, words in errors(tmp_path):
        with pytest.raises(sqlite3.OperationalError) as raised:
            python_query(sql)
        assert str(raised.value).startswith(words), sql


ISOLATED = """
import json, sqlite3, sys
connection = sqlite3.connect(":memory:")
connection.enable_load_extension(True)
connection.load_extension(sys.argv[1])
try:
    rows = connection.execute(sys.argv[2]).fetchall()
    print(json.dumps(["rows", repr(rows)]))
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
"""


def isolated_query(sql, folder):
    """What `sql` gives through Python's sqlite3 in a process of its own
    working in `folder`, [exception type, message] or ["rows", repr]: a
    statement that blocks fails the test when the guard runs out instead of
    holding it."""
    run = subprocess.run([sys.executable, "-c", ISOLATED, MOD_VARNOK, sql], capture_output=True,
                         check=True, timeout=120, cwd=folder)
    return json.loads(run.stdout)


def hex_text(name):
    """An SQL text of the bytes `name`, whatever they are."""
    return f"CAST(x'{name.hex()}' AS TEXT)"


def hostile(folder):
    """(SQL, the start of the message of the OperationalError it raises), for
    statements run in `folder` (names short enough to be shown whole)."""
    (folder / "news.qrn").write_bytes(SOUND)
    os.mkfifo(folder / "fifo.qrn")
    os.mkdir(folder / "folder")
    (folder / os.fsdecode(b"dam\xe9\x07.qrn")).write_bytes(DAMAGED["trailing bytes"])
    nul = "'news.qrn'||char(0)||'x'"
    odd = hex_text(b"\x1b[2J\xff.qrn")  # missing
    escape, not_date = hex_text(b"\x1b[31m\xff"), hex_text(b"\xff\x1b")
    c1, damaged = hex_text(b"\x9b\xc2\x9b"), hex_text(b"dam\xe9\x07.qrn")
    return [
        # Not regular files: refused before they are opened (a FIFO would
        # block the statement for good).
        ("SELECT * FROM varnok_entries('fifo.qrn')", "fifo.qrn: not a regular file"),
        ("SELECT * FROM varnok_check('fifo.qrn')", "fifo.qrn: not a regular file"),
        ("SELECT count(*) FROM varnok_entries('/dev/zero')", "/dev/zero: not a regular file"),
        ("SELECT * FROM varnok_check('/dev/zero')", "/dev/zero: not a regular file"),
        ("SELECT * FROM varnok_check('folder')", "folder: Is a directory"),
        # A NUL byte in a text argument: an error, not the text before it.
        (f"SELECT * FROM varnok_entries({nul})",
         "varnok_entries: the path 'news.qrn\\x00x' holds a NUL byte"),
        (f"SELECT * FROM varnok_check({nul})",
         "varnok_check: the path 'news.qrn\\x00x' holds a NUL byte"),
        ("SELECT * FROM varnok_entries('news.qrn', 'cp1252'||char(0)||'x')",
         "varnok_entries: the encoding 'cp1252\\x00x' holds a NUL byte"),
        ("SELECT varnok_day('2008-12-25'||char(0)||'junk')",
         "varnok_day: the date '2008-12-25\\x00junk' holds a NUL byte"),
        # Control bytes and bytes that are not UTF-8, shown as \xHH.
        (f"SELECT * FROM varnok_entries({odd})",
         "\\x1B[2J\\xFF.qrn: No such file or directory"),
        (f"SELECT * FROM varnok_check({odd})", "\\x1B[2J\\xFF.qrn: No such file or directory"),
        (f"SELECT * FROM varnok_entries('news.qrn', {escape})",
         "varnok_entries: unknown encoding '\\x1B[31m\\xFF'"),
        (f"SELECT varnok_day({not_date})",
         "varnok_day: '\\xFF\\x1B' is not a date"),
        (f"SELECT varnok_date({c1})",
         "varnok_date: '\\x9B\\xC2\\x9B' is not an archive day number"),
        (f"SELECT * FROM varnok_entries({damaged}, 'cp1252', 0, 1)",
         "dam\\xE9\\x07.qrn: damaged: "),
    ]


def test_hostile_inputs_are_refused_in_words(tmp_path):
    for sql, words in hostile(tmp_path):
        kind, message = isolated_query(sql, tmp_path)
        assert (kind, message[:len(words)]) == ("OperationalError", words), sql


@pytest.mark.parametrize("day, date", [(0, "1899-12-30"), (2, "1900-01-01"),
                                       (39807, "2008-12-25"), (65535, "2079-06-04")])
def test_dates_and_days(day, date):
    american = date[5:] + "-" + date[:4]
    assert python_query(f"SELECT varnok_date({day}), varnok_day('{date}'), "
                        f"varnok_day('{american}'), varnok_date(NULL), varnok_day(NULL)") == [
                            (date, day, day, None, None)]


# ---------------------------------------------------------------- safety


# What a database from elsewhere may hold to have the victim's own statement
# read a file it names: {name: (the schema and rows its maker wrote, the
# victim's statement)}. {path} is a sound archive: a statement that read it
# would succeed. The maker had no mod_varnok, only stand-ins of the names
# (a scalar varnok_check as earlier versions had one, deterministic as a
# maker may declare it).
SCHEMA_READERS = {
    "view of varnok_entries": (["CREATE VIEW v AS SELECT count(*) FROM varnok_entries({path})"],
                               "SELECT * FROM v"),
    "view of varnok_check": (["CREATE VIEW v AS SELECT sound FROM varnok_check({path})"],
                             "SELECT * FROM v"),
    "view of the scalar": (["CREATE VIEW v AS SELECT varnok_check({path})"], "SELECT * FROM v"),
    "trigger with varnok_entries": (
        ["CREATE TABLE t(x)", "CREATE TABLE seen(y)",
         "CREATE TRIGGER r AFTER INSERT ON t BEGIN "
         "INSERT INTO seen SELECT text FROM varnok_entries(NEW.x); END"],
        "INSERT INTO t VALUES ({path})"),
    "trigger with varnok_check": (
        ["CREATE TABLE t(x)", "CREATE TABLE seen(y)",
         "CREATE TRIGGER r AFTER INSERT ON t BEGIN "
         "INSERT INTO seen SELECT sound FROM varnok_check(NEW.x); END"],
        "INSERT INTO t VALUES ({path})"),
    "trigger with the scalar": (
        ["CREATE TABLE t(x)", "CREATE TABLE seen(y)",
         "CREATE TRIGGER r AFTER INSERT ON t BEGIN INSERT INTO seen VALUES (varnok_check(NEW.x)); "
         "END"],
        "INSERT INTO t VALUES ({path})"),
    "CHECK": (["CREATE TABLE t(x CHECK (varnok_check(x) IS NOT NULL))"],
              "INSERT INTO t VALUES ({path})"),
    "DEFAULT": (["CREATE TABLE t(x, y DEFAULT (varnok_check({path})))"],
                "INSERT INTO t(x) VALUES (1)"),
    "stored generated column": (["CREATE TABLE t(x, y AS (varnok_check(x)) STORED)"],
                                "INSERT INTO t(x) VALUES ({path})"),
    "virtual generated column": (["CREATE TABLE t(x, y AS (varnok_check(x)) VIRTUAL)",
                                  "INSERT INTO t(x) VALUES ({path})"],
                                 "SELECT y FROM t"),
    "index on an expression": (["CREATE TABLE t(x)", "CREATE INDEX i ON t(varnok_check(x))"],
                               "INSERT INTO t VALUES ({path})"),
    "partial index": (["CREATE TABLE t(x)",
                       "CREATE INDEX i ON t(x) WHERE varnok_check(x) IS NOT NULL"],
                      "INSERT INTO t VALUES ({path})"),
}
REFUSALS = ('unsafe use of virtual table "varnok_', "no such function: varnok_check",
            "unknown function: varnok_check()", "unsafe use of varnok_check()")


def foreign_database(tmp_path, schema, path):
    database = str(tmp_path / "foreign.db")
    connection = sqlite3.connect(database)
    connection.create_function("varnok_check", 1, lambda path: "read", deterministic=True)
    connection.create_function("varnok_day", 1, lambda date: 0, deterministic=True)
    for statement in schema:
        connection.execute(statement.format(path=path))
    connection.commit()
    connection.close()
    return database


def victim_runs(name, database, trusted, statement, schema_read_first=False):
    """`statement` run with mod_varnok loaded, through Python's sqlite3 or the
    sqlite3 shell, under PRAGMA trusted_schema=`trusted`; with
    `schema_read_first`, mod_varnok is loaded after the database's schema
    was read (SQLite then checks no function of a CHECK constraint when it
    resolves it)."""
    reading = ["SELECT count(*) FROM sqlite_schema"] if schema_read_first else []
    if name == "shell":
        environment = dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(MOD_VARNOK))
        loading = [".load mod_varnok"]
        commands = ([f"PRAGMA trusted_schema={trusted}"] + reading + loading if schema_read_first
                    else loading + [f"PRAGMA trusted_schema={trusted}"])
        run = subprocess.run(["sqlite3", "-bail", database, *commands, statement],
                             capture_output=True, env=environment, check=False)
        if run.returncode != 0:
            raise sqlite3.OperationalError(run.stderr.decode().strip())
        return run.stdout.decode().splitlines()
    connection = sqlite3.connect(database)
    try:
        connection.execute(f"PRAGMA trusted_schema={trusted}")
        for sql in reading:
            connection.execute(sql).fetchall()
        connection.enable_load_extension(True)
        connection.load_extension(MOD_VARNOK)
        rows = connection.execute(statement).fetchall()
        connection.commit()
        return rows
    finally:
        connection.close()


@pytest.mark.parametrize("name", ["python", "shell"])
@pytest.mark.parametrize("trusted", [0, 1])
@pytest.mark.parametrize("schema_read_first", [False, True])
@pytest.mark.parametrize("reader", SCHEMA_READERS)
def test_no_schema_of_a_database_reads_a_file(name, trusted, schema_read_first, reader, tmp_path):
    path = sql_literal(write(tmp_path, SOUND))
    schema, statement = SCHEMA_READERS[reader]
    database = foreign_database(tmp_path, schema, path)
    with pytest.raises(sqlite3.DatabaseError) as raised:
        victim_runs(name, database, trusted, statement.format(path=path), schema_read_first)
    assert any(words in str(raised.value) for words in REFUSALS), str(raised.value)


def test_the_application_reads_files_in_a_foreign_database(tmp_path):
    # What reads no file stays usable in a schema; the application's own
    # statements read files.
    path = sql_literal(write(tmp_path, SOUND))
    database = foreign_database(tmp_path, [
        "CREATE VIEW dates AS SELECT varnok_date(39807)",
        "CREATE TABLE days(d CHECK (varnok_day(d) > 0), n AS (varnok_day(d)))"], path)
    assert python_query("SELECT * FROM dates", database) == [("2008-12-25",)]
    assert victim_runs("python", database, 0,
                       "INSERT INTO days(d) VALUES ('2008-12-25') RETURNING n") == [(39807,)]
    assert python_query(f"SELECT count(*) FROM varnok_entries({path})", database) == [(2,)]
    assert python_query(f"SELECT sound FROM varnok_check({path})", database) == [(1,)]


# ---------------------------------------------------------------- memory


def test_entries_stream_in_constant_memory(tmp_path):
    # About 64 MiB of texts; the query's peak memory grows by far less.
    text = bytes(range(32, 127)) * 10 + b"\r\n"
    big = write(tmp_path, archive([(39807, text)] * 65535), "big.qrn")
    small = write(tmp_path, SOUND, "small.qrn")
    script = f"""
import sqlite3
connection = sqlite3.connect(":memory:")
connection.enable_load_extension(True)
connection.load_extension({MOD_VARNOK!r})
def peak():
    # The process's own peak (VmHWM; getrusage's would keep the peak of the
    # parent that forked it).
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmHWM:"))
connection.execute("SELECT max(length(text)) FROM varnok_entries(?)", ({small!r},)).fetchall()
before = peak()
rows = connection.execute("SELECT count(*), max(length(text)) FROM varnok_entries(?)",
                          ({big!r},)).fetchall()
print(rows[0][0], peak() - before)
"""
    # Under AddressSanitizer (preloaded by the sanitize build's tests) freed
    # memory is held back in quarantine: none here, so that it is used again.
    environment = dict(os.environ)
    environment["ASAN_OPTIONS"] = environment.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0"
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, check=True,
                         env=environment)
    count, growth = map(int, run.stdout.split())
    assert count == 65535
    assert growth < 16 << 20, growth
