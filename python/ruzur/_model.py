"""The document model as Python objects, and the package's exceptions.

Lengths are in twips (1/1440 inch; a WordStar column is 144 twips, the text area 65 columns,
9360 twips); font sizes in half points (24 is 12 pt). Text is Unicode, converted from the
document's 8-bit codes through the code page the document was read with.
"""

from __future__ import annotations

import errno
from dataclasses import dataclass, field
from typing import Any, Dict, Literal, Optional, Tuple, Union


class InputError(OSError):
    """A document cannot be read: missing, not a regular file, too large, unreadable, or not a
    WordStar document at all.

    ``reason`` is the reason alone, as ``ruzur`` prints it after the file name; ``source`` the
    path given (as :func:`os.fsdecode` spells it), or None for bytes and file objects. It is an
    :class:`OSError` with ``errno``, ``strerror`` (the reason) and ``filename`` (the source);
    the one raised for a missing file is also a :class:`FileNotFoundError`, for a directory an
    :class:`IsADirectoryError`, without permission a :class:`PermissionError`.
    """

    def __init__(self, reason: str, source: Optional[str] = None,
                 code: Optional[int] = None) -> None:
        super().__init__(code, reason, source)
        self.reason = reason
        self.source = source

    def __str__(self) -> str:
        return f"{self.source}: {self.reason}" if self.source else self.reason

    def __reduce__(self) -> Tuple[Any, ...]:  # pickles (to and from Dask workers) as made
        return (input_error, (self.reason, self.source, self.errno))


class _MissingInput(InputError, FileNotFoundError):
    pass


class _DirectoryInput(InputError, IsADirectoryError):
    pass


class _ForbiddenInput(InputError, PermissionError):
    pass


class _NotADirectoryInput(InputError, NotADirectoryError):
    pass


_BY_ERRNO = {errno.ENOENT: _MissingInput, errno.EISDIR: _DirectoryInput,
             errno.EACCES: _ForbiddenInput, errno.EPERM: _ForbiddenInput,
             errno.ENOTDIR: _NotADirectoryInput}


def input_error(reason: str, source: Optional[str] = None, code: Optional[int] = None) -> InputError:
    """The InputError for a reason and its errno: of the OSError subclass that errno has."""
    return _BY_ERRNO.get(code or 0, InputError)(reason, source, code or None)


class FilterLoadError(Exception):
    """The filter library ``libruzur_ar.so`` cannot be found or loaded."""


class FormatUnavailable(RuntimeError):
    """An output format whose renderer is a module of its own cannot be made here: PDF needs
    ``ruzur_pdf.so`` beside the package and the libraries it links (Pango, Cairo). The message
    says why it did not load."""


@dataclass(frozen=True, slots=True)
class TabStop:
    """A tab stop: ``kind`` "ordinary" or "decimal", ``position`` in twips from the text
    area's left edge, ``character`` "." for a decimal stop, else ""."""

    kind: Literal["ordinary", "decimal"]
    position: int
    character: str = ""


@dataclass(frozen=True, slots=True)
class Spacing:
    """Line spacing: ``height`` in twips from one baseline to the next (240 is single spacing
    at six lines per inch); ``kind`` "exact" (line spacing x line height) or "multiple"
    (line spacing x 240)."""

    kind: Literal["exact", "multiple"]
    height: int


@dataclass(frozen=True, slots=True)
class Run:
    """Characters in one format. ``font`` indexes the filter's font table, ``font_name`` is
    its name there ("" when it has none), ``size`` is in half points."""

    text: str
    bold: bool = False
    italic: bool = False
    underline: bool = False
    superscript: bool = False
    subscript: bool = False
    font: int = 5
    font_name: str = ""
    size: int = 24


@dataclass(frozen=True, slots=True)
class Tab:
    """A tab: to the next tab stop."""


@dataclass(frozen=True, slots=True)
class SoftHyphen:
    """A place where the word may be broken, printed as "-" only there."""


@dataclass(frozen=True, slots=True)
class PageBreak:
    """A page ends after this line."""


@dataclass(frozen=True, slots=True)
class NoteRef:
    """Where a note stands in the text: ``note`` indexes ``Document.notes``."""

    note: int


Item = Union[Run, Tab, SoftHyphen, PageBreak, NoteRef]


@dataclass(frozen=True, slots=True)
class Paragraph:
    """A paragraph in the format in force at its end, where the filter reports it.

    ``first_line`` is measured from the text area's left edge, like ``left`` (not relative
    to it); ``right`` from the text area's right edge. ``ended`` is False only for a last
    paragraph that the input cut off before its paragraph end.
    """

    left: int
    right: int
    first_line: int
    alignment: Literal["normal", "centre"]
    spacing: Spacing
    tabs: Tuple[TabStop, ...]
    text_area: Tuple[int, int]
    content: Tuple[Item, ...]
    ended: bool = True
    # The page-layout dot commands before the paragraph, as the JSON output's "page" shows
    # them: {"command": "PL", "value": 15840}, {"command": "HE", "line": 1, "text": ...}.
    page: Tuple[Dict[str, Any], ...] = ()

    @property
    def text(self) -> str:
        """The paragraph's characters, a tab as "\\t"; soft hyphens, page breaks and note
        references leave nothing."""
        return "".join(
            i.text if isinstance(i, Run) else "\t" if isinstance(i, Tab) else ""
            for i in self.content
        )


@dataclass(frozen=True, slots=True)
class Note:
    """A note: ``kind`` "numbered" (footnotes and endnotes) or "other" (annotations),
    ``number`` as its text gives it (1 when it gives none), ``ended`` False when the input
    ended inside it."""

    kind: Literal["numbered", "other"]
    number: int
    paragraphs: Tuple[Paragraph, ...] = field(default_factory=tuple)
    ended: bool = True

    @property
    def text(self) -> str:
        """The note's paragraphs' text (:attr:`Paragraph.text`), one line each."""
        return "\n".join(p.text for p in self.paragraphs)
