"""A tree of many small WordStar documents, for the batch tests and the benchmark."""

from pathlib import Path


def tiny_document(i: int) -> bytes:
    """A few dozen bytes in one of several shapes: plain, attributes, a dot command, high-bit
    word ends (WordStar 4), a WordStar 7 header."""
    shape = i % 5
    if shape == 1:
        return b"\x02Bold\x02 and \x13under\x13 %d\r\n" % i
    if shape == 2:
        return b".LS 2\r\nSpaced %d\r\n\x1a" % i
    if shape == 3:
        return b"Wor\xe4 end\xf3 %d\x8d\x0anext line\r\n" % i
    if shape == 4:
        return b"\x1d\x05\x00\x00\x70\x05\x00\x1dSeven %d\r\n\x1a" % i
    return b"Document %d.\r\n" % i


def make_tree(root: Path, count: int, per_directory: int = 100) -> None:
    """`count` documents below `root`, d00/doc00000.ws on, `per_directory` to a directory."""
    for i in range(count):
        d = root / f"d{i // per_directory:02d}"
        if i % per_directory == 0:
            d.mkdir(parents=True)
        (d / f"doc{i:05d}.ws").write_bytes(tiny_document(i))
