"""WordStar documents from Python: convert, identify and read them through the ruzur_ar filter.

The filter library (``libruzur_ar.so.1``) is loaded on first use: the one given to
:func:`load_filter`, else the one named by ``$RUZUR_FILTER``, else the one beside this package,
in the build tree, or installed, as the ``ruzur`` converter finds it. The GIL is released while
a document is read and rendered, so threads convert side by side.

A document is given as a path (``str``, ``bytes`` or any ``os.PathLike``, as :func:`open`
takes one; names that are not UTF-8 come as :func:`os.fsdecode` spells them), a binary file
object, or its bytes as ``data=``.

>>> import ruzur
>>> text = ruzur.convert("letter.ws")                    # doctest: +SKIP
>>> html = ruzur.convert(data=data, to="html", codepage="cp850")  # doctest: +SKIP
>>> for paragraph in ruzur.read("report.ws"):            # doctest: +SKIP
...     print(paragraph.text)
"""

from __future__ import annotations

import io
import os
import threading
import warnings
from typing import IO, Iterator, List, Literal, NamedTuple, Optional, Tuple, Union, overload

from ._model import (
    FilterLoadError,
    FormatUnavailable,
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
    "TextFormat", "BinaryFormat", "Paper",
    "InputError", "FilterLoadError", "FormatUnavailable", "Paragraph", "Run", "Tab",
    "SoftHyphen", "PageBreak", "NoteRef", "Note", "TabStop", "Spacing", "Item", "__version__",
]

#: A path as :func:`open` takes one.
PathName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
#: A document: a path or a binary file object (read from where it stands to its end).
Source = Union[PathName, IO[bytes]]
#: A document's bytes, given as ``data=``.
Data = Union[bytes, bytearray, memoryview]
FileType = Union[str, int, None]
#: The names (and extensions) ``to=`` takes whose output is text, ``str``...
TextFormat = Literal["text", "txt", "markdown", "md", "html", "htm", "xhtml", "rtf", "json",
                     "trace", "log"]
#: ...and those whose output is ``bytes``.
BinaryFormat = Literal["docx", "odt", "pdf"]
Paper = Literal["letter", "a4"]


class Format(NamedTuple):
    """An output format: ``name`` as ``to=`` takes it, the output file ``extension`` without
    the dot, a ``description``, and whether its output is ``binary`` (``bytes``) or text."""

    name: str
    extension: str
    description: str
    binary: bool


def _path(path: PathName) -> bytes:
    """The path's bytes, as the system sees them. A NUL ends a name there, so, as open()
    does, a name that holds one is refused rather than cut."""
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte")
    return name


def _read_file(source: IO[bytes]) -> bytes:
    """What a file object holds from where it stands, leaving a seekable one there."""
    position: Optional[int] = None
    try:
        if source.seekable():
            position = source.tell()
    except (AttributeError, OSError, ValueError):
        position = None
    data = source.read()
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError("a file object given as source must be opened in binary mode")
    if position is not None:
        source.seek(position)
    return bytes(data)


def _source(source: Optional[Source], data: Optional[Data]) -> Tuple[Optional[bytes], Optional[bytes]]:
    """A path or the document's bytes, from whatever the caller gave."""
    if data is not None:
        if source is not None:
            raise TypeError("give either a source or data=, not both")
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"data= takes bytes, not {type(data).__name__}")
        return None, bytes(data)
    if isinstance(source, bytes):
        warnings.warn(
            "a document's bytes given as the source are deprecated: pass them as data=; a "
            "later release takes bytes as a path, as open() does (today: os.fsdecode(path))",
            DeprecationWarning, stacklevel=3)
        return None, source
    if isinstance(source, (bytearray, memoryview)):  # never a path
        return None, bytes(source)
    if isinstance(source, io.TextIOBase):
        raise TypeError("a file object given as source must be opened in binary mode")
    if hasattr(source, "read"):
        return None, _read_file(source)  # type: ignore[arg-type]
    if isinstance(source, (str, os.PathLike)):
        return _path(source), None
    if source is None:
        raise TypeError("a document is needed: a path, a binary file object or data=")
    raise TypeError(f"source must be a path or a binary file object, not {type(source).__name__}")


def _option(text: str) -> str:
    """A name given as an option (format, code page, paper): refused when it holds a NUL, which
    would end it early on the way to the library."""
    if "\0" in text:
        raise ValueError("embedded null byte")
    return text


def _file_type(file_type: FileType) -> Optional[str]:
    return None if file_type is None else _option(str(file_type))


def load_filter(path: Optional[PathName] = None) -> str:
    """Loads the filter library from ``path`` (else as on first use) for every later call,
    and returns the path loaded. Raises FilterLoadError when it cannot be loaded."""
    return _ruzur.load_filter(None if path is None else _path(path))


def formats() -> List[Format]:
    """Every output format, in the order ``ruzur --list-formats`` shows them."""
    return [Format(*f) for f in _ruzur.formats()]


# Text formats give str, binary ones bytes; a name known only when the program runs, either.
@overload
def convert(source: Optional[Source] = None, to: TextFormat = "text", *, data: Optional[Data] = None,
            codepage: str = "cp437", file_type: FileType = None, chunked: bool = False,
            paper: Paper = "letter", page_numbers: bool = True,
            keep_default_font: bool = False) -> str: ...
@overload
def convert(source: Optional[Source], to: BinaryFormat, *, data: Optional[Data] = None,
            codepage: str = "cp437", file_type: FileType = None, chunked: bool = False,
            paper: Paper = "letter", page_numbers: bool = True,
            keep_default_font: bool = False) -> bytes: ...
@overload
def convert(source: None = None, *, to: BinaryFormat, data: Data,
            codepage: str = "cp437", file_type: FileType = None, chunked: bool = False,
            paper: Paper = "letter", page_numbers: bool = True,
            keep_default_font: bool = False) -> bytes: ...
@overload
def convert(source: Optional[Source] = None, to: str = "text", *, data: Optional[Data] = None,
            codepage: str = "cp437", file_type: FileType = None, chunked: bool = False,
            paper: Paper = "letter", page_numbers: bool = True,
            keep_default_font: bool = False) -> Union[str, bytes]: ...


def convert(
    source: Optional[Source] = None,
    to: str = "text",
    *,
    data: Optional[Data] = None,
    codepage: str = "cp437",
    file_type: FileType = None,
    chunked: bool = False,
    paper: Paper = "letter",
    page_numbers: bool = True,
    keep_default_font: bool = False,
) -> Union[str, bytes]:
    """Converts one WordStar document, as ``ruzur -t TO`` does, and returns the output:
    ``str`` for the text formats, ``bytes`` for the binary ones (see :func:`formats`).

    ``source`` is a path (``str``, ``bytes``, ``os.PathLike``) or a file object opened in
    binary mode, read from where it stands to its end (and put back there when it can
    seek); ``data`` the document's bytes instead. ``to`` is a format name or extension
    ("text", "markdown", "md", "html", ...); ``codepage`` the code page of the document's
    8-bit characters (``--codepage``); ``file_type`` overrides detection (``--type``: a name
    such as "WordStar 7", or an id such as 1067); ``chunked`` reads paragraph by paragraph,
    saving and restoring the filter's state between read calls. For the PDF, ``paper``
    ("letter" or "a4", ``--paper``) and ``page_numbers`` (False: ``--no-page-numbers``);
    ``keep_default_font`` (``--keep-default-font``) keeps the filter's default font as named
    in HTML, RTF and PDF instead of a fixed-pitch face.

    A document's bytes given as ``source`` still work, with a DeprecationWarning: a later
    release takes ``bytes`` there as a path, as :func:`open` does.

    Raises InputError (an OSError) when the document cannot be read or is not a WordStar
    document (a file with another format's signature, unless ``file_type`` is given),
    ValueError for an unknown format, file type, code page or paper, or a path that holds a
    NUL, FilterLoadError when the filter cannot be loaded, and FormatUnavailable (a
    RuntimeError) for PDF when its module cannot be loaded.
    """
    path, content = _source(source, data)
    return _ruzur.convert(path, content, _option(to), _option(codepage), _file_type(file_type),
                          chunked, _option(str(paper).lower()), page_numbers, keep_default_font)


def identify(source: Optional[Source] = None, *, data: Optional[Data] = None,
             file_type: FileType = None) -> str:
    """The document's file type as the filter names it: "WordStar 4 and Below",
    "WordStar 5", "WordStar 6" or "WordStar 7". A file object is left where it was when it
    can seek (else it is consumed). A file with another format's signature (PNG, PDF, ZIP,
    ...) raises InputError "not a WordStar document (...)", as ``ruzur --identify`` reports
    it. Raises like :func:`convert`."""
    path, content = _source(source, data)
    return _ruzur.identify(path, content, _file_type(file_type))


class Document:
    """A document being read. Iterating gives its main-text paragraphs one at a time, each
    read from the file when it is first asked for and kept, so the document can be walked
    again (:attr:`paragraphs` reads the rest and gives them all). ``notes`` holds the notes
    met so far (every note a paragraph refers to is there by the time that paragraph is
    given), all of them once the last paragraph has been read, and ``end`` then says how the
    document ended: "endMark", "endOfInput" or "seekFailed" (None until then).

    ``source`` is the path given, as :func:`os.fsdecode` spells it ("" for bytes and file
    objects), ``file_type`` the type id it was opened with, ``type_name`` its name,
    ``codepage`` the code page of the text. The file is closed once the last paragraph has
    been read, or by :meth:`close` (``with ruzur.read(p) as d:``).
    """

    def __init__(self, reader: "_ruzur.Reader") -> None:
        self._reader = reader
        self._read: List[Paragraph] = []
        self._lock = threading.Lock()  # one reads on; the others then find it kept
        self.source, self.file_type, self.type_name, self.codepage = reader.info()

    def _paragraph(self, index: int) -> Optional[Paragraph]:
        with self._lock:
            while index >= len(self._read):
                paragraph = self._reader.next()
                if paragraph is None:
                    return None
                self._read.append(paragraph)
            return self._read[index]

    def __iter__(self) -> Iterator[Paragraph]:
        index = 0
        while True:
            paragraph = self._paragraph(index)
            if paragraph is None:
                return
            yield paragraph
            index += 1

    @property
    def paragraphs(self) -> List[Paragraph]:
        """Every main-text paragraph, the rest read now."""
        for _ in self:
            pass
        return list(self._read)

    @property
    def notes(self) -> List[Note]:
        return self._reader.notes()

    @property
    def end(self) -> Optional[str]:
        return self._reader.end()

    def close(self) -> None:
        """Closes the input and lets go of the paragraphs kept; iterating then gives nothing."""
        with self._lock:
            self._reader.close()
            self._read = []

    def __enter__(self) -> "Document":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<ruzur.Document {self.source!r} {self.type_name!r}>"


def read(
    source: Optional[Source] = None,
    *,
    data: Optional[Data] = None,
    codepage: str = "cp437",
    file_type: FileType = None,
    chunked: bool = False,
) -> Document:
    """Opens a document for reading paragraph by paragraph as the filter reads it; the
    arguments are those of :func:`convert`. A file object is read at once, and left where it
    was when it can seek. Raises like :func:`convert`, at once."""
    path, content = _source(source, data)
    return Document(_ruzur.Reader(path, content, _option(codepage), _file_type(file_type), chunked))
