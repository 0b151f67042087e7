"""WordStar documents from Python: convert, identify and read them through the ruzur_ar filter.

The filter library (``libruzur_ar.so.1``) is loaded on first use: the one given to
:func:`load_filter`, else the one named by ``$RUZUR_FILTER``, else the one beside this package,
in the build tree, or installed, as the ``ruzur`` converter finds it. The GIL is released while
a document is read and rendered, so threads convert side by side.

>>> import ruzur
>>> text = ruzur.convert("letter.ws")                    # doctest: +SKIP
>>> html = ruzur.convert(data, to="html", codepage="cp850")  # doctest: +SKIP
>>> for paragraph in ruzur.read("report.ws"):            # doctest: +SKIP
...     print(paragraph.text)
"""

from __future__ import annotations

import io
import os
from typing import IO, Iterator, List, NamedTuple, Optional, Tuple, Union

from ._model import (
    FilterLoadError,
    InputError,
    Item,
    Note,
    NoteRef,
    PageBreak,
    Paragraph,
    Run,
    SoftHyphen,
    Spacing,
    Tab,
    TabStop,
)
from . import _ruzur

__version__: str = _ruzur.__version__

__all__ = [
    "convert", "identify", "read", "formats", "load_filter", "Document", "Format",
    "InputError", "FilterLoadError", "Paragraph", "Run", "Tab", "SoftHyphen", "PageBreak",
    "NoteRef", "Note", "TabStop", "Spacing", "Item", "__version__",
]

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, IO[bytes]]
FileType = Union[str, int, None]


class Format(NamedTuple):
    """An output format: ``name`` as ``to=`` takes it, the output file ``extension`` without
    the dot, a ``description``, and whether its output is ``binary`` (``bytes``) or text."""

    name: str
    extension: str
    description: str
    binary: bool


def _source(source: Source) -> Tuple[Optional[str], Optional[bytes]]:
    """A path or the document's bytes, from whatever the caller gave."""
    if isinstance(source, bytes):
        return None, source
    if isinstance(source, (bytearray, memoryview)):
        return None, bytes(source)
    if isinstance(source, io.TextIOBase):
        raise TypeError("a file object given as source must be opened in binary mode")
    read = getattr(source, "read", None)
    if read is not None:
        data = read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("a file object given as source must be opened in binary mode")
        return None, bytes(data)
    if isinstance(source, (str, os.PathLike)):
        return os.fsdecode(source), None
    raise TypeError(f"source must be a path, bytes or a binary file object, not {type(source).__name__}")


def _file_type(file_type: FileType) -> Optional[str]:
    return None if file_type is None else str(file_type)


def load_filter(path: Union[str, "os.PathLike[str]", None] = None) -> str:
    """Loads the filter library from ``path`` (else as on first use) for every later call,
    and returns the path loaded. Raises FilterLoadError when it cannot be loaded."""
    return _ruzur.load_filter(None if path is None else os.fsdecode(path))


def formats() -> List[Format]:
    """Every output format, in the order ``ruzur --list-formats`` shows them."""
    return [Format(*f) for f in _ruzur.formats()]


def convert(
    source: Source,
    to: str = "text",
    *,
    codepage: str = "cp437",
    file_type: FileType = None,
    chunked: bool = False,
) -> Union[str, bytes]:
    """Converts one WordStar document, as ``ruzur -t TO`` does, and returns the output:
    ``str`` for the text formats, ``bytes`` for the binary ones (see :func:`formats`).

    ``source`` is a path, the document's bytes, or a file object opened in binary mode.
    ``to`` is a format name or extension ("text", "markdown", "md", "html", ...); ``codepage``
    the code page of the document's 8-bit characters; ``file_type`` overrides detection (a
    name such as "WordStar 7", or an id such as 1067); ``chunked`` reads paragraph by
    paragraph, saving and restoring the filter's state between read calls.

    Raises InputError when the document cannot be read, ValueError for an unknown format,
    file type or code page, and FilterLoadError when the filter cannot be loaded.
    """
    path, data = _source(source)
    return _ruzur.convert(path, data, to, codepage, _file_type(file_type), chunked)


def identify(source: Source, *, file_type: FileType = None) -> str:
    """The document's file type as the filter names it: "WordStar 4 and Below",
    "WordStar 5", "WordStar 6" or "WordStar 7". Raises like :func:`convert`."""
    path, data = _source(source)
    return _ruzur.identify(path, data, _file_type(file_type))


class Document:
    """A document being read. Iterating gives its main-text paragraphs one at a time, each
    read from the file when it is asked for; ``notes`` holds the notes met so far (every note
    a paragraph refers to is there by the time that paragraph is given), all of them once the
    iteration has ended, and ``end`` then says how the document ended: "endMark",
    "endOfInput" or "seekFailed" (None until then).

    ``source`` is the path given ("" for bytes), ``file_type`` the type id it was opened with,
    ``type_name`` its name, ``codepage`` the code page of the text. The file is closed once
    the last paragraph has been read, or by :meth:`close` (``with ruzur.read(p) as d:``).
    """

    def __init__(self, reader: "_ruzur.Reader") -> None:
        self._reader = reader
        self.source, self.file_type, self.type_name, self.codepage = reader.info()

    def __iter__(self) -> Iterator[Paragraph]:
        next_paragraph = self._reader.next
        while True:
            paragraph = next_paragraph()
            if paragraph is None:
                return
            yield paragraph

    @property
    def notes(self) -> List[Note]:
        return self._reader.notes()

    @property
    def end(self) -> Optional[str]:
        return self._reader.end()

    def close(self) -> None:
        """Closes the input; iterating then gives nothing more."""
        self._reader.close()

    def __enter__(self) -> "Document":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<ruzur.Document {self.source!r} {self.type_name!r}>"


def read(
    source: Source,
    *,
    codepage: str = "cp437",
    file_type: FileType = None,
    chunked: bool = False,
) -> Document:
    """Opens a document for reading paragraph by paragraph as the filter reads it; the
    arguments are those of :func:`convert`. Raises like it, at once."""
    path, data = _source(source)
    return Document(_ruzur.Reader(path, data, codepage, _file_type(file_type), chunked))
