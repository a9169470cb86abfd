#!/usr/bin/env python3
"""Writes the record the installer keeps of the archive it carries
(resource RCDATA 302), which it checks the archive against before it
writes anything: 12 bytes, little-endian, "LZR1", the archive's length and
its CRC-32 (zlib's). The layout is engine/payload_record.h's.

usage: make_archive_record.py ARCHIVE OUTPUT
"""
import os
import struct
import sys
import zlib


def main(archive, output):
    with open(archive, "rb") as f:
        data = f.read()
    # The engine reads file offsets as signed 32-bit values.
    if len(data) >= 1 << 31:
        sys.exit("make_archive_record: %s is 2 GB or more" % archive)
    part = output + ".part"
    with open(part, "wb") as f:
        f.write(b"LZR1" + struct.pack("<II", len(data), zlib.crc32(data) & 0xFFFFFFFF))
    os.replace(part, output)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
