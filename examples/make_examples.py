#!/usr/bin/env python3
"""Writes the sample WordStar documents of this directory, byte for byte.

    python3 examples/make_examples.py            # (re)write letter.ws and report.ws
    python3 examples/make_examples.py --check    # exit 1 if the files differ from this script

letter.ws  a WordStar 4 letter: dot commands (.LS, .TB, .PA, a .RR ruler), paragraphs that
           word wrap left with soft returns (0x8D 0x0A) and justified with soft spaces (0xA0),
           the high bit on the last letter of each wrapped line as WordStar sets it, the five
           character attributes, tabs to decimal stops, an indented block, a page end
           (0x0D 0x8A) and the end-of-document mark 0x1A.
pages.ws   a WordStar 4 document that sets its own page: paper length, top and bottom margins,
           page offset, header margin (.PL .MT .MB .PO .HM), a header with the page number
           (.HE with #) and a footer (.FO), numbering from 5 (.PN), a new page (.PA), a block
           kept on one page (.CP), and no page numbers from the last page on (.OP).
report.ws  a WordStar 7 document: the 128-byte version header, font changes (extended
           sequence type 2), a centred heading (type 9 with kind '!'), tabs (type 9), indent
           columns (type 9 with kind 0xA0) and two footnotes (type 3) whose text carries the
           note number record, one of them of two paragraphs.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

BOLD, UNDERLINE, ITALIC, SUPER, SUB = b"\x02", b"\x13", b"\x19", b"\x14", b"\x16"
HARD, SOFT, PAGE_END = b"\x0d\x0a", b"\x8d\x0a", b"\x0d\x8a"
SOFT_SPACE, TAB, END = b"\xa0", b"\x09", b"\x1a"


def seq(kind, data, trailer_last=0x1D):
    """An extended sequence: 0x1D, length (type byte to the end), type, data, trailer."""
    length = 1 + len(data) + 3
    lo, hi = length & 0xFF, length >> 8
    return bytes([0x1D, lo, hi, kind]) + data + bytes([lo, hi, trailer_last])


def mark_word_end(w):
    """WordStar 3 and 4 set the high bit on the last letter of a word (attribute codes after
    it stay as they are); a word holding an extended sequence is left alone."""
    if 0x1D in w:
        return w
    k = len(w) - 1
    while k >= 0 and w[k] < 0x20:
        k -= 1
    if k < 0:
        return w
    return w[:k] + bytes([w[k] | 0x80]) + w[k + 1:]


def cols(w):
    """Columns a word takes: attribute codes none, an extended sequence none."""
    n, i = 0, 0
    while i < len(w):
        if w[i] == 0x1D:
            i += 3 + w[i + 1] + 256 * w[i + 2]
            continue
        n += w[i] >= 0x20
        i += 1
    return n


def word_wrap(words, width, margin=0, high_bit=False):
    """WordStar's word wrap: lines of at most `width` columns (the margin of soft spaces
    included); each but the last keeps its blank at the end, is justified with soft spaces
    after the blanks and ends with a soft return; the last ends with a hard return."""
    lines, line = [], []
    for w in words:
        used = margin + sum(cols(x) for x in line) + len(line)
        if line and used + cols(w) > width:
            lines.append(line)
            line = []
        line.append(w)
    lines.append(line)

    out = b""
    for n, line in enumerate(lines):
        if high_bit:
            line = [mark_word_end(w) for w in line]
        out += SOFT_SPACE * margin
        if n == len(lines) - 1:
            out += b" ".join(line) + HARD
            continue
        room = width - margin - sum(cols(x) for x in line) - (len(line) - 1)
        gaps = max(1, len(line) - 1)
        text = b""
        for i, w in enumerate(line[:-1]):
            # Justification pads with soft spaces, which the reader drops inside a line.
            extra = room // gaps + (1 if i < room % gaps else 0)
            text += w + b" " + SOFT_SPACE * extra
        out += text + line[-1] + b" " + SOFT
    return out


def ruler(left, right, every=5):
    """Ruler text as it follows .RR: its first character stands in column 3."""
    cols = []
    for col in range(3, right + 1):
        if col == left:
            cols.append("L")
        elif col == right:
            cols.append("R")
        elif col % every == 0 and (left is None or col > left):
            cols.append("!")
        else:
            cols.append("-")
    return "".join(cols).encode("ascii")


def words(text):
    return [w.encode("ascii") for w in text.split()]


def letter():
    d = b""
    d += b".LS 1" + HARD
    d += b".TB 5 25 #50" + HARD
    d += SOFT_SPACE * 40 + b"12 Harbour Road" + HARD
    d += SOFT_SPACE * 40 + b"Porthleven" + HARD
    d += SOFT_SPACE * 40 + b"3rd March 1987" + HARD
    d += HARD
    d += b"Dear Ms Lambert," + HARD
    d += HARD
    d += word_wrap(
        words("Thank you for your letter of the 24th, and for the")
        + [BOLD + b"catalogue" + BOLD]
        + words("that came with it. I have read it with")
        + [ITALIC + b"great" + ITALIC]
        + words("interest, and I should like to order the items below, to be sent to the address above before the end of the month if that can be done."),
        65, high_bit=True)
    d += HARD
    d += b"Item" + TAB + b"Code" + TAB + b"Price" + HARD
    d += b"Brass hinges" + TAB + b"H-12" + TAB + b"12.50" + HARD
    d += b"Oak dowels" + TAB + b"D-7" + TAB + b"3.25" + HARD
    d += b"Linseed oil" + TAB + b"L-1" + TAB + b"104.00" + HARD
    d += HARD
    d += b".LS 2" + HARD
    d += word_wrap(
        words("The dowels should be the")
        + [UNDERLINE + b"seasoned" + UNDERLINE]
        + words("kind; the last ones were green and split within a week. This paragraph is double spaced, as the dot command before it asks."),
        65, high_bit=True)
    d += b".LS 1" + HARD
    d += HARD
    d += b".RR" + ruler(5, 60) + HARD
    d += word_wrap(
        words("A ruler line sets this block in by five columns on either side. It also holds the note that the oil is for the")
        + [b"1" + SUPER + b"st" + SUPER]
        + words("coat only; the formula of water,")
        + [b"H" + SUB + b"2" + SUB + b"O,"]
        + words("has no place in it."),
        60, margin=5, high_bit=True)
    d += b".RR" + ruler(None, 65) + HARD
    d += HARD
    d += b"Yours sincerely," + PAGE_END
    d += b".PA" + HARD
    d += b"Post scriptum: the " + BOLD + ITALIC + b"old" + ITALIC + BOLD + b" price list is enclosed." + HARD
    d += END
    return d


def pages():
    filler = ("WordStar prints this document on pages of sixty lines with a top margin of "
              "five and a bottom margin of six, the text twelve columns from the paper's "
              "edge, under a header that carries the page number.")
    d = b""
    for command in (b".PL 60", b".MT 5", b".MB 6", b".PO 12", b".HM 3",
                    b".HE Pages sample" + b" " * 32 + b"page #",
                    b".FO" + b" " * 23 + b"-- printed by WordStar --", b".PN 5"):
        d += command + HARD
    d += b"First page" + HARD
    d += HARD
    for n in range(3):
        d += word_wrap(words("Paragraph %d. " % (n + 1) + filler), 65) + HARD
    d += b".PA" + HARD
    d += b"Second page" + HARD
    d += HARD
    for n in range(44):
        d += b"Line %d of the second page." % (n + 1) + HARD
    d += b".CP 10" + HARD
    for n in range(8):
        d += b"Kept together, line %d of 8." % (n + 1) + HARD
    d += b".PA" + HARD
    d += b".OP" + HARD
    d += b"Last page, which carries no page number." + HARD
    d += END
    return d


def version_header(release=0x70):
    """The 128-byte header of WordStar 5 to 7 files: an extended sequence of type 0."""
    body = bytes([release]) + bytes(128 - 3 - 1 - 1 - 3)
    return seq(0x00, body)


def font(number, half_points):
    # With bit 15 of w3 set the size is w2 in tenths of a half point; w3's low byte is the
    # font number.
    w1, w2, w3 = 0, half_points * 10, 0x8000 | number
    return seq(0x02, w1.to_bytes(2, "little") + w2.to_bytes(2, "little") + w3.to_bytes(2, "little"))


def tab9(kind, count):
    return seq(0x09, bytes(4) + bytes([kind, count]))


def footnote(number, text):
    record = bytes([0x1D, 0x09, 0x00, 0x03, 0x00, 0x00, number & 0xFF, number >> 8, 0x30,
                    0x09, 0x00, 0x1D])
    return seq(0x03, bytes(5) + record + text)


def report():
    d = version_header()
    d += font(3, 28) + tab9(ord("!"), 20) + BOLD + b"Survey of the Harbour Wall" + BOLD + HARD
    d += font(5, 24) + HARD
    d += word_wrap(
        words("The wall was inspected on the 2nd of May at low water. Its seaward face is sound along most of its")
        + [b"length" + footnote(1, b"Measured from the slipway to the light." + HARD)]
        + words("but three courses near the light have lost their pointing."),
        65)
    d += HARD
    d += b".TB 16 28" + HARD
    d += tab9(0xA0, 5) + b"Section" + tab9(0x20, 3) + b"Length" + tab9(0x20, 6) + b"State" + HARD
    d += tab9(0xA0, 5) + b"North" + tab9(0x20, 5) + b"40 m" + tab9(0x20, 8) + b"sound" + HARD
    d += tab9(0xA0, 5) + b"Light" + tab9(0x20, 5) + b"12 m" + tab9(0x20, 8) + b"repoint" + HARD
    d += HARD
    d += word_wrap(
        words("Repairs to the pointing should be made before the")
        + [b"winter" + footnote(2, b"The contractor can start in August." + HARD +
                                b"A second visit is planned for October.")]
        + words("and the work inspected again in the spring, when the storms are over and the wall has dried out."),
        65)
    d += HARD
    d += font(15, 20) + ITALIC + b"Prepared for the harbour committee." + ITALIC + HARD
    d += END
    return d


def main():
    files = {"letter.ws": letter(), "report.ws": report(), "pages.ws": pages()}
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in files.items():
        path = os.path.join(HERE, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale) + " (run examples/make_examples.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
