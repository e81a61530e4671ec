#!/usr/bin/env python3
"""Measures function discovery against the compiler's own function table.

For each PE32+ file, `vudu functions FILE --no-pdata --json` finds the function starts without the
.pdata table; the table itself (read here with `vudu info`-independent code: the exception directory
of the file) gives the truth. Reports, over all files:

  recall      the share of .pdata function starts that discovery found
  inside      the share of found starts that lie inside another .pdata function, not at its start
  outside     found starts that lie in no .pdata function at all (padding, thunks, data)

usage: tools/function_starts.py VUDU FILE... [--per-file]
"""

import json
import struct
import subprocess
import sys
import bisect


def pdata_functions(path):
    """(begin, end) virtual addresses of the non-chained entries of the exception directory."""
    with open(path, "rb") as f:
        data = f.read()
    nt = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, nt + 6)[0]
    optional_size = struct.unpack_from("<H", data, nt + 0x14)[0]
    optional = nt + 0x18
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        return None, 0
    base = struct.unpack_from("<Q", data, optional + 0x18)[0]
    count = struct.unpack_from("<I", data, optional + 0x6C)[0]
    if count <= 3:
        return [], base
    rva, size = struct.unpack_from("<II", data, optional + 0x70 + 3 * 8)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        h = table + 40 * i
        vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", data, h + 8)
        spans.append((vaddr, max(vsize, rawsize), rawptr & ~511))

    def offset(r):
        for vaddr, length, raw in spans:
            if vaddr <= r < vaddr + length:
                return raw + r - vaddr
        return None

    at = offset(rva)
    out = []
    if at is None:
        return out, base
    for i in range(size // 12):
        begin, end, unwind = struct.unpack_from("<III", data, at + 12 * i)
        if begin == 0 and end == 0:
            continue
        u = offset(unwind & ~1)
        chained = u is not None and (data[u] >> 3) & 4
        if not chained:
            out.append((base + begin, base + end))
    return sorted(set(out)), base


def found_starts(vudu, path):
    result = subprocess.run([vudu, "functions", path, "--no-pdata", "--json"], capture_output=True, text=True)
    starts = []
    status = ""
    for line in result.stdout.splitlines():
        item = json.loads(line)
        if "address" in item:
            starts.append(int(item["address"], 16))
        else:
            status = item.get("status", "")
    return starts, status


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    per_file = "--per-file" in sys.argv
    vudu, files = args[0], args[1:]
    truth_total = hit_total = found_total = inside_total = outside_total = 0
    measured = 0
    for path in files:
        truth, _ = pdata_functions(path)
        if not truth:
            continue
        measured += 1
        starts, status = found_starts(vudu, path)
        begins = [b for b, _ in truth]
        begin_set = set(begins)
        found = set(starts)
        hits = len(begin_set & found)
        inside = outside = 0
        for s in found:
            if s in begin_set:
                continue
            k = bisect.bisect_right(begins, s) - 1
            if k >= 0 and truth[k][0] < s < truth[k][1]:
                inside += 1
            else:
                outside += 1
        truth_total += len(begin_set)
        hit_total += hits
        found_total += len(found)
        inside_total += inside
        outside_total += outside
        if per_file:
            print("%-40s pdata %6d found %6d recall %6.2f%% inside %4d outside %4d %s" % (
                path.rsplit("/", 1)[-1], len(begin_set), len(found), 100.0 * hits / len(begin_set), inside, outside,
                "" if status == "complete" else status))
    print("files %d: pdata starts %d, found %d" % (measured, truth_total, found_total))
    print("recall %.2f%% (%d of %d)" % (100.0 * hit_total / max(truth_total, 1), hit_total, truth_total))
    print("inside another function %.2f%% (%d of %d found)" % (100.0 * inside_total / max(found_total, 1), inside_total,
                                                               found_total))
    print("in no function %.2f%% (%d)" % (100.0 * outside_total / max(found_total, 1), outside_total))


if __name__ == "__main__":
    main()
