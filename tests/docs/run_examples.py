#!/usr/bin/env python3
"""Runs the examples of the documents against the built programs.

Every fenced ```sh, ```shell, ```bash, ```console, ```python and ```sql block
of a Markdown file, and every command line of the EXAMPLES section of a man
page, runs in a scratch folder of its own holding the sample archive (as
VARNOKGameNews.qrn, news.qrn, archives/2007.qrn and archives/2008.qrn,
~/news/VARNOKGameNews.qrn) and its CSV (news.csv). Shell blocks run under
bash -e -o pipefail, Python blocks as a script, SQL blocks through the sqlite3
shell with .bail on; each with a timeout, so that a hanging example fails.

A block preceded by the comment <!-- example: skip (REASON) --> is not run;
the reason is printed. The last line is "examples: N passed, M failed, K
skipped"; the exit status is 0 when none failed and some passed.

    run_examples.py --varnok PATH --varnok-game-news PATH --python PATH
                    [--python-path DIR] [--mod-varnok PATH] [--sample PATH]
                    [--timeout SECONDS] [--only TEXT] DOCUMENT...
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SHELL_LANGUAGES = {"sh", "shell", "bash", "console"}
LANGUAGES = SHELL_LANGUAGES | {"python", "sql"}
SKIP = re.compile(r"^<!--\s*example:\s*skip\s*\((?P<reason>.+)\)\s*-->\s*$")
FENCE = re.compile(r"^```(?P<language>[A-Za-z0-9_+-]*)\s*$")


class Example:
    def __init__(self, name, language, code, skip=None):
        self.name = name
        self.language = language
        self.code = code
        self.skip = skip


def markdown_examples(path):
    """The fenced blocks of a Markdown file, with their skip markers."""
    examples = []
    lines = open(path, encoding="utf-8").read().split("\n")
    base = os.path.basename(path)
    skip = None
    skip_line = 0
    index = 0
    while index < len(lines):
        line = lines[index]
        marker = SKIP.match(line)
        fence = FENCE.match(line)
        if marker:
            skip, skip_line = marker.group("reason"), index + 1
        elif fence:
            language = fence.group("language")
            if not language:
                # A fence left open or stray would take the blocks after it.
                raise SystemExit(f"{base}:{index + 1}: a fenced block that names no language "
                                 "(a stray fence? name one: text for plain output)")
            start = index + 1
            end = start
            while end < len(lines) and lines[end].rstrip() != "```":
                end += 1
            if end == len(lines):
                raise SystemExit(f"{base}:{index + 1}: a fenced block that never closes")
            if language in LANGUAGES:
                examples.append(Example(f"{base}:{index + 1} ({language})", language,
                                        "\n".join(lines[start:end]) + "\n", skip))
            elif skip is not None:
                raise SystemExit(f"{base}:{skip_line}: a skip marker before a {language or 'plain'} "
                                 "block, which is never run")
            skip = None
            index = end
        elif skip is not None and line.strip():
            raise SystemExit(f"{base}:{skip_line}: a skip marker not just before a fenced block")
        index += 1
    if skip is not None:
        raise SystemExit(f"{base}:{skip_line}: a skip marker with no block after it")
    return examples


def unroff(line):
    """A line of a roff no-fill block as the reader sees it."""
    for escape, character in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", ""),
                              ("\\e", "\\")):
        line = line.replace(escape, character)
    return line


def man_examples(path):
    """Each command line of the EXAMPLES section's no-fill blocks."""
    examples = []
    base = os.path.basename(path)
    in_section = in_block = False
    for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if line.startswith(".SH"):
            in_section = line.split(None, 1)[1:] == ["EXAMPLES"]
            in_block = False
        elif in_section and line.startswith(".nf"):
            in_block = True
        elif in_section and line.startswith(".fi"):
            in_block = False
        elif in_section and in_block and line.strip() and not line.startswith("."):
            examples.append(Example(f"{base}:{number} (EXAMPLES)", "sh", unroff(line) + "\n"))
    if not examples:
        raise SystemExit(f"{base}: no EXAMPLES found")
    return examples


def shell_script(example):
    if example.language != "console":
        return example.code
    # A console block: the lines after a "$ " prompt are typed, the rest is output.
    return "".join(line[2:] + "\n" for line in example.code.split("\n") if line.startswith("$ "))


def prepare(folder, arguments, environment):
    """The scratch folder every example starts from."""
    os.makedirs(os.path.join(folder, "archives"))
    os.makedirs(os.path.join(folder, "home", "news"))
    for name in ("VARNOKGameNews.qrn", "news.qrn", "archives/2007.qrn", "archives/2008.qrn",
                 "home/news/VARNOKGameNews.qrn"):
        shutil.copyfile(arguments.sample, os.path.join(folder, name))
    subprocess.run([arguments.varnok, "convert", "news.qrn", "-o", "news.csv"], cwd=folder,
                   env=environment, check=True)


def run(example, arguments, environment):
    """(passed, output) of one example in a scratch folder of its own."""
    with tempfile.TemporaryDirectory(prefix="varnok-example.") as folder:
        environment = dict(environment, HOME=os.path.join(folder, "home"), TMPDIR=folder)
        prepare(folder, arguments, environment)
        if example.language == "python":
            script = os.path.join(folder, "example.py")
            open(script, "w", encoding="utf-8").write(example.code)
            command, stdin = [arguments.python, script], None
        elif example.language == "sql":
            command, stdin = ["sqlite3", ":memory:"], ".bail on\n" + example.code
        else:
            script = os.path.join(folder, "example.sh")
            open(script, "w", encoding="utf-8").write(shell_script(example))
            command, stdin = ["bash", "-e", "-o", "pipefail", script], None
        process = subprocess.Popen(command, cwd=folder, env=environment, text=True,
                                   stdin=subprocess.PIPE if stdin is not None else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   start_new_session=True)
        try:
            output, _ = process.communicate(stdin, timeout=arguments.timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            output, _ = process.communicate()
            return False, output + f"\n(timed out after {arguments.timeout} s)"
        finally:
            # Whatever the example left running in its session (a Dask worker).
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if process.returncode != 0:
            return False, output + f"\n(exit status {process.returncode})"
        return True, output


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--varnok", required=True)
    parser.add_argument("--varnok-game-news", required=True)
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("--python-path", help="the folder of the built package varnok")
    parser.add_argument("--mod-varnok", help="the built SQLite extension mod_varnok.so")
    parser.add_argument("--sample", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                         "..", "..", "examples", "VARNOKGameNews.qrn"))
    parser.add_argument("--timeout", type=float, default=240)
    parser.add_argument("--only", help="run only the examples whose name holds this text")
    parser.add_argument("documents", nargs="+")
    arguments = parser.parse_args()
    for name in ("sample", "varnok", "varnok_game_news", "python"):
        setattr(arguments, name, os.path.abspath(getattr(arguments, name)))

    examples = []
    for document in arguments.documents:
        examples += man_examples(document) if re.search(r"\.\d$", document) else markdown_examples(document)
    if arguments.only:
        examples = [example for example in examples if arguments.only in example.name]

    with tempfile.TemporaryDirectory(prefix="varnok-examples-bin.") as bin_folder:
        # The programs under the names a user types, the chosen Python as python3.
        for name, target in (("varnok", arguments.varnok), ("VarnokGameNews", arguments.varnok_game_news),
                             ("python3", arguments.python)):
            os.symlink(os.path.abspath(target), os.path.join(bin_folder, name))
        environment = dict(os.environ, PATH=bin_folder + os.pathsep + os.environ.get("PATH", ""),
                           PYTHONDONTWRITEBYTECODE="1", LC_ALL="C.UTF-8")
        if arguments.python_path:
            environment["PYTHONPATH"] = os.path.abspath(arguments.python_path)
        if arguments.mod_varnok:
            # .load mod_varnok finds it by name, as it does once installed.
            folder = os.path.dirname(os.path.abspath(arguments.mod_varnok))
            environment["LD_LIBRARY_PATH"] = os.pathsep.join(
                filter(None, [folder, os.environ.get("LD_LIBRARY_PATH")]))

        passed = failed = skipped = 0
        for example in examples:
            if example.skip is not None:
                skipped += 1
                print(f"SKIP {example.name}: {example.skip}", flush=True)
                continue
            ok, output = run(example, arguments, environment)
            if ok:
                passed += 1
                print(f"PASS {example.name}", flush=True)
            else:
                failed += 1
                print(f"FAIL {example.name}\n--- the example:\n{example.code.rstrip()}\n"
                      f"--- its output:\n{output.rstrip()}\n---", flush=True)
    print(f"examples: {passed} passed, {failed} failed, {skipped} skipped")
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
