#!/usr/bin/env python3
"""varnok convert --format parquet read by real readers: DuckDB (its Node.js
package @duckdb/node-api) and hyparquet, through parquet_readers.mjs, each row
held against what --format jsonl writes for the same archives and options.

    parquet_readers_test.py VARNOK [NODE_MODULES]

NODE_MODULES defaults to ${XDG_CACHE_HOME:-$HOME/.cache}/varnok-npm/node_modules,
where scripts/install-deps puts the packages. Without node or the packages the
test is skipped (exit code 77) and says which is missing.

Random archives (a fixed seed per case) in every encoding, with and without
--lossless, one archive or several, zstd or none: DuckDB's and hyparquet's rows
are JSON Lines' rows (dates as DATE, texts byte for byte, integers as
integers); parquet_metadata has statistics on every chunk (null count 0, the
dates' smallest and largest); WHERE date >= D gives the entries dated D or
later.
"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

VARNOK = os.path.abspath(sys.argv[1])
CACHE = os.environ.get('XDG_CACHE_HOME') or os.path.join(os.path.expanduser('~'), '.cache')
MODULES = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(
    CACHE, 'varnok-npm', 'node_modules')
READERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'parquet_readers.mjs')
PACKAGES = ('@duckdb/node-api', 'hyparquet', 'hyparquet-compressors')

TYPES = {'entry': 'INTEGER', 'day': 'INTEGER', 'date': 'DATE', 'text': 'VARCHAR',
         'archive': 'VARCHAR', 'reserved': 'INTEGER'}


def archive(rng):
    """A random archive: texts with CR LF pairs, lone CRs and LFs, NUL bytes,
    bytes from 0x80 and UTF-8, empty ones and some long ones."""
    pieces = [b'\r\n', b'\r', b'\n', b'\0', b'"', b'\\', b'\xc3\xa9', b'\x82', b'\xff',
              b'\xe2\x82\xac', b'a', b'Z', b' ', b'\x7f']
    entries = []
    for _ in range(rng.randrange(0, 80)):
        day = rng.choice([0, 1, 2, 25569, 65535, rng.randrange(0, 65536), rng.randrange(36000, 46000)])
        length = rng.choice([0, 1, 5, 20, 40, 150])
        text = b''.join(rng.choice(pieces) for _ in range(length))[:65535]
        entries.append((day, rng.randrange(0, 65536), text))
    data = struct.pack('<H', len(entries))
    for day, reserved, text in entries:
        data += struct.pack('<HHH', day, reserved, len(text)) + text
    return data


def run(arguments):
    return subprocess.run(arguments, capture_output=True, timeout=300)


def json_rows(data):
    """The objects of JSON Lines whose texts may hold raw bytes (--encoding
    raw), each text and archive name as its bytes."""
    rows = []
    for line in data.split(b'\n'):
        if not line:
            continue
        row = json.loads(line.decode('utf-8', 'surrogateescape'))
        rows.append({key: value.encode('utf-8', 'surrogateescape')
                     if key in ('text', 'archive') else value for key, value in row.items()})
    return rows


def expected_value(value):
    if isinstance(value, bytes):
        return {'hex': value.hex()}
    return value


class ParquetReaders(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.directory.cleanup()

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def check(self, seed, encoding, lossless, archives=1, compression='zstd'):
        rng = random.Random(seed)
        names = []
        for k in range(archives):
            names.append(self.path('news%d.qrn' % k))
            with open(names[-1], 'wb') as out:
                out.write(archive(rng))
        options = ['--encoding', encoding] + (['--lossless'] if lossless else [])
        parquet = self.path('news.parquet')
        result = run([VARNOK, 'convert', *names, '--format', 'parquet', '--compression',
                      compression, '-o', parquet, *options])
        self.assertEqual(result.returncode, 0, result.stderr)
        # JSON Lines refuses raw bytes but losslessly: those are flattened here.
        flatten = encoding == 'raw' and not lossless
        result = run([VARNOK, 'convert', *names, '--format', 'jsonl', '-o', '-', *options] +
                     (['--lossless'] if flatten else []))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = json_rows(result.stdout)
        if flatten:
            lines = [{key: value for key, value in line.items() if key != 'reserved'}
                     for line in lines if line['text']]
            for line in lines:
                line['text'] = line['text'].replace(b'\r\n', b' ')
        dates = sorted(line['date'] for line in lines)
        since = dates[len(dates) // 2] if dates else '2000-01-01'

        result = run(['node', READERS, MODULES, parquet, since])
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors='replace'))
        seen = json.loads(result.stdout)
        duckdb = seen['duckdb']
        columns = list(lines[0].keys()) if lines else duckdb['names']
        self.assertEqual(duckdb['names'], columns)
        types = [TYPES[name] for name in columns]
        if encoding == 'raw':
            types[columns.index('text')] = 'BLOB'
        self.assertEqual(duckdb['types'], types)
        expected = [[expected_value(line[name]) for name in columns] for line in lines]
        self.assertEqual(duckdb['rows'], expected)
        self.assertEqual(seen['hyparquet']['rows'], expected)
        self.assertEqual(duckdb['since'],
                         [line['entry'] for line in lines if line['date'] >= since])

        # Statistics on every chunk; the dates' bounds are the dates'.
        self.assertEqual(len(duckdb['metadata']), len(columns) if lines else 0)
        for column, group, low, high, nulls in duckdb['metadata']:
            self.assertEqual(nulls, '0', column)
            self.assertIsNotNone(low, column)
            if column == 'date':
                self.assertEqual((low, high), (dates[0], dates[-1]))

    def test_every_encoding_lossless_or_not(self):
        for seed, encoding in enumerate(('cp437', 'cp1252', 'latin1', 'raw', 'utf8')):
            for lossless in (False, True):
                if lossless and encoding == 'utf8':
                    continue  # refused: utf8 replaces bytes
                with self.subTest(encoding=encoding, lossless=lossless):
                    self.check(seed * 2 + lossless, encoding, lossless)

    def test_several_archives_and_no_compression(self):
        for seed, (encoding, lossless, compression) in enumerate(
                (('cp437', False, 'zstd'), ('cp1252', True, 'none'), ('raw', True, 'zstd'),
                 ('utf8', False, 'none'))):
            with self.subTest(encoding=encoding, lossless=lossless, compression=compression):
                self.check(100 + seed, encoding, lossless, archives=3, compression=compression)


def missing():
    if shutil.which('node') is None:
        return 'node is not installed'
    for package in PACKAGES:
        if not os.path.isdir(os.path.join(MODULES, package)):
            return '%s is not in %s (scripts/install-deps installs it)' % (package, MODULES)
    return None


if __name__ == '__main__':
    reason = missing()
    if reason:
        print('skipped: ' + reason)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
