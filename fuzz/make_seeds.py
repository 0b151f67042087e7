#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

The seeds are small documents of our own that reach each part of the reader: text and
attributes, line ends, dot commands and rulers, extended sequences, notes. Regression inputs
that a fuzzer found are kept beside them under names starting with "regress-"; this script
leaves those alone.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

CRLF = b"\r\n"
SOFT = b"\x8d\x0a"


def seq(type_, data=b""):
    """An extended sequence: 0x1D, length (type byte to the end), type, data, trailer."""
    length = 1 + len(data) + 3
    return (b"\x1d" + struct.pack("<H", length) + bytes([type_]) + data
            + struct.pack("<H", length) + b"\x1d")


def note(type_, text, number=None):
    """A note whose text is read in line; with a number record at the start of the text."""
    body = b""
    if number is not None:
        body += b"\x1d\x09\x00\x03\x00\x00" + struct.pack("<H", number) + b"\x30\x09\x00\x1d"
    body += text
    return seq(type_, b"\x00" * 5 + body)


DOCUMENTS = {
    "empty": b"",
    "end_mark": b"\x1a",
    "paragraphs": (b"The first paragraph wraps" + SOFT + b"onto a second line." + CRLF + CRLF
                   + b"\xa0\xa0\xa0\xa0\xa0Indented first line" + SOFT
                   + b"and the rest flush." + CRLF + b"No line end at the end"),
    "attributes": (b"\x02bold\x02 \x13under\x13 \x19italic\x19 \x14sup\x14 \x16sub\x16" + CRLF
                   + b"tab\x09here soft\x1ehyphen bind\x0fspace \x1b\x81\x1c esc \x1b\xff\x1c"
                   + CRLF + b"page end\r\x8a\xe8igh bits\x7f\xff" + CRLF + b"\x1atrailing"),
    "dot_commands": (b".LS 2" + CRLF + b".lh 12p" + CRLF + b".TB 5 10 #15" + CRLF
                     + b".RR 1" + CRLF + b".RR L----!----#----R" + CRLF + b".--!---R" + CRLF
                     + b".PA" + CRLF + b".LH 1.5i" + CRLF + b".TB 1i,2.54c,#3\"" + CRLF
                     + b"\xa0.not a dot line" + CRLF + b".X" + CRLF + b"text" + CRLF),
    "sequences": (seq(0, b"\x60") + b".LH 12p" + CRLF
                  + seq(2, b"\x96\x00\x18\x01\x05\x80") + b"font change" + CRLF
                  + seq(9, b"\x00" * 4 + b"\xa0\x04") + b"indented by a tab sequence" + CRLF
                  + b"a" + seq(9, b"\x00" * 4 + b" \x01") + b"tab" + CRLF
                  + seq(9, b"\x00" * 4 + b"!\x01") + b"centred" + CRLF
                  + b"skipped" + seq(7, b"\x00" * 16) + b"after" + CRLF
                  + b"\x1d\x03\x00\x09\x00\x00\x00\x00\x00\x00back" + CRLF
                  + b"cut short \x1d\x40"),
    "notes": (b"Text" + note(3, b"Note text" + CRLF + b"second line", number=7)
              + b" goes on" + CRLF + b"More" + note(6, b"comment") + CRLF
              + b"No number" + note(4, b"\x02bold\x02 note") + CRLF
              + b"Nested" + note(5, b"outer" + note(3, b"inner")) + CRLF
              + b"Unended" + b"\x1d\x20\x00\x03\x00\x00\x00\x00\x00never ends"),
}


def fill(unit, size):
    return unit * (size // len(unit) + 1)


def short_sequence(after):
    """Type 7 with 0 to 3 bytes after the type byte: the note look-ahead's budget grows on it."""
    return bytes([0x1D, after + 1, 0x00, 0x07]) + b"y" * after


# The patterns that once cost work quadratic in the document's length (the adversarial test
# reads them at 1 MB and 8 MB), small enough for the fuzzers to mutate.
HOSTILE = {
    "hostile_note_budget": fill(b"\x1d\x09\x00\x03\x00\x00\x00\x00\x00"
                                + short_sequence(0) + short_sequence(1) + short_sequence(2)
                                + short_sequence(3) + b"\x09\x00\x00xxxxxx", 4096),
    "hostile_lone_cr_dot_lines": fill(b".AB" + b"x" * 60 + b"\r", 4096),
    "hostile_type9_back": fill(b"\x1d\x02\x00\x09a", 4096),
}
DOCUMENTS.update(HOSTILE)


def save_record(**fields):
    """The 840-byte state record with the defaults, and any field replaced."""
    values = dict(savedPosition=0, lineHeight=240, lineSpacing=1, attrFlags=0,
                  savedAttrFlags=0, inNote=0, formatLevel=0, prevSoftEnd=0, softEnd=0,
                  noteLenHigh=0, noteLenLow=0, alignment=1, savedAlignment=1, firstLine=1,
                  noteBytesLeft=0, leftMargin=0, rightMargin=65, wrapMargin=65, paraIndent=0,
                  tabCount=12, fontId=5, fontSize=24)
    values.update(fields)
    head = struct.pack("<IiH11BxhhhhhhHh2x", values["savedPosition"], values["lineHeight"],
                       values["lineSpacing"], values["attrFlags"], values["savedAttrFlags"],
                       values["inNote"], values["formatLevel"], values["prevSoftEnd"],
                       values["softEnd"], values["noteLenHigh"], values["noteLenLow"],
                       values["alignment"], values["savedAlignment"], values["firstLine"],
                       values["noteBytesLeft"], values["leftMargin"], values["rightMargin"],
                       values["wrapMargin"], values["paraIndent"], values["tabCount"],
                       values["fontId"], values["fontSize"])
    assert len(head) == 40
    tabs = b"".join(struct.pack("<iB3x", 500 * (i + 1), 1) for i in range(12))
    tabs += fields.get("tabs", b"\xff" * (100 * 8 - len(tabs)))
    record = (head + tabs)[:840]
    return record + b"\x00" * (840 - len(record))


RECORDS = {
    "defaults": save_record(),
    "tab_count_huge": save_record(tabCount=32767),
    "tab_count_negative": save_record(tabCount=-5),
    "in_note": save_record(inNote=1, noteLenLow=0x0B, noteLenHigh=0, noteBytesLeft=3,
                           savedAttrFlags=0x1F),
    "note_bytes_negative": save_record(inNote=7, noteBytesLeft=-32768),
    "margins_wild": save_record(leftMargin=-32768, rightMargin=32767, wrapMargin=-1,
                                paraIndent=32767, firstLine=0, prevSoftEnd=1, softEnd=1),
    "font_and_spacing": save_record(fontId=65535, fontSize=-32768, lineSpacing=65535,
                                    lineHeight=0x7FFFFFFF, attrFlags=0xFF, alignment=3,
                                    formatLevel=200),
    "position_far": save_record(savedPosition=0xFFFFFFF0),
}

DOT_TEXTS = {
    # selector, parameter, text
    "collect_number": (0x03, 0, b" 2" + CRLF),
    "collect_ruler": (0x03, 0, b"L----!----#----R" + CRLF),
    "collect_sequence": (0x03, 1, b"\x1d\x03\x00\r\nA 5" + CRLF),
    "collect_short_reads": (0x0B, 2, b"1.5i+2*3c/0" + SOFT),
    "raw_units": (0x07, 1, "1.5+1 2.54c 12p 10/0 3.00/2 -5\"".encode("utf-16-le")),
    "tab_stops": (0x83, 0, b"TB 5 10 #15,1i 2.54c" + CRLF),
    "tab_stops_full": (0xC3, 100, b"TB " + b" ".join(b"%d" % i for i in range(1, 130)) + CRLF),
    "ruler_number": (0x81, 0, b"RR 1" + CRLF),
    "ruler_text": (0x80, 0, b"RR   L--!--#--R" + CRLF),
    "line_height": (0x83, 0, b"LH 12p" + CRLF),
    "unknown_ruler": (0x80, 0, b"--!---R" + CRLF),
}


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    for name, doc in DOCUMENTS.items():
        write("document", name, doc)
        # flags: short reads, seek and read failures; a script that stops at most paragraphs
        write("chunks", name, bytes([0x00, 1, 0x55]) + doc)
        write("chunks", name + "_hostile", bytes([0x1B, 4, 0x36, 0xA5, 0x0F, 0x00]) + doc)
        for selector in (0x00, 0x03, 0x08):
            write("host_render", "%s_%02x" % (name, selector), bytes([selector]) + doc)
        for mode in range(4):
            write("differential", "%s_mode%d" % (name, mode), bytes([mode | (mode << 3)]) + doc)
        write("differential", name + "_interleaved", bytes([0x20 | 0x0C]) + doc)
    for name, record in RECORDS.items():
        write("restored_state", name, record + DOCUMENTS["dot_commands"] + DOCUMENTS["notes"])
    for name, (selector, parameter, text) in DOT_TEXTS.items():
        write("dot_parsers", name, bytes([selector, parameter]) + text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
