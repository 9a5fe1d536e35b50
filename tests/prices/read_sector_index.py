#!/usr/bin/python3
# Independent reader of a sector index file: 44-byte little-endian records, no header.
# Prints one line per record: date advances declines unchanged upvol downvol uncvol
# closeratio newhighs newlows openoffset highoffset lowoffset (floats with 9 significant digits).
import struct
import sys

RECORD = struct.Struct("<ihhhxxiiifhhfff")
assert RECORD.size == 44

data = open(sys.argv[1], "rb").read()
if len(data) % RECORD.size:
    sys.exit("size %d is not a multiple of 44" % len(data))
for (date, adv, dec, unc, up, down, uv, ratio, nh, nl, oo, ho, lo) in RECORD.iter_unpack(data):
    print(date, adv, dec, unc, up, down, uv, "%.9g" % ratio, nh, nl, "%.9g" % oo, "%.9g" % ho, "%.9g" % lo)
