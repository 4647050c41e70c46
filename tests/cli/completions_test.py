#!/usr/bin/env python3
"""The shell completions kept in step with the program's help.

    completions_test.py VARNOK COMPLETIONS_DIR bash|zsh|fish

Every command, date operation and long option that `varnok ... --help` lists,
and every choice it names (`--format TEXT:csv|jsonl|legacy`), must be offered
by the shell's script: a new option without its completion fails here. bash
and fish are asked for real completions (bash through its completion
function with COMP_WORDS and COMP_CWORD set, fish through `complete -C`); zsh
completion needs a terminal, so its script is checked for syntax and for
naming each option. A shell that is not installed skips with exit code 77
(ctest's SKIP_RETURN_CODE), saying so.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

VARNOK, DIRECTORY, SHELL = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
SCRIPTS = {'bash': 'varnok.bash', 'zsh': '_varnok', 'fish': 'varnok.fish'}
SCRIPT = os.path.join(DIRECTORY, SCRIPTS[SHELL])


def help_text(*words):
    result = subprocess.run([VARNOK, *words, '--help'], capture_output=True, timeout=60)
    assert result.returncode == 0, (words, result.stderr)
    return result.stdout.decode()


def section(text, title):
    """The first words of the lines of a help section (Subcommands:)."""
    lines = text.split(title + ':\n', 1)[1].split('\n\n', 1)[0].splitlines()
    return [line.split()[0] for line in lines if line.strip()]


def long_options(text):
    return set(re.findall(r'(?<![\w-])(--[a-z][a-z0-9-]*)', text)) - {'--'}


def choices(text):
    """{option: [choices]} for the options whose help names them."""
    return {option: values.split('|')
            for option, values in re.findall(r'(--[a-z][a-z0-9-]*) ([a-z0-9]+(?:\|[a-z0-9]+)+)',
                                             text)}


COMMANDS = section(help_text(), 'Subcommands')
DATE_OPERATIONS = section(help_text('date'), 'Subcommands')
# Each command line that has a help of its own, with that help.
HELPS = {(): help_text()}
for command in COMMANDS:
    HELPS[(command,)] = help_text(command)
for operation in DATE_OPERATIONS:
    HELPS[('date', operation)] = help_text('date', operation)


class Everything(unittest.TestCase):
    """What the help lists is named in the script (all three shells)."""

    def test_the_help_lists_what_the_tests_rely_on(self):
        self.assertIn('convert', COMMANDS)
        self.assertIn('help', COMMANDS)
        self.assertIn('add', DATE_OPERATIONS)
        self.assertIn('--encoding', long_options(HELPS[('convert',)]))
        self.assertIn('cp437', choices(HELPS[('convert',)])['--encoding'])

    def test_every_command_option_and_choice_is_named(self):
        with open(SCRIPT, encoding='utf-8') as script:
            text = script.read()
        words = set(re.findall(r'[\w-]+', text))
        for command in COMMANDS + DATE_OPERATIONS:
            self.assertIn(command, words, 'command ' + command)
        for line, help in HELPS.items():
            for option in long_options(help):
                # fish writes `-l format` for --format.
                named = option in words or (SHELL == 'fish' and '-l ' + option[2:] in text)
                self.assertTrue(named, '%s in varnok %s' % (option, ' '.join(line)))
            for option, values in choices(help).items():
                for value in values:
                    self.assertIn(value, words, '%s %s' % (option, value))


class Bash(unittest.TestCase):
    def complete(self, *words, cwd=None):
        """What `varnok WORDS<TAB>` offers: the last word is the one completed."""
        line = ' '.join(map(quote, ('varnok',) + words))
        program = ('source %s || exit 3\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_varnok\n'
                   'printf "%%s\\n" "${COMPREPLY[@]}"\n' % (quote(SCRIPT), line, len(words)))
        result = subprocess.run(['bash', '--norc', '--noprofile', '-c', program],
                                capture_output=True, timeout=60, cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [word for word in result.stdout.decode().split('\n') if word]

    def test_the_script_parses(self):
        result = subprocess.run(['bash', '-n', SCRIPT], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_commands_options_and_choices(self):
        cases = [
            (('',), COMMANDS),
            (('con',), ['convert']),
            (('convert', '--enc'), ['--encoding']),
            (('convert', '--encoding', ''), ['cp437', 'cp1252', 'latin1', 'raw', 'utf8']),
            (('convert', '--encoding', 'cp'), ['cp437', 'cp1252']),
            # --encoding=c: bash gives `--encoding`, `=` and `c` as words.
            (('convert', '--encoding', '=', 'c'), ['cp437', 'cp1252']),
            (('convert', '--encoding', '='), ['cp437', 'cp1252', 'latin1', 'raw', 'utf8']),
            (('convert', 'a.qrn', '--format', ''), ['csv', 'jsonl', 'legacy', 'parquet']),
            (('convert', '--compression', ''), ['zstd', 'none']),
            (('build', '--format', ''), ['csv', 'jsonl']),
            (('convert', '--line-end', ''), ['crlf', 'lf']),
            (('convert', '--quote', ''), ['all', 'minimal']),
            (('convert', '--nul', ''), ['replace', 'drop', 'keep']),
            (('convert', '--columns', 'date,t'), ['date,text']),
            (('convert', '--columns', 'archive,date,'), ['archive,date,entry', 'archive,date,day',
                                                         'archive,date,text']),
            (('convert', '--since', ''), []),
            (('check', '--'), ['--help', '--json', '--summary']),
            (('date', ''), DATE_OPERATIONS),
            (('date', 'add', '-'), ['-h', '--help']),
            (('help', ''), COMMANDS),
            (('help', 'date', ''), DATE_OPERATIONS),
            (('help', 'check', ''), []),
        ]
        for words, offered in cases:
            self.assertEqual(sorted(self.complete(*words)), sorted(offered), words)

    def test_every_option_in_a_commands_help_is_offered_for_it(self):
        for line, help in HELPS.items():
            offered = set(self.complete(*line, '--'))
            self.assertLessEqual(long_options(help), offered, line)
            for option, values in choices(help).items():
                self.assertLessEqual(set(values), set(self.complete(*line, option, '')),
                                     (line, option))

    def test_file_names_where_a_file_goes_and_folders_for_out_dir(self):
        with tempfile.TemporaryDirectory() as directory:
            for name in ('news.qrn', 'with blank.qrn', 'news.csv'):
                open(os.path.join(directory, name), 'wb').close()
            os.mkdir(os.path.join(directory, 'reports'))
            files = ['news.qrn', 'with blank.qrn', 'news.csv', 'reports']
            for words in (('convert', ''), ('check', 'news.qrn', ''), ('build', ''),
                          ('convert', '-o', ''), ('build', '--output', '')):
                self.assertEqual(sorted(self.complete(*words, cwd=directory)), sorted(files), words)
            self.assertEqual(self.complete('convert', '--out-dir', '', cwd=directory), ['reports'])
            self.assertEqual(self.complete('check', 'with', cwd=directory), ['with blank.qrn'])


class Fish(unittest.TestCase):
    def complete(self, line, cwd=None):
        result = subprocess.run(['fish', '--no-config', '-c',
                                 'source $argv[1]; or exit 3; complete -C $argv[2]',
                                 SCRIPT, line], capture_output=True, timeout=60, cwd=cwd)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [entry.split('\t')[0] for entry in result.stdout.decode().splitlines()]

    def test_the_script_parses(self):
        result = subprocess.run(['fish', '--no-execute', SCRIPT], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_commands_options_and_choices(self):
        cases = [
            ('varnok ', COMMANDS),
            ('varnok convert --enc', ['--encoding']),
            ('varnok convert --encoding ', ['cp437', 'cp1252', 'latin1', 'raw', 'utf8']),
            ('varnok convert --encoding=cp', ['--encoding=cp437', '--encoding=cp1252']),
            ('varnok build --format ', ['csv', 'jsonl']),
            ('varnok convert --columns date,t', ['date,text']),
            ('varnok check --', ['--help', '--json', '--summary']),
            ('varnok date ', DATE_OPERATIONS),
            ('varnok help ', COMMANDS),
            ('varnok help date ', DATE_OPERATIONS),
        ]
        for line, offered in cases:
            self.assertEqual(sorted(self.complete(line)), sorted(offered), line)

    def test_every_option_in_a_commands_help_is_offered_for_it(self):
        for line, help in HELPS.items():
            offered = set(self.complete(' '.join(('varnok',) + line + ('--',))))
            self.assertLessEqual(long_options(help), offered, line)
            for option, values in choices(help).items():
                got = set(self.complete(' '.join(('varnok',) + line + (option, ''))))
                self.assertLessEqual(set(values), got, (line, option))

    def test_file_names_where_a_file_goes_and_folders_for_out_dir(self):
        with tempfile.TemporaryDirectory() as directory:
            open(os.path.join(directory, 'news.qrn'), 'wb').close()
            os.mkdir(os.path.join(directory, 'reports'))
            for line in ('varnok convert ', 'varnok check ', 'varnok build -o '):
                self.assertEqual(sorted(self.complete(line, cwd=directory)),
                                 ['news.qrn', 'reports/'], line)
            self.assertEqual(self.complete('varnok convert --out-dir ', cwd=directory),
                             ['reports/'])
            self.assertEqual(self.complete('varnok date add ', cwd=directory), [])


class Zsh(unittest.TestCase):
    def test_the_script_parses(self):
        result = subprocess.run(['zsh', '-n', SCRIPT], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_it_is_a_completion_function_for_varnok(self):
        with open(SCRIPT, encoding='utf-8') as script:
            self.assertEqual(script.readline(), '#compdef varnok\n')


def quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


if __name__ == '__main__':
    if shutil.which(SHELL) is None:
        print('%s is not installed: its completion script is not checked' % SHELL)
        sys.exit(77)
    suites = [Everything] + {'bash': [Bash], 'zsh': [Zsh], 'fish': [Fish]}[SHELL]
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in suites)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
