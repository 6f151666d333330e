#!/usr/bin/env python3
"""Turns nasm's -f obj output into the 386 object form the linker reads.

nasm marks 32-bit fields with the 32-bit FIXUPP and MODEND record types and
the 4-bit location codes 9 and 13 (32-bit offset); the linker reads FIXUPP
0x9C with 3-bit location types, 5 being the 32-bit offset, and MODEND 0x8A.
Every other record is copied unchanged; checksums are recomputed.

    omf386.py input.obj output.obj
"""
import sys

LOCATIONS = {0: 0, 1: 1, 4: 4, 5: 1, 9: 5, 13: 5}


def index(data, at):
    return at + (2 if data[at] & 0x80 else 1)


def fixups(data):
    out = bytearray()
    at = 0
    while at < len(data):
        first = data[at]
        if not first & 0x80:  # thread subrecord
            frame, method = first & 0x40, (first >> 2) & 7
            end = at + 1 if frame and method >= 4 else index(data, at + 1)
            out += data[at:end]
            at = end
            continue
        location = (first >> 2) & 15
        if location not in LOCATIONS:
            sys.exit("omf386: location type %d is not supported" % location)
        out.append((first & 0xC3) | LOCATIONS[location] << 2)
        out.append(data[at + 1])
        fix = data[at + 2]
        end = at + 3
        if not fix & 0x80 and (fix >> 4) & 7 < 4:
            end = index(data, end)
        if not fix & 0x08:
            end = index(data, end)
        if not fix & 0x04:
            end += 4
        out += data[at + 2:end]
        at = end
    return bytes(out)


def convert(data):
    out = bytearray()
    at = 0
    while at < len(data):
        kind, length = data[at], data[at + 1] | data[at + 2] << 8
        contents = data[at + 3:at + 2 + length]
        if kind == 0x9C:
            sys.exit("omf386: 16-bit FIXUPP records are not supported")
        if kind == 0x9D:
            kind, contents = 0x9C, fixups(contents)
        elif kind == 0x8B:
            kind = 0x8A
        record = bytearray([kind, (len(contents) + 1) & 0xFF, (len(contents) + 1) >> 8]) + contents
        record.append(-sum(record) & 0xFF)
        out += record
        at += 3 + length
    return bytes(out)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as source:
        converted = convert(source.read())
    with open(sys.argv[2], "wb") as target:
        target.write(converted)
