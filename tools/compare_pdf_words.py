#!/usr/bin/env python3
"""Compares the words of two PDFs and where they stand, page by page, as poppler reads them
(pdftotext -bbox): the same words in the same order, each box within a tolerance.

    tools/compare_pdf_words.py A.pdf B.pdf [--tolerance POINTS]

Prints the first differences; exits 1 when there are any, 0 when none.
"""
import argparse
import re
import subprocess
import sys

WORD = re.compile(
    r'<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">(.*?)</word>'
)


def pages(pdf):
    """Each page's words, as (text, xMin, yMin, xMax, yMax)."""
    html = subprocess.run(
        ["pdftotext", "-bbox", pdf, "-"], check=True, capture_output=True, text=True
    ).stdout
    out = []
    for page in html.split("<page ")[1:]:
        size = re.match(r'width="([0-9.]+)" height="([0-9.]+)"', page)
        words = [(m[5], *map(float, m.groups()[:4])) for m in WORD.finditer(page)]
        out.append((tuple(map(float, size.groups())), words))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--tolerance", type=float, default=0.1)
    args = parser.parse_args()
    a, b = pages(args.a), pages(args.b)
    problems = []
    if len(a) != len(b):
        problems.append(f"{len(a)} pages against {len(b)}")
    words = 0
    for number, ((size_a, words_a), (size_b, words_b)) in enumerate(zip(a, b), 1):
        if size_a != size_b:
            problems.append(f"page {number}: size {size_a} against {size_b}")
        if len(words_a) != len(words_b):
            problems.append(f"page {number}: {len(words_a)} words against {len(words_b)}")
        for wa, wb in zip(words_a, words_b):
            words += 1
            if wa[0] != wb[0]:
                problems.append(f"page {number}: {wa[0]!r} against {wb[0]!r}")
            elif any(abs(p - q) > args.tolerance for p, q in zip(wa[1:], wb[1:])):
                problems.append(f"page {number}: {wa[0]!r} at {wa[1:]} against {wb[1:]}")
    for p in problems[:20]:
        print(p)
    print(f"{len(a)} pages, {words} words compared, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
