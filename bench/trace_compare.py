#!/usr/bin/env python3
"""Compares the calls of two builds of the filter library, byte for byte: the traces
(`ruzur -t trace`, straight and `--chunked`) of the corpus, the fuzz corpora, the examples,
the generated documents and random documents built to exercise line ends, soft spaces, dot
lines, rulers, margins, notes and sequences.

    bench/trace_compare.py BUILD_DIR OLD_LIBRARY [NEW_LIBRARY [COUNT [SEED]]]

NEW_LIBRARY defaults to the build's own filter, COUNT (random documents) to 400. Exits 1 and
names the first documents whose traces differ.
"""

import filecmp
import os
import random
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
CORPUS = Path(os.environ.get("RUZUR_CORPUS_DIR", ROOT.parent / "shared" / "corpus"))

CRLF, SOFT = b"\r\n", b"\x8d\x0a"
LINE_ENDS = [CRLF] * 8 + [SOFT] * 8 + [b"\r", b"\x8d", b"\r\x8a", b"\r\x8c", b"\x8d\x8a",
                                       b"\x8d\x8c", b"\n"]
TOGGLES = b"\x02\x13\x19\x14\x16"
DOT_LINES = [b".LM 5", b".RM 50", b".PM 3", b".PA", b".LS 2", b".OJ ON", b".. comment",
             b".RR ---L-----!-----#-----R", b".RR L--------------R", b"..---L----R",
             b".TB 5 10 #15", b".LH 12p", b".CP 3", b".", b".R", b".rr   L---R", b"\xa0.not"]


def seq(type_, data=b""):
    length = 1 + len(data) + 3
    return (b"\x1d" + struct.pack("<H", length) + bytes([type_]) + data
            + struct.pack("<H", length) + b"\x1d")


def word(rng):
    letters = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789.,;-'")
                    for _ in range(rng.randint(1, 9)))
    if rng.random() < 0.05:
        letters = bytes(b | 0x80 if b != 0x20 else b for b in letters)
    return letters


def text_line(rng, depth=0):
    """One line: an indent of soft spaces (or blanks), words and what may stand between them."""
    out = bytearray(b"\xa0" * rng.choice([0, 0, 0, 1, 2, 5, 8]))
    if rng.random() < 0.1:
        out += b" " * rng.randint(1, 3)
    for _ in range(rng.randint(0, 12)):
        r = rng.random()
        if r < 0.55:
            out += word(rng)
        elif r < 0.65:
            out += b"\xa0" * rng.randint(1, 4)
        elif r < 0.72:
            out += b" " + b"\xa0" * rng.randint(0, 2)
        elif r < 0.76:
            out += bytes([rng.choice(TOGGLES)])
        elif r < 0.78:
            out += b"\x09"
        elif r < 0.80:
            out += bytes([rng.choice(b"\x1e\x1f\x9e")])
        elif r < 0.82:
            out += b"\x0f"
        elif r < 0.83:
            out += b"\x1b" + bytes([rng.choice(b"\x81\xe9\xff ")]) + b"\x1c"
        elif r < 0.85:
            out += b"-"
        elif r < 0.86:
            out += seq(9, b"\x00" * 4 + bytes([rng.choice(b"\xa0 !"), rng.randint(0, 4)]))
        elif r < 0.87 and depth == 0:
            body = b"".join(text_line(rng, 1) + rng.choice(LINE_ENDS)
                            for _ in range(rng.randint(0, 3)))
            out += seq(rng.choice([3, 4, 5, 6]), b"\x00" * 5 + body)
        elif r < 0.88:
            out += seq(rng.choice([0, 2, 7]), bytes(rng.randint(0, 255) for _ in range(6)))
        else:
            out += word(rng) + b"\xa0" + word(rng)
    return bytes(out)


def wrapped_paragraph(rng, indent, width):
    """A paragraph as WordStar wraps it: lines of words to a width, justified with soft
    spaces, soft line ends inside, a hard one at the end."""
    lines, line = [], b"\xa0" * indent
    for _ in range(rng.randint(1, 60)):
        w = word(rng)
        if len(line) + len(w) + 1 > width:
            lines.append(line)
            line = b"\xa0" * indent
        line += (b" " if rng.random() < 0.8 else b"\xa0" * rng.randint(1, 3)) + w \
            if line.strip(b"\xa0") else w
    lines.append(line)
    first = b"\xa0" * rng.choice([0, 0, 3, 5]) if rng.random() < 0.5 else b""
    return first + (SOFT if rng.random() < 0.9 else b"\x8d").join(lines) + CRLF


def document(rng):
    out = bytearray()
    if rng.random() < 0.4:
        indent, width = rng.choice([0, 0, 0, 5]), rng.choice([40, 60, 65, 70])
        while len(out) < rng.choice([3000, 9000]):
            if rng.random() < 0.1:
                out += rng.choice(DOT_LINES) + CRLF
            out += wrapped_paragraph(rng, indent, width)
            if rng.random() < 0.3:
                out += CRLF
        return bytes(out)
    if rng.random() < 0.3:
        out += seq(0, b"\x60")
    target = rng.choice([200, 1500, 5000, 12000])
    while len(out) < target:
        if rng.random() < 0.08:
            out += rng.choice(DOT_LINES)
        else:
            out += text_line(rng)
        out += rng.choice(LINE_ENDS)
        if rng.random() < 0.05:
            out += CRLF
    if rng.random() < 0.3:
        out += b"\x1a" + b"after the end"
    return bytes(out)


def ruzur(build, library, inputs, outputs, chunked):
    command = [str(build / "cli" / "ruzur"), "--filter", str(library), "-t", "trace", "-r",
               "-q", "-j4", "-f", "-d", str(outputs)]
    subprocess.run(command + (["--chunked"] if chunked else []) + [str(inputs)], check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    build, old = Path(sys.argv[1]), Path(sys.argv[2])
    new = Path(sys.argv[3]) if len(sys.argv) > 3 else build / "filter" / "libruzur_ar.so.1"
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 400
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else 26)
    with tempfile.TemporaryDirectory() as work:
        inputs = Path(work) / "in"
        for name, source in (("corpus", CORPUS), ("fuzz", ROOT / "fuzz" / "corpus"),
                             ("examples", ROOT / "examples")):
            if source.is_dir():
                for f in source.rglob("*"):
                    if f.is_file():
                        dest = inputs / name / f.relative_to(source)
                        dest.parent.mkdir(parents=True, exist_ok=True)
                        dest.write_bytes(f.read_bytes())
        (inputs / "random").mkdir(parents=True)
        for i in range(count):
            (inputs / "random" / f"r{i:04}.ws").write_bytes(document(rng))
        for kind in ("ws4_plain", "attributes", "dot_commands", "ws7_notes", "corpus"):
            subprocess.run([str(build / "bench" / "bench_docgen"), kind, "2",
                            str(inputs / f"gen_{kind}.ws")], check=False,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        files = sum(1 for f in inputs.rglob("*") if f.is_file())
        differ = []
        for chunked in (False, True):
            sides = [Path(work) / f"{side}{int(chunked)}" for side in ("old", "new")]
            for library, out in zip((old, new), sides):
                ruzur(build, library, inputs, out, chunked)
            outs = sorted(p.relative_to(sides[0]) for p in sides[0].rglob("*") if p.is_file())
            news = sorted(p.relative_to(sides[1]) for p in sides[1].rglob("*") if p.is_file())
            if outs != news:
                differ.append(f"{'chunked' if chunked else 'straight'}: other files written")
            for rel in outs:
                if not filecmp.cmp(sides[0] / rel, sides[1] / rel, shallow=False):
                    differ.append(f"{'chunked' if chunked else 'straight'}: {rel}")
            print(f"{'chunked' if chunked else 'straight'}: {len(outs)} traces of {files} "
                  f"documents compared")
        for line in differ[:20]:
            print("differs:", line)
        print("same calls" if not differ else f"{len(differ)} traces differ")
        return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
