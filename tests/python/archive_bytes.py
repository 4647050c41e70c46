"""The bytes of an archive, packed for the tests: the entry count, then each
entry's day, reserved field and text length (little-endian 16-bit numbers)
and its text."""

import struct


def archive(entries):
    """The bytes of an archive of (day, reserved, text bytes) triples."""
    return struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHH", day, reserved, len(text)) + text for day, reserved, text in entries)


def archive_of_pairs(entries, reserved=0):
    """The bytes of an archive of (day, text bytes) pairs, each with `reserved`."""
    return archive([(day, reserved, text) for day, text in entries])
