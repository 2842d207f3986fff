#!/usr/bin/env python3
"""Prints the table of src/common/letter_case.cpp: the simple uppercase
mapping of every character that has one, from the Unicode Character
Database as this Python has it, in runs that share a step and a distance.

    python3 tools/generate_upper_case.py
"""
import sys
import unicodedata

mapping = {}
for code in range(sys.maxunicode + 1):
    if 0xD800 <= code <= 0xDFFF:
        continue
    upper = chr(code).upper()
    # A single character: the simple mapping (a longer one is the full
    # mapping, such as SS for the sharp s, which a file system does not use).
    if len(upper) == 1 and ord(upper) != code:
        mapping[code] = ord(upper)

# Runs of characters a step of 1 or 2 apart whose uppercase is the same
# distance away: a-z is one run, the pairs of Latin Extended-A another.
runs = []
for code in sorted(mapping):
    delta = mapping[code] - code
    if runs:
        first, last, step, run_delta = runs[-1]
        gap = code - last
        if run_delta == delta and (gap == step or (first == last and gap in (1, 2))):
            runs[-1] = (first, code, gap, delta)
            continue
    runs.append((code, code, 1, delta))

print(f"// Unicode {unicodedata.unidata_version}: {len(mapping)} characters "
      f"in {len(runs)} runs.")
for first, last, step, delta in runs:
    print(f"    {{0x{first:04X}, 0x{last:04X}, {step}, {delta}}},")
