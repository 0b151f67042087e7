#!/usr/bin/env python3
"""Where the filter's instructions go, per byte, against the floor's loop: bench_floor_ratio
under cachegrind (instructions, and branches with cachegrind's model of a predictor), one
round of each, summed by function.

    bench/floor_instructions.py BUILD_DIR [KIND [MB]]      defaults: corpus 4

The counts are the machine's moods' own: they do not move from run to run, where the times do.
"""

import re
import subprocess
import sys
import tempfile
from collections import defaultdict
from pathlib import Path

COLUMNS = ("Ir", "Bc", "Bcm", "Bi", "Bim")
ROW = re.compile(r"\s*([\d,]+)\s+([\d,]+|\.)\s+([\d,]+|\.)\s+([\d,]+|\.)\s+([\d,]+|\.)\s+(.*)$")


def counts(match):
    return [0 if v == "." else int(v.replace(",", "")) for v in match.groups()[:5]]


def annotate(profile):
    """(per function, per source line) from cg_annotate, the counts as lists of five."""
    text = subprocess.run(["cg_annotate", "--threshold=0", "--auto=yes", "--show-percs=no",
                           profile], check=True, capture_output=True, text=True).stdout
    functions, lines, source = {}, defaultdict(list), None
    for line in text.splitlines():
        if line.startswith("-- Auto-annotated source: "):
            source = line.split(": ", 1)[1]
            continue
        match = ROW.match(line)
        if not match:
            continue
        if source is None:
            if ":" in match.group(6):
                functions[match.group(6).strip()] = counts(match)
        else:
            lines[source].append((counts(match), match.group(6).strip()))
    return functions, lines


def part(name):
    """Which side a function is on: the floor, the filter, the refill both share, or neither."""
    where, _, function = name.partition(":")
    if "floor_round" in function or "do_nothing" in function:
        return "floor"
    if "vxfilbuf" in function or "MemoryView::" in function:
        return "refill (both)"
    if "/filter/" in where or "/ws/" in where or function.startswith(("Vw", "SODummy", "ruzur::")) \
            and "bench" not in function:
        return "filter"
    return None


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = Path(sys.argv[1])
    kind = sys.argv[2] if len(sys.argv) > 2 else "corpus"
    mbytes = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    read_bytes = 2 * mbytes * (1 << 20)  # the warming read and one round, of each
    with tempfile.TemporaryDirectory() as work:
        profile = str(Path(work) / "cachegrind.out")
        subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no", "--branch-sim=yes",
                        f"--cachegrind-out-file={profile}",
                        str(build / "bench" / "bench_floor_ratio"), kind, str(mbytes), "1"],
                       check=True, capture_output=True)
        functions, lines = annotate(profile)

    totals = defaultdict(lambda: [0] * 5)
    for name, c in functions.items():
        if part(name):
            totals[part(name)] = [a + b for a, b in zip(totals[part(name)], c)]
    print(f"{kind}, {mbytes} MB; per byte of input: instructions, conditional branches "
          "(mispredicted), indirect branches (mispredicted)")
    for side in ("floor", "filter", "refill (both)"):
        ir, bc, bcm, bi, bim = (v / read_bytes for v in totals[side])
        print(f"  {side:14} {ir:6.2f}   {bc:5.2f} ({bcm:.4f})   {bi:5.2f} ({bim:.4f})")

    # Every step, the read loop's way with a byte that is not plain text, takes the switch
    # on the byte's class: one indirect jump.
    steps = next((c for src, rows in lines.items() if src.endswith("read_loop.cpp")
                  for c, text in rows if text == "switch (cls) {"), None)
    if steps and steps[3]:
        print(f"  steps (bytes taken outside the plain-text loop): one every "
              f"{read_bytes / steps[3]:.1f} bytes")
    print("the filter's functions, per byte (cachegrind names an inlined piece by its file):")
    for name, c in sorted(functions.items(), key=lambda kv: -kv[1][0]):
        if part(name) == "filter" and c[0] / read_bytes >= 0.05:
            where, _, function = name.partition(":")
            print(f"  {c[0] / read_bytes:6.2f}  {c[2] / read_bytes:.4f} {c[4] / read_bytes:.4f}"
                  f"  {Path(where).name}: {function[:70]}")


if __name__ == "__main__":
    main()
