#!/usr/bin/env python3
"""A straightforward converter written from the archive layout, for comparison
in benchmarks: reads VARNOKGameNews.qrn in the current directory and writes
VarnokGameNews.csv beside it."""
import struct


def main():
    with open("VARNOKGameNews.qrn", "rb") as archive:
        data = archive.read()
    position = 0

    def take(size):
        nonlocal position
        chunk = data[position:position + size]
        position += len(chunk)
        return chunk + bytes(size - len(chunk))  # missing bytes read as zero

    (count,) = struct.unpack("<H", take(2))
    with open("VarnokGameNews.csv", "wb") as report:
        report.write(b"Date,Game News Entry\r\n")
        for _ in range(count):
            day, _unused, length = struct.unpack("<HHH", take(6))
            text = take(length).replace(b"\r\n", b" ")
            if text:
                report.write(b'"' + date_text(day - 1) + b'","' + text + b'"\r\n')


def date_text(serial):
    if serial < 0:
        return b"01-%s-1900" % (b"-%d" % -serial)[-2:]
    import datetime
    day = datetime.date(1899, 12, 31) + datetime.timedelta(days=serial)
    return b"%02d-%02d-%04d" % (day.month, day.day, day.year % 10000)


if __name__ == "__main__":
    main()
