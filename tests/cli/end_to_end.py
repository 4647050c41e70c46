#!/usr/bin/env python3
"""varnok and VarnokGameNews run as programs, their output read by Python's own
csv and json modules.

    end_to_end.py VARNOK VARNOKGAMENEWS

The archives are made here from Python values, independently of the C++ test
support, and hold what trips CSV and JSON writers: double quotes, commas, CR LF
pairs, lone CR and LF, and bytes above 0x7F in each code page.
"""
import csv
import io
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

VARNOK = os.path.abspath(sys.argv[1])
CONVERTER = os.path.abspath(sys.argv[2])
MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'src', 'cli',
                      'varnok.1')

TEXTS = [
    b'Server up\r\nAll good',
    b'say "hi", then go',
    b'',
    b'lone\rCR, lone\nLF, CR CR LF \r\r\n, LF CR \n\r end',
    b'"quoted at both ends"',
    b',',
    b'caf\x82 \x9c\xe1 \xb0\xdb\xfe \x80\xff',
    bytes(range(0x20, 0x7f)),
    bytes(b for b in range(0x80, 0x100)),
    b'trailing CR\r',
]
DAYS = [39083, 2, 39084, 0, 1, 65535, 36526, 61, 45000, 40000]


def archive(entries):
    data = struct.pack('<H', len(entries))
    for day, text in entries:
        data += struct.pack('<HHH', day, 0xFFFF, len(text)) + text
    return data


def iso(day):
    import datetime
    return (datetime.date(1899, 12, 30) + datetime.timedelta(days=day)).isoformat()


def flattened(text):
    return text.replace(b'\r\n', b' ')


def decode(text, encoding):
    if encoding == 'cp1252':
        # The five bytes cp1252 leaves unassigned read as the C1 controls.
        return ''.join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D) else bytes([b]).decode('cp1252')
                       for b in text)
    return text.decode(encoding)


def run(arguments, stdin=None, cwd=None):
    return subprocess.run(arguments, input=stdin, cwd=cwd, capture_output=True, timeout=120)


class Readers(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.directory.name, 'news.qrn')
        with open(self.path, 'wb') as out:
            out.write(archive(list(zip(DAYS, TEXTS))))
        self.expected = [(day, flattened(text)) for day, text in zip(DAYS, TEXTS) if text]

    def tearDown(self):
        self.directory.cleanup()

    def test_csv_module_reads_every_row_back(self):
        for encoding in ('cp437', 'cp1252', 'latin1'):
            result = run([VARNOK, 'convert', self.path, '--encoding', encoding])
            self.assertEqual(result.returncode, 0, result.stderr)
            rows = list(csv.reader(io.StringIO(result.stdout.decode('utf-8'), newline='')))
            self.assertEqual(rows[0], ['date', 'text'])
            self.assertEqual(rows[1:], [[iso(day), decode(text, encoding)]
                                        for day, text in self.expected], encoding)

    def test_json_module_reads_every_line(self):
        result = run([VARNOK, 'convert', self.path, '--format', 'jsonl'])
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode('utf-8').split('\n')
        self.assertEqual(lines[-1], '')
        objects = [json.loads(line) for line in lines[:-1]]
        numbered = [(n + 1, day, text) for n, (day, text) in enumerate(zip(DAYS, TEXTS)) if text]
        self.assertEqual(objects, [{'entry': n, 'day': day, 'date': iso(day),
                                    'text': decode(flattened(text), 'cp1252')}
                                   for n, day, text in numbered])

    def test_a_pipe_on_standard_input_converts_like_the_file(self):
        with open(self.path, 'rb') as archive_file:
            piped = run([VARNOK, 'convert', '-', '--format', 'legacy'], stdin=archive_file.read())
        from_file = run([VARNOK, 'convert', self.path, '--format', 'legacy'])
        self.assertEqual(piped.returncode, 0, piped.stderr)
        self.assertEqual(piped.stdout, from_file.stdout)
        self.assertTrue(piped.stdout.startswith(b'Date,Game News Entry\r\n'))

    def test_python_written_csv_builds_and_converts_back(self):
        rows = [['1899-12-30', 'caf\u00e9 \u2591 "quoted", comma'], ['2079-06-04', ''],
                ['2000-02-29', 'lone\rCR and\nLF'], ['1900-01-01', '\u00e6\u00e5 \u03c0']]
        written = io.StringIO(newline='')
        writer = csv.writer(written, lineterminator='\r\n')
        writer.writerow(['date', 'text'])
        writer.writerows(rows)
        archive_path = os.path.join(self.directory.name, 'built.qrn')
        # Box drawing and Greek: cp437 holds them, the default cp1252 does not.
        built = run([VARNOK, 'build', '-o', archive_path, '--encoding', 'cp437'],
                    stdin=written.getvalue().encode('utf-8'))
        self.assertEqual(built.returncode, 0, built.stderr)
        converted = run([VARNOK, 'convert', archive_path, '--encoding', 'cp437'])
        back = list(csv.reader(io.StringIO(converted.stdout.decode('utf-8'), newline='')))
        self.assertEqual(back, [['date', 'text']] + [row for row in rows if row[1]])

    def test_no_archive_named_reads_standard_input_unless_it_is_a_terminal(self):
        with open(self.path, 'rb') as archive_file:
            data = archive_file.read()
        for command in (['convert', '--format', 'jsonl'], ['check', '--json']):
            piped = run([VARNOK] + command, stdin=data)
            named = run([VARNOK] + command + ['-'], stdin=data)
            self.assertEqual(piped.returncode, 0, piped.stderr)
            self.assertEqual(piped.stdout, named.stdout, command)
            primary, secondary = pty.openpty()
            try:
                on_terminal = subprocess.run([VARNOK] + command, stdin=secondary,
                                             capture_output=True, timeout=120)
            finally:
                os.close(primary)
                os.close(secondary)
            self.assertEqual(on_terminal.returncode, 2, command)
            self.assertEqual(on_terminal.stdout, b'')
            self.assertEqual(on_terminal.stderr.decode().splitlines()[0],
                             'varnok: no ARCHIVE named, and standard input is a terminal '
                             '(name - to read it)')

    def test_several_archives_are_one_csv_stream(self):
        second = os.path.join(self.directory.name, 'second "one".qrn')
        with open(second, 'wb') as out:
            out.write(archive([(40000, b'x,\r\ny'), (40001, b'')]))
        result = run([VARNOK, 'convert', self.path, second])
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = list(csv.reader(io.StringIO(result.stdout.decode('utf-8'), newline='')))
        self.assertEqual(rows[0], ['archive', 'date', 'text'])
        self.assertEqual(rows[1:], [[self.path, iso(day), decode(flattened(text), 'cp1252')]
                                    for day, text in self.expected] +
                         [[second, iso(40000), 'x, y']])

    def test_parquet_is_the_same_file_to_a_name_a_directory_or_standard_output(self):
        named = os.path.join(self.directory.name, 'named.parquet')
        self.assertEqual(run([VARNOK, 'convert', self.path, '--format', 'parquet', '-o', named]).returncode, 0)
        piped = run([VARNOK, 'convert', self.path, '--format', 'parquet', '-o', '-'])
        self.assertEqual(piped.returncode, 0)
        directory = os.path.join(self.directory.name, 'out')
        self.assertEqual(run([VARNOK, 'convert', self.path, '--format', 'parquet', '--out-dir',
                              directory]).returncode, 0)
        with open(named, 'rb') as data:
            written = data.read()
        with open(os.path.join(directory, 'news.parquet'), 'rb') as data:
            self.assertEqual(data.read(), written)
        self.assertEqual(piped.stdout, written)
        self.assertTrue(written.startswith(b'PAR1') and written.endswith(b'PAR1'))
        # --compression none keeps the texts' bytes readable in the file.
        plain = run([VARNOK, 'convert', self.path, '--format', 'parquet', '--compression', 'none',
                     '-o', '-']).stdout
        self.assertIn(b'Server up All good', plain)
        self.assertNotIn(b'Server up All good', written)

    def test_csv_module_reads_minimal_quotes_and_other_delimiters(self):
        for options, dialect in (([], {}), (['--delimiter', ';'], {'delimiter': ';'}),
                                 (['--delimiter', '\t', '--line-end', 'lf'], {'delimiter': '\t'})):
            result = run([VARNOK, 'convert', self.path, '--quote', 'minimal'] + options)
            self.assertEqual(result.returncode, 0, result.stderr)
            rows = list(csv.reader(io.StringIO(result.stdout.decode('utf-8'), newline=''),
                                   **dialect))
            self.assertEqual(rows[0], ['date', 'text'])
            self.assertEqual(rows[1:], [[iso(day), decode(text, 'cp1252')]
                                        for day, text in self.expected], options)
            # Only the fields that need it are quoted.
            self.assertIn(b'\n' + iso(self.expected[0][0]).encode() +
                          (dialect.get('delimiter', ',') + 'Server up').encode(), result.stdout)

    def test_every_accepted_delimiter_is_read_back_by_the_csv_module(self):
        # Every column, the archive's name holding the delimiter too; the
        # texts hold every printable ASCII character.
        named = os.path.join(self.directory.name, 'a b;c|d#e!f_g~h=i\'j\\k.qrn')
        with open(named, 'wb') as out:
            out.write(archive(list(zip(DAYS, TEXTS))))
        columns = ['--columns', 'archive,entry,day,date,text']
        numbered = [(n + 1, day, text) for n, (day, text) in enumerate(zip(DAYS, TEXTS)) if text]
        expected = [['archive', 'entry', 'day', 'date', 'text']] + [
            [named, str(n), str(day), iso(day), decode(flattened(text), 'cp1252')]
            for n, day, text in numbered]
        for given, delimiter in ((',', ','), (';', ';'), ('|', '|'), ('\t', '\t'),
                                 ('\\t', '\t'), (' ', ' '), ('#', '#'), ('!', '!'),
                                 ('/', '/'), ('\\', '\\'), ('_', '_'), ('~', '~'),
                                 ("'", "'"), ('=', '='), ('\x1f', '\x1f')):
            for quote in ('all', 'minimal'):
                with self.subTest(delimiter=given, quote=quote):
                    result = run([VARNOK, 'convert', named, '--delimiter', given, '--quote',
                                  quote] + columns)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    rows = list(csv.reader(io.StringIO(result.stdout.decode('utf-8'), newline=''),
                                           delimiter=delimiter))
                    self.assertEqual(rows, expected)

    def test_a_delimiter_that_a_header_date_or_number_can_hold_is_a_usage_error(self):
        for delimiter in ('a', 'Z', '0', '9', '-', ':', '.', '+', '"', '\r', '\n', '\xe9', 'tt',
                          '\\n'):
            # build refuses what convert refuses: a date or a header would be
            # split where the delimiter stands in it.
            for command in ([VARNOK, 'convert', self.path],
                            [VARNOK, 'build', '-', '-o', os.path.join(self.directory.name, 'x.qrn')]):
                with self.subTest(delimiter=delimiter, command=command[1]):
                    result = run(command + ['--delimiter', delimiter], stdin=b'date-text\n')
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stdout, b'')
                    self.assertTrue(result.stderr.startswith(b'varnok: --delimiter: '),
                                    result.stderr)

    def test_tsv_escapes_what_would_break_a_line_or_a_field(self):
        result = run([VARNOK, 'convert', self.path, '--tsv', '--bom'])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b'\xef\xbb\xbfdate\ttext\n'))
        lines = result.stdout[3:].decode('utf-8').split('\n')
        self.assertEqual(lines[-1], '')
        escapes = {'t': '\t', 'n': '\n', 'r': '\r', '\\': '\\'}
        unescaped = [[re.sub(r'\\(.)', lambda m: escapes[m.group(1)], field)
                      for field in line.split('\t')] for line in lines[1:-1]]
        self.assertEqual(unescaped, [[iso(day), decode(text, 'cp1252')]
                                     for day, text in self.expected])
        for line in lines[1:-1]:
            self.assertNotIn('\r', line)
            self.assertEqual(line.count('\t'), 1)

    def test_python_written_json_lines_build_the_archive_exactly(self):
        # Every entry with its text unflattened and its reserved field, as
        # Python's json writes them (with and without \\u escapes), gives the
        # archive back byte for byte.
        entries = list(zip(DAYS, TEXTS))
        for encoding in ('cp437', 'cp1252', 'latin1'):
            for ascii_only in (True, False):
                lines = ''.join(json.dumps({'entry': n + 1, 'day': day, 'date': iso(day),
                                            'text': decode(text, encoding), 'reserved': 0xFFFF},
                                           ensure_ascii=ascii_only) + '\n'
                                for n, (day, text) in enumerate(entries)).encode('utf-8')
                for arguments in (['--format', 'jsonl', '-o', '-'], ['-o', '-', 'news.jsonl']):
                    with open(os.path.join(self.directory.name, 'news.jsonl'), 'wb') as out:
                        out.write(lines)
                    built = run([VARNOK, 'build', '--encoding', encoding] + arguments,
                                stdin=lines, cwd=self.directory.name)
                    self.assertEqual(built.returncode, 0, built.stderr)
                    self.assertEqual(built.stdout, archive(entries), (encoding, arguments))

    def test_lossless_json_lines_piped_into_build_give_the_archive_back(self):
        # convert --lossless | build, through a pipe between the two programs.
        every_byte = bytes(range(256))
        data = archive([(39083, b'Server up\r\nAll good'), (2, b''), (65535, every_byte),
                        (0, b'lone\rCR \r\r\n "q" \\ \x00 end\r')])
        with open(self.path, 'wb') as out:
            out.write(data)
        # The columns that build reads are enough.
        for encoding, columns in (('raw', []), ('latin1', []), ('cp437', []), ('cp1252', []),
                                  ('cp1252', ['--columns', 'text,day']),
                                  ('cp437', ['--columns', 'date,text'])):
            convert = subprocess.Popen([VARNOK, 'convert', '--format', 'jsonl', '--lossless',
                                        '--encoding', encoding, self.path] + columns,
                                       stdout=subprocess.PIPE)
            built = subprocess.run([VARNOK, 'build', '--format', 'jsonl', '--encoding', encoding,
                                    '-o', '-'], stdin=convert.stdout, capture_output=True,
                                   timeout=120)
            convert.stdout.close()
            self.assertEqual(convert.wait(timeout=120), 0, encoding)
            self.assertEqual(built.returncode, 0, built.stderr)
            self.assertEqual(built.stdout, data, encoding)

    def test_every_form_convert_writes_builds_the_archive_date_text_builds(self):
        # convert A B [options] | build [options], as a new user pipes them,
        # against the archive that today's date,text CSV of A and B builds;
        # a text a""b stays a""b through the legacy report.
        second = os.path.join(self.directory.name, 'second.qrn')
        with open(second, 'wb') as out:
            out.write(archive([(39083, b'a""b'), (2, b'x\ty\\n')]))
        both = [self.path, second]
        reference = run([VARNOK, 'convert', '--encoding', 'cp437'] + both)
        expected = run([VARNOK, 'build', '--encoding', 'cp437', '-o', '-'], stdin=reference.stdout)
        self.assertEqual(expected.returncode, 0, expected.stderr)
        forms = [([], []), (['--tsv'], ['--tsv']), (['--delimiter', ';'], ['--delimiter', ';']),
                 (['--delimiter', '\\t'], ['--delimiter', '\\t']),
                 (['--columns', 'text,date'], []), (['--no-header'], ['--no-header', '--columns', 'archive,date,text']),
                 (['--no-header', '--columns', 'day,text'],
                  ['--no-header', '--columns', 'day,text']),
                 (['--quote', 'minimal', '--line-end', 'lf', '--bom'], []),
                 (['--format', 'jsonl'], ['--format', 'jsonl'])]
        for convert_options, build_options in forms:
            converted = run([VARNOK, 'convert', '--encoding', 'cp437'] + convert_options + both)
            self.assertEqual(converted.returncode, 0, converted.stderr)
            for data in (converted.stdout, converted.stdout.rstrip(b'\r\n')):
                built = run([VARNOK, 'build', '--encoding', 'cp437', '-o', '-'] + build_options,
                            stdin=data)
                self.assertEqual(built.returncode, 0, (convert_options, built.stderr))
                self.assertEqual(built.stdout, expected.stdout, convert_options)
        legacy = run([VARNOK, 'convert', '--format', 'legacy', second])
        built = run([VARNOK, 'build', '--encoding', 'raw', '-o', '-'], stdin=legacy.stdout)
        self.assertEqual(built.returncode, 0, built.stderr)
        self.assertIn(b'a""b', built.stdout)
        # Dates as pandas and DuckDB write them; any other time is refused.
        for date, code in (('2007-01-01T00:00:00.000', 0), ('2007-01-01 00:00:00', 0),
                           ('2007-01-01T00:00:00Z', 0), ('2007-01-01T00:00:01', 1)):
            line = json.dumps({'date': date, 'text': 'a'}) + '\n'
            built = run([VARNOK, 'build', '--format', 'jsonl', '-o', '-'], stdin=line.encode())
            self.assertEqual(built.returncode, code, (date, built.stderr))

    def test_check_json_is_one_object_per_archive(self):
        cut_path = os.path.join(self.directory.name, 'cut.qrn')
        with open(self.path, 'rb') as whole, open(cut_path, 'wb') as cut:
            cut.write(whole.read()[:40])
        result = run([VARNOK, 'check', '--json', self.path, cut_path])
        self.assertEqual(result.returncode, 1)
        sound, damaged = [json.loads(line) for line in result.stdout.decode().splitlines()]
        self.assertTrue(sound['sound'])
        self.assertEqual((sound['declared'], sound['present'], sound['with_text']), (10, 10, 9))
        self.assertFalse(damaged['sound'])
        self.assertEqual(damaged['problems'][0]['problem'], 'text_cut_short')

    def test_check_of_a_pipe_finds_what_it_finds_in_the_file(self):
        # Texts longer than check's buffer: the file is read by offset past
        # them, the pipe read through them; the findings must agree.
        long_texts = archive([(36000 + k, bytes([65 + k]) * (60000 + k)) for k in range(5)])
        header_end = 2 + 3 * 6 + 60000 + 60001 + 60002 + 4
        for data in (long_texts, long_texts + b'xyz', long_texts[:-1], long_texts[:header_end],
                     long_texts[:2 + 6 + 60000]):
            with open(self.path, 'wb') as out:
                out.write(data)
            from_file = run([VARNOK, 'check', '--json', self.path])
            piped = run([VARNOK, 'check', '--json', '-'], stdin=data)
            self.assertEqual(piped.returncode, from_file.returncode, len(data))
            found = json.loads(from_file.stdout)
            found.pop('archive')
            self.assertEqual(json.loads(piped.stdout), dict(found, archive='standard input'),
                             len(data))


# Texts for --match: no tab, backslash, lone CR or lone LF, so that each is
# one line of a TSV column; a CR LF pair is a blank there, as --match sees it.
MATCH_TEXTS = [
    b'Server up\r\nAll good',
    b'Patch 1.2 released: 2008-06-20',
    b'PATCH NOTES for the caf\xe9',
    b'CAF\xc9 closed',
    b'caf\xe9s and more caf\xe9s',
    b'price \x80 5, upkeep xx',
    b'nothing to see',
    b'say "hi", then go',
    b'\xe9t\xe9 update',
    b'update, updates, updated',
    b'',
    b'bytes \xff\xfe and \xc3\xa9',
]


class Match(unittest.TestCase):
    """convert --match against grep -P on the texts convert decodes, one a line."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.directory.name, 'news.qrn')
        days = [39083 + k for k in range(len(MATCH_TEXTS))]
        with open(self.path, 'wb') as out:
            out.write(archive(list(zip(days, MATCH_TEXTS))))

    def tearDown(self):
        self.directory.cleanup()

    def texts(self, options):
        result = run([VARNOK, 'convert', self.path, '--tsv', '--columns', 'text', '--no-header',
                      '--line-end', 'lf'] + options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_match_keeps_what_grep_p_finds_in_the_decoded_texts(self):
        # (pattern, convert's options besides --match, grep's options)
        rows = [('Patch', [], []),
                ('patch', ['-i'], ['-i']),
                ('caf\u00e9', [], []),
                ('caf\u00e9', ['--ignore-case'], ['-i']),
                ('\u00c9', ['-i'], ['-i']),
                ('^Server up All', [], []),
                ('\\bup\\b', [], []),
                ('caf\\w\\b', [], []),
                ('\u20ac \\d', [], []),
                ('x{2,}$', [], []),
                ('\\d{4}-\\d{2}-\\d{2}', [], []),
                ('(?i)updates?\\b', [], []),
                ('caf\u00e9|CAF\u00c9', ['--encoding', 'latin1'], []),
                ('\u0398', ['--encoding', 'cp437'], []),
                ('\\x{FFFD}', ['--encoding', 'utf8'], []),
                ('\u00e9', ['--encoding', 'utf8'], []),
                ('update', ['--limit', '2'], ['-m', '2']),
                ('caf', ['--since', '2007-01-05'], []),
                ('\\xe9', ['--encoding', 'raw'], []),
                ('CAF.', ['--encoding', 'raw', '-i'], ['-i'])]
        for pattern, options, grep_options in rows:
            with self.subTest(pattern=pattern, options=options):
                raw = '--encoding' in options and options[options.index('--encoding') + 1] == 'raw'
                # grep -P matches UTF-8 with Unicode's classes (*UCP) in a UTF-8
                # locale, bytes in the C locale.
                grep_pattern = pattern if raw else '(*UCP)' + pattern
                limitless = [o for o in options if o not in ('-i', '--ignore-case')]
                if '--limit' in limitless:
                    del limitless[limitless.index('--limit'):limitless.index('--limit') + 2]
                texts = self.texts(limitless)
                grep = subprocess.run(
                    ['grep', '-P'] + grep_options + ['--', grep_pattern.encode()],
                    input=texts, capture_output=True,
                    env=dict(os.environ, LC_ALL='C' if raw else 'C.UTF-8'))
                self.assertIn(grep.returncode, (0, 1), grep.stderr)
                matched = self.texts(options + ['--match', pattern])
                self.assertEqual(matched, grep.stdout)
                # Each row keeps some texts and leaves out others.
                self.assertNotEqual(matched, b'')
                self.assertNotEqual(matched, texts)

    def test_a_pattern_that_keeps_every_text_writes_what_convert_writes_without_one(self):
        # The texts then go through the sieve's memory instead of straight from
        # the archive: the same bytes and warnings in every form, an archive
        # cut short in a text (its missing bytes no NUL of the archive) too.
        with open(os.path.join(self.directory.name, 'all.qrn'), 'wb') as out:
            out.write(archive(list(zip(DAYS, TEXTS))))
        cut = os.path.join(self.directory.name, 'cut.qrn')
        with open(cut, 'wb') as out:
            out.write(archive(list(zip(DAYS, TEXTS)))[:-100])
        for options in ([], ['--nul', 'replace'], ['--quote', 'minimal'], ['--tsv'],
                        ['--format', 'legacy'], ['--format', 'jsonl'],
                        ['--format', 'jsonl', '--lossless', '--encoding', 'raw'],
                        ['--encoding', 'utf8'], ['--format', 'parquet', '--lossless'],
                        ['--format', 'parquet', '--encoding', 'utf8']):
            for name in ('all.qrn', 'cut.qrn'):
                with self.subTest(options=options, name=name):
                    plain = run([VARNOK, 'convert', name] + options, cwd=self.directory.name)
                    sieved = run([VARNOK, 'convert', name, '--match', ''] + options,
                                 cwd=self.directory.name)
                    self.assertEqual(sieved.stdout, plain.stdout)
                    self.assertEqual(sieved.stderr, plain.stderr)
                    self.assertEqual(sieved.returncode, plain.returncode)

    def test_a_pattern_sees_line_breaks_only_when_they_are_kept(self):
        for options, kept in ((['--format', 'jsonl'], 0),
                              (['--format', 'jsonl', '--lossless'], 1),
                              (['--format', 'parquet', '--lossless', '--compression', 'none'], None)):
            with self.subTest(options=options):
                result = run([VARNOK, 'convert', self.path, '--match', 'up\\r\\nAll'] + options)
                self.assertEqual(result.returncode, 0, result.stderr)
                if kept is not None:
                    self.assertEqual(result.stdout.count(b'\n'), kept)
                else:
                    self.assertIn(b'Server up\r\nAll good', result.stdout)

    def test_a_pattern_that_does_not_compile_is_a_usage_error_with_its_offset(self):
        for arguments, first_line in (
                (['--match', 'a(b'], 'varnok: --match: missing closing parenthesis at offset 3'),
                (['--match', '[z-a]'], 'varnok: --match: range out of order in character class '
                                       'at offset 3'),
                (['-i'], 'varnok: --ignore-case needs --match')):
            with self.subTest(arguments=arguments):
                result = run([VARNOK, 'convert', self.path] + arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode().splitlines(),
                                 [first_line, "Try 'varnok convert --help'"])
                self.assertEqual(result.stdout, b'')


class CommandLine(unittest.TestCase):
    def test_usage_errors_name_the_problem_and_the_help(self):
        for arguments, command in ((['convert', 'a', '--columns', 'when'], 'convert'),
                                   (['convert', 'a', '--format', 'xml'], 'convert'),
                                   (['convert', 'a', '--delimiter', '"'], 'convert'),
                                   (['convert', 'a', '--delimiter', ',;'], 'convert'),
                                   (['convert', 'a', '--tsv', '--quote', 'minimal'], 'convert'),
                                   (['convert', 'a', '--format', 'legacy', '--bom'], 'convert'),
                                   (['convert', 'a', '--line-end', 'cr'], 'convert'),
                                   (['convert', 'a', '--compression', 'none'], 'convert'),
                                   *((['convert', 'a', '--format', 'parquet'] + option, 'convert')
                                     for option in (['--delimiter', ';'], ['--bom'], ['--tsv'],
                                                    ['--quote', 'minimal'], ['--line-end', 'lf'],
                                                    ['--no-header'], ['--nul', 'drop'],
                                                    ['--compression', 'lz4'])),
                                   (['convert', 'a', '--format', 'jsonl', '--bom'], 'convert'),
                                   (['convert', 'a', '--format', 'jsonl', '--no-header'],
                                    'convert'),
                                   (['convert', 'a', '--format', 'jsonl', '--lossless',
                                     '--columns', 'entry,text'], 'convert'),
                                   (['convert', 'a', '--format', 'jsonl', '--lossless',
                                     '--columns', 'day,date'], 'convert'),
                                   (['build', 'x.csv'], 'build'), (['date', 'add', 'x'], 'date add'),
                                   (['nonsense'], None), ([], None)):
            result = run([VARNOK] + arguments)
            self.assertEqual(result.returncode, 2, arguments)
            lines = result.stderr.decode().splitlines()
            self.assertTrue(lines[0].startswith('varnok: '), lines)
            self.assertEqual(lines[-1], "Try 'varnok %s--help'" % (command + ' ' if command else ''))

    def test_a_word_where_a_command_must_stand_is_named(self):
        for arguments, first_line in ((['nonsense'], "varnok: unknown command 'nonsense'"),
                                      (['date', 'when'], "varnok: unknown command 'when'"),
                                      (['--frob'], "varnok: unknown option '--frob'"),
                                      ([], 'varnok: no command given'),
                                      (['date'], 'varnok: date needs an operation: add, diff, '
                                                 'weekday, format or valid'),
                                      # Suggestions within a small edit distance.
                                      (['convert', 'a.qrn', '--formt', 'csv'],
                                       "varnok: unknown option '--formt' (did you mean "
                                       "'--format'?)"),
                                      (['convert', '--ouput=x.csv'],
                                       "varnok: unknown option '--ouput=x.csv' (did you mean "
                                       "'--output'?)"),
                                      (['conver'], "varnok: unknown command 'conver' (did you "
                                                   "mean 'convert'?)"),
                                      (['date', 'ad'], "varnok: unknown command 'ad' (did you "
                                                       "mean 'add'?)"),
                                      (['help', 'chek'], "varnok: unknown command 'chek' (did "
                                                         "you mean 'check'?)")):
            result = run([VARNOK] + arguments)
            self.assertEqual(result.returncode, 2, arguments)
            self.assertEqual(result.stderr.decode().splitlines()[0], first_line)

    def test_help_and_version(self):
        for arguments in (['--help'], ['convert', '--help'], ['check', '--help'],
                          ['build', '--help'], ['date', '--help']):
            result = run([VARNOK] + arguments)
            self.assertEqual(result.returncode, 0, arguments)
            self.assertIn(b'Usage', result.stdout)
        for flag in ('--version', '-V'):
            version = run([VARNOK, flag])
            self.assertEqual(version.returncode, 0)
            self.assertRegex(version.stdout.decode(), r'^varnok \d+\.\d+\.\d+\n$')
        self.assertEqual(run([VARNOK, 'help', 'check']).stdout,
                         run([VARNOK, 'check', '--help']).stdout)

    def test_every_help_names_values_without_the_parsers_labels(self):
        for command in ([], ['convert'], ['check'], ['build'], ['date'], ['date', 'add'],
                        ['date', 'format'], ['help']):
            with self.subTest(command=command):
                text = run([VARNOK] + command + ['--help']).stdout.decode()
                self.assertNotRegex(text, r'\b(TEXT|INT|UINT|FLOAT)\b|[A-Z]:[a-z0-9]')

    def test_enumerated_values_are_taken_in_any_case(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, 'news.qrn')
            with open(path, 'wb') as out:
                out.write(archive(list(zip(DAYS, TEXTS))))
            for lower, upper in ((['--format', 'jsonl'], ['--format=JSONL']),
                                 (['--format', 'parquet', '--compression', 'none'],
                                  ['--format', 'Parquet', '--compression', 'NONE']),
                                 (['--quote', 'minimal', '--line-end', 'lf', '--nul', 'drop'],
                                  ['--quote', 'Minimal', '--line-end', 'LF', '--nul', 'DROP']),
                                 (['--encoding', 'latin1'], ['--encoding', 'LATIN1'])):
                with self.subTest(upper=upper):
                    expected = run([VARNOK, 'convert', path] + lower)
                    self.assertEqual(expected.returncode, 0, expected.stderr)
                    given = run([VARNOK, 'convert', path] + upper)
                    self.assertEqual(given.returncode, 0, given.stderr)
                    self.assertEqual(given.stdout, expected.stdout)
            jsonl = run([VARNOK, 'convert', path, '--format', 'jsonl', '--lossless',
                         '--encoding', 'raw']).stdout
            built = run([VARNOK, 'build', '--format', 'JSONL', '--encoding', 'RAW', '-o', '-'],
                        stdin=jsonl)
            self.assertEqual(built.returncode, 0, built.stderr)
            with open(path, 'rb') as original:
                self.assertEqual(built.stdout, original.read())

    def test_every_example_of_the_help_and_the_manual_runs(self):
        examples = []
        # Every --help ends with examples, each operation's of date and help's own.
        for command in ('convert', 'check', 'build', 'date', 'date add', 'date diff',
                        'date weekday', 'date format', 'date valid', 'help'):
            text = run([VARNOK] + command.split() + ['--help']).stdout.decode()
            block = text[text.index('Examples:\n') + len('Examples:\n'):].split('\n\n')[0]
            examples += [(command, line.strip()) for line in block.splitlines()]
            self.assertGreaterEqual(len(examples), 3, command)
        with open(MANUAL, encoding='utf-8') as manual:
            page = manual.read()
        block = page[page.index('.SH EXAMPLES'):].split('.nf\n')[1].split('.fi\n')[0]
        examples += [('manual', line.replace('\\-', '-')) for line in block.splitlines()]
        with tempfile.TemporaryDirectory() as fixtures:
            data = archive(list(zip(DAYS, TEXTS)))
            os.mkdir(os.path.join(fixtures, 'archives'))
            for name in ('VARNOKGameNews.qrn', 'news.qrn', 'archives/a.qrn', 'archives/b.qrn'):
                with open(os.path.join(fixtures, name), 'wb') as out:
                    out.write(data)
            for name, form in (('news.csv', 'csv'), ('news.jsonl', 'jsonl')):
                made = run([VARNOK, 'convert', 'news.qrn', '--format', form, '-o', name],
                           cwd=fixtures)
                self.assertEqual(made.returncode, 0, made.stderr)
            environment = dict(os.environ, PATH=os.path.dirname(VARNOK) + os.pathsep +
                               os.environ.get('PATH', ''))
            for where, line in examples:
                with self.subTest(where=where, line=line), \
                        tempfile.TemporaryDirectory() as directory:
                    shutil.copytree(fixtures, directory, dirs_exist_ok=True)
                    self.assertTrue(line.startswith('varnok ') or line.startswith('cat '))
                    result = subprocess.run(['sh', '-c', line], cwd=directory, env=environment,
                                            capture_output=True, timeout=120)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stderr, b'')

    def test_every_date_argument_is_described(self):
        for operation in ('add', 'diff', 'weekday', 'format', 'valid'):
            lines = run([VARNOK, 'date', operation, '--help']).stdout.decode().splitlines()
            positionals = lines[lines.index('Positionals:') + 1:lines.index('Options:')]
            described = [line for line in positionals if re.match(r'^  \S.*\S {2,}\S', line)]
            self.assertEqual(described, [line for line in positionals if line.strip()], operation)
            self.assertTrue(described, operation)

    def test_the_mask_placeholders_documented_are_what_format_prints(self):
        # Both lists give each placeholder's answer for 09-02-2008 in parentheses.
        help_text = run([VARNOK, 'date', 'format', '--help']).stdout.decode()
        in_help = dict(re.findall(r'(?:^|  )([dmy]{1,4})  +[^(\n]*\((\w+)\)', help_text, re.M))
        with open(MANUAL, encoding='utf-8') as manual:
            in_manual = dict(re.findall(r'^\.B ([dmy]{1,4})\n[^(\n]*\((\w+)\)', manual.read(),
                                        re.M))
        placeholders = {'yyyy', 'yy', 'mmmm', 'mmm', 'mm', 'm', 'dddd', 'ddd', 'dd', 'd'}
        self.assertEqual(set(in_help), placeholders)
        self.assertEqual(in_manual, in_help)
        for placeholder, answer in in_help.items():
            for mask in (placeholder, placeholder.upper()):  # read in lower case
                result = run([VARNOK, 'date', 'format', '09-02-2008', mask])
                self.assertEqual(result.stdout.decode(), answer + '\n', mask)

    def test_a_failure_is_one_line_and_exit_code_one(self):
        with tempfile.TemporaryDirectory() as directory:
            result = run([VARNOK, 'convert', 'missing.qrn', '-o', 'out.csv'], cwd=directory)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode().splitlines(),
                             ['varnok: missing.qrn: No such file or directory'])
            self.assertEqual(os.listdir(directory), [])


class RealFiles(unittest.TestCase):
    """What only the real system shows: links, standard streams that are files,
    FIFOs, devices without an end, files of /proc, a full disk, a terminal."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.cwd = self.directory.name
        self.archive_bytes = archive(list(zip(DAYS, TEXTS)))
        self.write('news.qrn', self.archive_bytes)
        self.csv_bytes = b'date,text\r\n2007-01-01,first\r\n2007-01-02,"second, longer"\r\n'
        self.write('x.csv', self.csv_bytes)

    def tearDown(self):
        self.directory.cleanup()

    def path(self, name):
        return os.path.join(self.cwd, name)

    def write(self, name, data):
        with open(self.path(name), 'wb') as out:
            out.write(data)

    def read(self, name):
        with open(self.path(name), 'rb') as got:
            return got.read()

    def run_here(self, arguments, **options):
        return subprocess.run(arguments, cwd=self.cwd, capture_output=True, timeout=120, **options)

    def test_an_output_that_is_an_input_through_a_link_or_a_standard_stream_is_refused(self):
        os.symlink('news.qrn', self.path('link.qrn'))
        os.link(self.path('news.qrn'), self.path('hard.qrn'))
        os.symlink('x.csv', self.path('link.csv'))
        cases = [
            (['convert', 'news.qrn', '-o', 'link.qrn'], None, None,
             'varnok: link.qrn: is the same file as the input news.qrn'),
            (['convert', 'link.qrn', '-o', 'news.qrn'], None, None,
             'varnok: news.qrn: is the same file as the input link.qrn'),
            (['convert', 'news.qrn', '-o', 'hard.qrn'], None, None,
             'varnok: hard.qrn: is the same file as the input news.qrn'),
            (['build', 'x.csv', '-o', 'link.csv'], None, None,
             'varnok: link.csv: is the same file as the input x.csv'),
            # Standard input and output that are the files themselves.
            (['convert', '-', '-o', 'news.qrn'], 'news.qrn', None,
             'varnok: news.qrn: is the same file as the input standard input'),
            (['convert', 'news.qrn'], None, 'news.qrn',
             'varnok: standard output: is the same file as the input news.qrn'),
            (['build', '-o', '-'], 'x.csv', 'x.csv',
             'varnok: standard output: is the same file as the input standard input'),
        ]
        for arguments, stdin_name, appended_name, message in cases:
            stdin = open(self.path(stdin_name), 'rb') if stdin_name else subprocess.DEVNULL
            stdout = open(self.path(appended_name), 'ab') if appended_name else subprocess.PIPE
            try:
                result = subprocess.run([VARNOK] + arguments, cwd=self.cwd, stdin=stdin,
                                        stdout=stdout, stderr=subprocess.PIPE, timeout=120)
            finally:
                for stream in (stdin, stdout):
                    if hasattr(stream, 'close'):
                        stream.close()
            self.assertEqual(result.returncode, 2, arguments)
            self.assertEqual(result.stderr.decode().splitlines()[0], message)
            self.assertEqual(self.read('news.qrn'), self.archive_bytes, arguments)
            self.assertEqual(self.read('x.csv'), self.csv_bytes, arguments)
        # /dev/null in and out is no problem.
        result = self.run_here([VARNOK, 'convert', '/dev/null'], stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_the_converter_refuses_a_report_that_is_the_archive(self):
        os.rename(self.path('news.qrn'), self.path('VARNOKGameNews.qrn'))
        os.symlink('VARNOKGameNews.qrn', self.path('VarnokGameNews.csv'))
        result = self.run_here([CONVERTER])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), 'VarnokGameNews: VarnokGameNews.csv: refused: '
                                                 'it is the archive VARNOKGameNews.qrn\n')
        self.assertEqual(self.read('VARNOKGameNews.qrn'), self.archive_bytes)
        self.assertTrue(os.path.islink(self.path('VarnokGameNews.csv')))
        self.assertEqual(sorted(os.listdir(self.cwd)),
                         ['VARNOKGameNews.qrn', 'VarnokGameNews.csv', 'x.csv'])

    def test_build_hands_a_fifo_or_standard_output_the_whole_archive(self):
        # build writes 0 into the field that is not interpreted.
        expected = struct.pack('<H', 2) + b''.join(
            struct.pack('<HHH', day, 0, len(text)) + text
            for day, text in ((39083, b'first'), (39084, b'second, longer')))
        os.mkfifo(self.path('fifo'))
        received = []
        reader = threading.Thread(target=lambda: received.append(self.read('fifo')))
        reader.start()
        result = self.run_here([VARNOK, 'build', 'x.csv', '-o', 'fifo'])
        reader.join(timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(received, [expected])
        # A pipe, and a file open for appending.
        piped = self.run_here([VARNOK, 'build', 'x.csv', '-o', '-'])
        self.assertEqual((piped.returncode, piped.stdout), (0, expected), piped.stderr)
        # -o /dev/stdout writes to the descriptor where it stands: the count,
        # known at the end, must not be put at the file's start or its end.
        for output in ('-', '/dev/stdout'):
            self.write('log', b'earlier\n')
            with open(self.path('log'), 'ab') as log:
                appended = subprocess.run([VARNOK, 'build', 'x.csv', '-o', output], cwd=self.cwd,
                                          stdout=log, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(appended.returncode, 0, appended.stderr)
            self.assertEqual(self.read('log'), b'earlier\n' + expected, output)
        # A refused CSV gives the FIFO's reader nothing at all.
        self.write('bad.csv', self.csv_bytes + b'2007-02-30,no such day\r\n')
        received.clear()
        reader = threading.Thread(target=lambda: received.append(self.read('fifo')))
        reader.start()
        result = self.run_here([VARNOK, 'build', 'bad.csv', '-o', 'fifo'])
        if not received:
            # The run ended without opening the FIFO for writing: end the reader.
            with open(self.path('fifo'), 'wb'):
                pass
        reader.join(timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(received, [b''])

    def test_inputs_without_an_end_stop_at_the_largest_archive(self):
        bound = 2 + 65535 * (6 + 65535)
        message = 'more than %d bytes after the last entry' % (bound - 2)
        for arguments, stdin in ((['check', '/dev/zero'], None), (['check', '-'], '/dev/zero')):
            with open(stdin or os.devnull, 'rb') as given:
                result = self.run_here([VARNOK] + arguments, stdin=given)
            self.assertEqual(result.returncode, 1, arguments)
            self.assertIn(message, result.stdout.decode())
        converted = self.run_here([VARNOK, 'convert', '/dev/zero'])
        self.assertEqual(converted.returncode, 0)
        self.assertEqual(converted.stdout, b'date,text\r\n')
        self.assertEqual(converted.stderr.decode(), 'varnok: /dev/zero: damaged: %s\n' % message)

    def test_a_file_that_says_it_is_empty_is_read_for_what_it_holds(self):
        # /proc/self/environ has size 0 and holds the environment: made here
        # into an archive of 257 entries whose first, with a text longer than
        # check's buffer, is whole, and whose file then ends (its last byte is
        # the NUL after the variable).
        text_length = 0x1101
        name = b'\x01\x01\x02\x01'  # the count (257) and the day number (258)
        value = b'x' + struct.pack('<H', text_length) + b'y' * (text_length - 1)
        result = subprocess.run([VARNOK, 'check', '--json', '/proc/self/environ'],
                                env={name: value}, capture_output=True, timeout=120)
        found = json.loads(result.stdout)
        self.assertEqual((found['declared'], found['present'], found['with_text']), (257, 1, 1))
        end = 2 + 6 + text_length
        self.assertEqual(found['problems'], [{'problem': 'entries_missing', 'first': 2,
                                              'last': 257, 'missing': 6 * 256, 'offset': end}])
        self.assertEqual(found['size'], end)
        self.assertEqual(found['earliest_date'], iso(258))

    def test_help_and_version_on_a_full_disk_fail(self):
        for arguments in (['--help'], ['--version'], ['convert', '--help']):
            with open('/dev/full', 'wb') as full:
                result = subprocess.run([VARNOK] + arguments, stdout=full,
                                        stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(result.returncode, 1, arguments)
            self.assertEqual(result.stderr.decode(),
                             'varnok: write error: No space left on device\n')

    def test_a_fifo_archive_is_opened_once_when_progress_is_shown(self):
        # With standard error a terminal the progress total is sized first: by
        # name, never by opening the archive, whose close could lose what the
        # writer had put in the FIFO and leave the conversion waiting.
        import pty
        os.mkfifo(self.path('news.fifo'))
        controller, terminal = pty.openpty()
        try:
            run = subprocess.Popen([VARNOK, 'convert', 'news.fifo', '-o', 'out.csv'],
                                   cwd=self.cwd, stderr=terminal, stdout=subprocess.DEVNULL)
            with open(self.path('news.fifo'), 'wb') as writer:
                writer.write(self.archive_bytes)
            try:
                code = run.wait(timeout=60)
            except subprocess.TimeoutExpired:
                run.kill()
                run.wait()
                self.fail('the conversion waited for a second writer')
        finally:
            os.close(terminal)
            os.close(controller)
        self.assertEqual(code, 0)
        expected = run_convert_bytes(self.archive_bytes, self.cwd)
        self.assertEqual(self.read('out.csv'), expected)

    def test_build_shows_the_progress_line_on_a_stalled_input(self):
        # convert's line on a terminal once the run has taken a second, erased
        # at the end; --quiet has none.
        import pty
        import select
        import time
        csv_bytes = b'date,text\r\n2007-01-01,"first"\r\n'
        for quiet in (False, True):
            with self.subTest(quiet=quiet):
                controller, terminal = pty.openpty()
                shown = b''
                try:
                    run = subprocess.Popen([VARNOK, 'build', '-o', 'out.qrn'] +
                                           (['--quiet'] if quiet else []),
                                           cwd=self.cwd, stdin=subprocess.PIPE, stderr=terminal)
                    run.stdin.write(csv_bytes)
                    run.stdin.flush()
                    deadline = time.monotonic() + 2.5
                    while time.monotonic() < deadline:
                        if select.select([controller], [], [], 0.1)[0]:
                            shown += os.read(controller, 4096)
                    run.stdin.close()
                    code = run.wait(timeout=60)
                finally:
                    os.close(terminal)
                    os.close(controller)
                self.assertEqual(code, 0)
                if quiet:
                    self.assertEqual(shown, b'')
                else:
                    self.assertIn(b'\rvarnok: %d B, ' % len(csv_bytes), shown)

    def test_check_json_lines_stay_valid_for_names_that_are_not_utf8(self):
        name = b'caf\xe9 \x1b[2J.qrn'
        with open(os.path.join(os.fsencode(self.cwd), name), 'wb') as out:
            out.write(self.archive_bytes)
        result = subprocess.run([VARNOK.encode(), b'check', b'--json', name],
                                cwd=self.cwd, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        found = json.loads(result.stdout.decode('utf-8'))
        self.assertEqual(found['archive'], 'caf\ufffd \x1b[2J.qrn')
        self.assertEqual(bytes.fromhex(found['archive_hex']), name)
        text = subprocess.run([VARNOK.encode(), b'check', name], cwd=self.cwd,
                              capture_output=True, timeout=120)
        self.assertTrue(text.stdout.startswith(b'caf\\xE9 \\x1B[2J.qrn\n  entries         10\n'),
                        text.stdout)


def run_convert_bytes(data, cwd):
    converted = subprocess.run([VARNOK, 'convert', '-'], input=data, cwd=cwd,
                               capture_output=True, timeout=120)
    return converted.stdout


class ClosedStandardStreams(unittest.TestCase):
    """A program started with descriptor 0, 1 or 2 closed (2>&-) finds it on
    /dev/null, so the first file it opens never takes that number."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.cwd = self.directory.name

    def tearDown(self):
        self.directory.cleanup()

    def start(self, arguments, closed, **options):
        return subprocess.Popen(arguments, cwd=self.cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=lambda: os.close(closed),
                                **options)

    def test_each_closed_descriptor_is_the_null_device_while_the_program_runs(self):
        # The output is a FIFO that the output fills (more than a pipe holds):
        # the program waits on it, and meanwhile its descriptors are seen.
        programs = ((VARNOK, ['convert', 'news.qrn', '-o', 'out.csv'], 'out.csv'),
                    (CONVERTER, [], 'VarnokGameNews.csv'))
        data = archive([(39083, b'x' * 1000)] * 1000)
        for program, arguments, output in programs:
            for closed in (0, 1, 2):
                with self.subTest(program=os.path.basename(program), closed=closed):
                    for name in ('news.qrn', 'VARNOKGameNews.qrn'):
                        with open(os.path.join(self.cwd, name), 'wb') as out:
                            out.write(data)
                    fifo = os.path.join(self.cwd, output)
                    os.mkfifo(fifo)
                    child = self.start([program] + arguments, closed, stdin=subprocess.DEVNULL)
                    with open(fifo, 'rb') as reader:
                        try:
                            target = os.readlink('/proc/%d/fd/%d' % (child.pid, closed))
                        except OSError as error:
                            target = str(error)
                        report = reader.read()
                    child.communicate(timeout=60)
                    os.unlink(fifo)
                    self.assertEqual(target, '/dev/null')
                    self.assertEqual(child.returncode, 0)
                    self.assertEqual(report.count(b'x' * 1000), 1000)

    def test_a_warning_with_standard_error_closed_stays_out_of_the_report(self):
        with open(os.path.join(self.cwd, 'n.qrn'), 'wb') as out:
            out.write(archive([(39083, b'a\x00b')]))
        child = self.start([VARNOK, 'convert', 'n.qrn', '-o', 'out.csv'], 2)
        child.communicate(timeout=60)
        self.assertEqual(child.returncode, 0)
        with open(os.path.join(self.cwd, 'out.csv'), 'rb') as report:
            self.assertEqual(report.read(), b'date,text\r\n2007-01-01,"a\x00b"\r\n')


class ConverterHelp(unittest.TestCase):
    def test_help_and_version_touch_no_file(self):
        for argument in ('--help', '-h', '/?', '--version'):
            with tempfile.TemporaryDirectory() as directory:
                result = run([CONVERTER, argument], cwd=directory)
                self.assertEqual(result.returncode, 0, argument)
                self.assertIn(b'varnok' if argument != '--version' else b'VarnokGameNews',
                              result.stdout)
                self.assertEqual(os.listdir(directory), [], argument)

    def test_any_other_command_line_is_ignored(self):
        for arguments in (['--HELP'], ['--help', 'x'], ['-?'], ['x.qrn']):
            with tempfile.TemporaryDirectory() as directory:
                result = run([CONVERTER] + arguments, cwd=directory)
                self.assertEqual(result.returncode, 0, arguments)
                self.assertEqual(result.stdout, b'')
                self.assertEqual(sorted(os.listdir(directory)),
                                 ['VARNOKGameNews.qrn', 'VarnokGameNews.csv'], arguments)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
