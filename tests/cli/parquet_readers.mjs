// Reads a Parquet file with two real readers and prints what they saw as one
// JSON object, for parquet_readers_test.py to hold against JSON Lines:
//
//   node parquet_readers.mjs NODE_MODULES FILE.parquet DATE
//
//   duckdb.types      the column types of SELECT * FROM read_parquet(FILE)
//   duckdb.rows       its rows; integers as numbers, dates as yyyy-mm-dd,
//                     texts (VARCHAR or BLOB) as {"hex": their bytes}
//   duckdb.since      the entry column of ... WHERE date >= DATE (its rows' first
//                     column when there is no entry column; none without a date)
//   duckdb.metadata   parquet_metadata(FILE): column, row group, min, max,
//                     null count of each column chunk
//   hyparquet.rows    hyparquet's rows alike (hyparquet-compressors for zstd)
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, file, date] = process.argv.slice(2);
const require = createRequire(path.join(modules, 'x.js'));
const { DuckDBInstance } = require('@duckdb/node-api');
const hyparquet = await import(pathToFileURL(path.join(modules, 'hyparquet/src/node.js')).href);
const { compressors } = await import(
  pathToFileURL(path.join(modules, 'hyparquet-compressors/src/index.js')).href);

const hex = (bytes) => ({ hex: Buffer.from(bytes).toString('hex') });

function plain(value) {
  if (typeof value === 'number') return value;
  if (typeof value === 'bigint') return Number(value);
  if (typeof value === 'string') return hex(Buffer.from(value, 'utf8'));
  if (value instanceof Uint8Array) return hex(value);
  if (value instanceof Date) return value.toISOString().slice(0, 10);
  if (value && value.bytes instanceof Uint8Array) return hex(value.bytes);  // a BLOB
  if (value && 'days' in value) return value.toString();                    // a DATE
  return { unknown: String(value) };
}

const quoted = `'${file.replaceAll("'", "''")}'`;
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const all = await connection.runAndReadAll(`SELECT * FROM read_parquet(${quoted})`);
const names = all.columnNames();
const since = names.includes('date')
  ? (await connection.runAndReadAll(
    `SELECT ${names.includes('entry') ? 'entry' : names[0]} FROM read_parquet(${quoted}) ` +
    `WHERE date >= DATE '${date}'`)).getRows()
  : [];
const metadata = await connection.runAndReadAll(
  'SELECT path_in_schema, row_group_id, stats_min_value, stats_max_value, stats_null_count ' +
  `FROM parquet_metadata(${quoted}) ORDER BY row_group_id, column_id`);

const source = await hyparquet.asyncBufferFromFile(file);
const objects = await hyparquet.parquetReadObjects({ file: source, compressors, utf8: false });

console.log(JSON.stringify({
  duckdb: {
    names,
    types: all.columnTypes().map(String),
    rows: all.getRows().map((row) => row.map(plain)),
    since: since.map((row) => plain(row[0])),
    metadata: metadata.getRows().map((row) => row.map((v) => (v === null ? null : String(v)))),
  },
  hyparquet: { rows: objects.map((row) => names.map((name) => plain(row[name]))) },
}));
