#!/usr/bin/env python3
"""Prints Google Benchmark's JSON output as ns per pixel, one row per
function, one column per row width."""
import json
import sys

with open(sys.argv[1]) as f:
    results = json.load(f)["benchmarks"]

widths = []
cells = {}
for r in results:
    name, width = r["name"].split("/")
    if width not in widths:
        widths.append(width)
    cells.setdefault(name, {})[width] = 1e9 / r["items_per_second"]

print("| ns per pixel | " + " | ".join("%s wide" % w for w in widths) + " |")
print("| --- |" + " ---: |" * len(widths))
for name, row in cells.items():
    print("| %s | " % name + " | ".join("%.3f" % row[w] for w in widths) + " |")
