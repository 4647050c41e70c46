"""One meaning in every face: the package reads, decodes and writes as the
varnok program does, through the same code.

Run by ctest (varnok_python) with PYTHONPATH at the built package and VARNOK
(the program) in the environment.
"""
import io
import json
import os
import random
import subprocess

import pytest

import varnok
from archive_bytes import archive

VARNOK = os.environ.get("VARNOK")


# Bytes that make stray and cut-short UTF-8: leads of every length, followers,
# overlong leads, a surrogate's lead, bytes that are never UTF-8, and CR LF.
PIECES = [b"a", b" ", b"\r", b"\n", b"\r\n", b"\"", b"\\", b"\x01", b"\x7f", b"\x80", b"\xbf",
          b"\xc0", b"\xc3", b"\xc3\xa9", b"\xe2", b"\xe2\x82", b"\xe2\x82\xac", b"\xed\xa0\x80",
          b"\xf0\x9f", b"\xf0\x9f\x98\x80", b"\xf4\x90\x80\x80", b"\xe9", b"\xff", b"\x9d"]


def random_archive(generator):
    entries = []
    for _ in range(generator.randrange(0, 40)):
        text = b"".join(generator.choice(PIECES) for _ in range(generator.choice([0, 1, 3, 12, 80])))
        entries.append((generator.randrange(0, 65536), generator.randrange(0, 65536), text))
    return archive(entries)


# convert --lossless keeps the bytes, so it refuses utf8, which replaces some.
@pytest.mark.parametrize("encoding, lossless", [
    ("cp437", False), ("cp1252", False), ("latin1", False), ("utf8", False),
    ("cp437", True), ("cp1252", True), ("latin1", True)])
@pytest.mark.parametrize("seed", range(4))
def test_read_gives_what_convert_writes_in_every_encoding(encoding, lossless, seed, tmp_path):
    path = tmp_path / "random.qrn"
    path.write_bytes(random_archive(random.Random(seed * 31 + len(encoding))))
    command = [VARNOK, "convert", "--format", "jsonl", "--encoding", encoding, "-o", "-", str(path)]
    if lossless:
        command.insert(2, "--lossless")
    lines = subprocess.run(command, capture_output=True, check=True).stdout.splitlines()
    expected = [json.loads(line) for line in lines]
    got = []
    for e in varnok.read(path, encoding=encoding, lossless=lossless):
        row = {"entry": e.entry, "day": e.day, "date": e.date.isoformat(), "text": e.text}
        if lossless:
            row["reserved"] = e.reserved
        got.append(row)
    assert got == expected
    if not lossless:
        frame = varnok.read_frame(path, encoding=encoding)
        assert list(frame["text"]) == [row["text"] for row in expected]


def test_a_stray_sequence_is_one_replacement_as_python_decodes_it():
    data = b"a\xe2\x82b\xf0\x9f\x98c\x80\x80"
    entry = next(varnok.read(archive([(2, 0, data)]), encoding="utf8"))
    assert entry.text == data.decode("utf-8", "replace") == "a\ufffdb\ufffdc\ufffd\ufffd"


# Every byte alone, and every byte after each byte from 0x80, two followers
# after it: each lead with each second byte, the surrogates' starts ED A0..BF
# among them.
EVERY_BYTE = [bytes([byte]) for byte in range(256)] + [
    bytes([lead, byte, 0x80, 0x80]) for lead in range(0x80, 0x100) for byte in range(256)]


def python_decoded(data, encoding):
    if encoding == "cp1252":
        # Python's cp1252 lacks the five unassigned bytes; varnok reads them
        # as the C1 controls of the same number.
        return "".join(chr(b) if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                       else bytes([b]).decode("cp1252") for b in data)
    return data.decode({"utf8": "utf-8", "latin1": "latin-1"}.get(encoding, encoding), "replace")


@pytest.mark.parametrize("encoding", ["cp437", "cp1252", "latin1", "utf8"])
def test_every_byte_decodes_as_python_decodes_it(encoding):
    entries = varnok.read(archive([(2, 0, data) for data in EVERY_BYTE]), encoding=encoding)
    assert [entry.text for entry in entries] == [python_decoded(data, encoding)
                                                 for data in EVERY_BYTE]


@pytest.mark.parametrize("name, same", [("UTF-8", "utf8"), ("utf-8", "utf8"),
                                        ("windows-1252", "cp1252"), ("Cp-1252", "cp1252"),
                                        ("latin-1", "latin1"), ("ISO-8859-1", "latin1")])
def test_encodings_by_their_other_names(name, same, tmp_path):
    data = archive([(2, 0, b"caf\xe9 \x80 \xc3\xa9")])
    assert list(varnok.read(data, encoding=name)) == list(varnok.read(data, encoding=same))
    path = tmp_path / "a.qrn"
    path.write_bytes(data)
    outputs = [subprocess.run([VARNOK, "convert", "--format", "jsonl", "--encoding", each, "-o", "-",
                               str(path)], capture_output=True, check=True).stdout
               for each in (name, same)]
    assert outputs[0] == outputs[1]


# ---------------------------------------------------------------- write to a file object


class Sink(io.RawIOBase):
    """A raw binary writer that takes at most `most` bytes a call, or answers
    as `answer` says."""

    def __init__(self, most=None, answer=None):
        self.data = bytearray()
        self.most = most
        self.answer = answer

    def writable(self):
        return True

    def write(self, data):
        if self.answer is not None:
            return self.answer(data)
        taken = bytes(data[:self.most]) if self.most else bytes(data)
        self.data += taken
        return len(taken)


class PlainWriter:
    """A writer of plain Python, which returns nothing."""

    def __init__(self):
        self.data = bytearray()

    def write(self, data):
        self.data += data


ROWS = [(39083, "first"), (39084, "y" * 65000), (2, "caf\u00e9")]


def test_a_short_write_goes_on_with_the_rest(tmp_path):
    path = tmp_path / "whole.qrn"
    varnok.write(path, ROWS)
    for sink in (Sink(most=1000), Sink(most=7), PlainWriter()):
        varnok.write(sink, ROWS)
        assert bytes(sink.data) == path.read_bytes()


def raise_midway(data):
    raise RuntimeError("disk on fire")


def stop_iteration(data):
    raise StopIteration


class ShortThen:
    """Takes 5 bytes, then answers `count`."""

    def __init__(self, count):
        self.count, self.calls = count, 0

    def __call__(self, data):
        self.calls += 1
        return 5 if self.calls == 1 else self.count


@pytest.mark.parametrize("answer, error, words", [
    (lambda data: 0, OSError, "returned 0"),
    (lambda data: -1, OSError, "returned -1"),
    (lambda data: len(data) + 1, OSError, "returned"),
    (lambda data: "all", OSError, "returned a str"),
    (lambda data: None, OSError, "would block"),
    (raise_midway, RuntimeError, "disk on fire"),
    (lambda data: 2**70, OSError, "returned 1180591620717411303424 for \\d+ bytes$"),
    (lambda data: -2**70, OSError, "returned -1180591620717411303424 for \\d+ bytes$"),
    (ShortThen(0), OSError, r"returned 0 for \d+ bytes \(5 of \d+ taken before\)$"),
    (ShortThen(2**64), OSError, r"returned 18446744073709551616 for \d+ bytes \(5 of \d+"),
    (stop_iteration, RuntimeError, r"the file object's write\(\) raised StopIteration"),
])
def test_a_write_that_is_not_a_count_of_what_was_taken_fails(answer, error, words):
    with pytest.raises(error, match=words) as raised:
        varnok.write(Sink(answer=answer), ROWS)
    assert "Errno" not in str(raised.value)
