"""What the package takes as a document and how it refuses one: names that are not UTF-8,
FIFOs, file objects, files of other formats, NULs in names and options, its errors as
OSErrors, and the API's shape (data=, options, walking a document again, notes' text)."""

import os
import subprocess
import sys
import warnings

import pytest

import ruzur
from conftest import EXAMPLES, run_cli, ruzur_cli

LATIN_NAME = b"CAF\x82.WS"  # a DOS name: not UTF-8
DOCUMENT = b"Caf\x82 au lait.\r\n"


@pytest.fixture
def latin(tmp_path):
    path = os.path.join(os.fsencode(tmp_path), LATIN_NAME)
    with open(path, "wb") as f:
        f.write(DOCUMENT)
    return path


def test_names_that_are_not_utf8_read_as_the_converter_reads_them(latin):
    expected = run_cli(os.fsdecode(latin))[1].decode()
    entry = next(e for e in os.scandir(os.path.dirname(latin)) if e.name == LATIN_NAME)
    for name in (os.fsdecode(latin), entry):  # str with surrogateescape, os.PathLike[bytes]
        assert ruzur.convert(name) == expected
        assert ruzur.identify(name) == "WordStar 4 and Below"
        document = ruzur.read(name)
        assert "".join(p.text + "\n" for p in document) == expected
        assert document.source == os.fsdecode(latin)  # as os.fsdecode spells it
    missing = latin + b"X"
    with pytest.raises(FileNotFoundError) as caught:
        ruzur.convert(os.fsdecode(missing))
    assert os.fsencode(caught.value.filename) == missing


def run_python(code, *args, timeout=60):
    """A snippet in a fresh interpreter, so that a call that blocks cannot hold up the suite."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", code, *map(str, args)], env=env,
                          capture_output=True, text=True, timeout=timeout)


def test_a_fifo_is_refused_at_once(tmp_path):
    fifo = tmp_path / "f.ws"
    os.mkfifo(fifo)
    # With no writer, an open that waits for one never returns.
    done = subprocess.run([ruzur_cli(), str(fifo)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 1 and done.stderr == f"ruzur: {fifo}: not a regular file\n"
    code = ("import sys, ruzur\n"
            "for call in (ruzur.convert, ruzur.identify, ruzur.read):\n"
            "    try:\n        call(sys.argv[1])\n"
            "    except ruzur.InputError as e:\n        print(e.reason)\n")
    out = run_python(code, fifo)
    assert out.stdout.splitlines() == ["not a regular file"] * 3, out.stderr


def test_file_objects_are_left_where_they_were():
    data = EXAMPLES[0].read_bytes()
    expected = ruzur.convert(data=data)
    with open(EXAMPLES[0], "rb") as f:
        assert ruzur.identify(f) == ruzur.identify(EXAMPLES[0]) and f.tell() == 0
        assert [p.text for p in ruzur.read(f)] == [p.text for p in ruzur.read(EXAMPLES[0])]
        assert ruzur.convert(f) == expected and f.tell() == 0
        f.seek(len(data))
        assert ruzur.convert(f) == ruzur.convert(data=b"")  # from where it stands
    read, write = os.pipe()  # unseekable: read once, consumed
    os.write(write, data)
    os.close(write)
    with os.fdopen(read, "rb") as pipe:
        assert ruzur.convert(pipe) == expected and ruzur.convert(pipe) == ruzur.convert(data=b"")


# A signature each, and text that merely begins like one.
FOREIGN = [
    (b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "a PNG image"),
    (b"\xff\xd8\xff\xe0\0\x10JFIF", "a JPEG image"),
    (b"GIF89a\x01\0\x01\0", "a GIF image"),
    (b"%PDF-1.4\n%\xe2\xe3", "a PDF document"),
    (b"PK\x03\x04\x14\0\0\0[Content_Types].xml", "a ZIP archive (DOCX, ODT, ...)"),
    (b"\x7fELF\x02\x01\x01", "an ELF executable"),
    (b"{\\rtf1\\ansi Hello}", "an RTF document"),
    (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\0\0", "an OLE2 compound file (Word 97, Excel, ...)"),
    (b"\xff\xfeH\0i\0", "UTF-16 text with a byte-order mark"),
    (b"\xef\xbb\xbfHello", "UTF-8 text with a byte-order mark"),
    (b"\x1f\x8b\x08\0", "a gzip archive"),
]
PLAIN_TEXT = [b"GIF is an image format.\r\n", b"PK said {rtf} %PDF\r\n", b"Hello\r\n", b""]


@pytest.mark.parametrize("data, what", FOREIGN)
def test_other_formats_are_not_wordstar_documents(data, what, tmp_path):
    path = tmp_path / "file.ws"
    path.write_bytes(data)
    reason = f"not a WordStar document ({what})"
    assert run_cli("--identify", path)[2] == f"ruzur: {path}: {reason}\n"
    assert run_cli(path)[0] == 1
    for call in (ruzur.identify, ruzur.convert, ruzur.read):
        with pytest.raises(ruzur.InputError) as caught:
            call(path)
        assert caught.value.reason == reason
    # Forced, it is read as that type.
    assert ruzur.convert(path, file_type="WordStar 4") == run_cli("--type", "4", path)[1].decode()
    assert ruzur.identify(data=data, file_type=7) == "WordStar 7"


def test_plain_text_stays_readable():
    for data in PLAIN_TEXT:
        assert ruzur.identify(data=data) == "WordStar 4 and Below"
        assert ruzur.convert(data=data).encode() == run_cli("-", stdin=data)[1]


@pytest.mark.parametrize("call, kwargs", [
    (ruzur.convert, dict(source="a\0b.ws")),
    (ruzur.identify, dict(source="a\0b.ws")),
    (ruzur.read, dict(source="a\0b.ws")),
    (ruzur.convert, dict(data=b"x", codepage="cp437\0x")),
    (ruzur.read, dict(data=b"x", codepage="cp437\0x")),
    (ruzur.convert, dict(data=b"x", to="text\0")),
    (ruzur.convert, dict(data=b"x", file_type="7\0")),
    (ruzur.load_filter, dict(path="/nonexistent\0/libruzur_ar.so.1")),
])
def test_a_nul_in_a_name_is_a_value_error(call, kwargs):
    # A NUL ends a C string: what follows it must not be silently dropped.
    with pytest.raises(ValueError):
        call(**kwargs)


def test_input_errors_are_oserrors(tmp_path):
    cases = [(tmp_path / "missing.ws", FileNotFoundError), (tmp_path, IsADirectoryError)]
    forbidden = tmp_path / "forbidden.ws"
    forbidden.write_bytes(b"x")
    forbidden.chmod(0)
    if not os.access(forbidden, os.R_OK):  # root reads it anyway
        cases.append((forbidden, PermissionError))
    for path, kind in cases:
        with pytest.raises(kind) as caught:
            ruzur.convert(path)
        error = caught.value
        assert isinstance(error, ruzur.InputError) and isinstance(error, OSError)
        assert error.filename == str(path) and error.strerror == error.reason
        assert str(error) == f"{path}: {error.reason}"
    with pytest.raises(OSError):
        ruzur.convert(data=b"%PDF-1.7")


def test_unknown_formats_are_listed():
    with pytest.raises(ValueError) as caught:
        ruzur.convert(data=b"x", to="docbook")
    assert str(caught.value).endswith(
        "(known: " + ", ".join(f.name for f in ruzur.formats()) + ")")


def test_document_bytes_are_data_and_the_old_call_warns():
    data = EXAMPLES[0].read_bytes()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        expected = ruzur.convert(data=data)
        assert ruzur.convert(bytearray(data)) == expected  # never a path: no warning
    with pytest.warns(DeprecationWarning, match="data="):
        assert ruzur.convert(data) == expected
    with pytest.warns(DeprecationWarning):
        assert ruzur.identify(data) == ruzur.identify(data=data)
    with pytest.raises(TypeError):
        ruzur.convert(EXAMPLES[0], data=data)
    with pytest.raises(TypeError):
        ruzur.convert()


@pytest.mark.parametrize("options, cli_args, fmt", [
    (dict(paper="a4"), ["--paper", "a4"], "pdf"),
    (dict(page_numbers=False), ["--no-page-numbers"], "pdf"),
    (dict(keep_default_font=True), ["--keep-default-font"], "html"),
    (dict(keep_default_font=True), ["--keep-default-font"], "rtf"),
])
def test_the_converters_page_and_font_options(options, cli_args, fmt, tmp_path):
    if fmt not in [f.name for f in ruzur.formats()]:
        pytest.skip(f"{fmt} is not built")
    out = tmp_path / f"out.{fmt}"
    for doc in EXAMPLES:
        assert run_cli(*cli_args, "-o", out, doc)[0] == 0
        got = ruzur.convert(doc, fmt, **options)
        assert (got if isinstance(got, bytes) else got.encode()) == out.read_bytes(), doc
        assert got != ruzur.convert(doc, fmt), f"{options} changed nothing in {doc}"
    with pytest.raises(ValueError):
        ruzur.convert(data=b"x", to="pdf", paper="legal")


def test_a_document_walks_again_and_notes_have_text():
    report = next(d for d in EXAMPLES if d.name == "report.ws")  # two notes, one of two paragraphs
    document = ruzur.read(report)
    walks = [[p.text for p in document], [p.text for p in document]]
    assert walks[0] and walks[0] == walks[1] == [p.text for p in document.paragraphs]
    assert document.end == "endMark"
    notes = document.notes
    assert [len(n.paragraphs) for n in notes] == [1, 2]
    assert notes[0].text == "Measured from the slipway to the light."
    assert notes[1].text == "\n".join(p.text for p in notes[1].paragraphs)
    assert notes[1].text.startswith("The contractor can start in August.\n")


TYPED = '''
import io
from typing import List

import ruzur
import ruzur.dask

text: str = ruzur.convert("letter.ws")
markdown: str = ruzur.convert("letter.ws", "markdown", codepage="cp850")
pdf: bytes = ruzur.convert("letter.ws", to="pdf", paper="a4", page_numbers=False)
docx: bytes = ruzur.convert(data=b"x", to="docx")
odt: bytes = ruzur.convert(io.BytesIO(b"x"), "odt")
html: str = ruzur.convert(data=bytearray(b"x"), to="html", keep_default_font=True)
chosen = "json"
either = ruzur.convert("letter.ws", chosen)
if isinstance(either, str):
    print(either.upper())
kind: str = ruzur.identify("letter.ws", file_type=7)
document = ruzur.read("letter.ws")
lines: List[str] = [p.text for p in document] + [n.text for n in document.notes]
paragraphs: List[ruzur.Paragraph] = document.paragraphs
try:
    ruzur.convert(b"CAF\\x82.WS".decode("utf-8", "surrogateescape"))
except FileNotFoundError as error:
    reason: str = error.strerror or ""
except ruzur.InputError as error:
    reason = error.reason
report = ruzur.dask.convert_tree(b"src", "dst", "html", skip_existing=True, paper="letter")
failed: List[str] = [name for name, why in report.failed]
print(report.converted + report.kept + report.pending, report.summary())
'''


def test_the_api_types_check_without_casts(tmp_path):
    # mypy --strict, from the interpreter's own mypy, else the one on PATH (Debian: mypy).
    try:
        import mypy  # noqa: F401
        command = [sys.executable, "-m", "mypy"]
    except ImportError:
        command = ["mypy", "--python-executable", sys.executable]
        if subprocess.run(["sh", "-c", "command -v mypy"], capture_output=True).returncode:
            pytest.skip("no mypy (Debian: mypy)")
    script = tmp_path / "uses_ruzur.py"
    script.write_text(TYPED)
    package = os.path.dirname(os.path.dirname(ruzur.__file__))
    env = dict(os.environ, MYPYPATH=package)
    done = subprocess.run([*command, "--strict", "--no-incremental", "--cache-dir", os.devnull,
                           str(script)], env=env, capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    # And a wrong use is caught: bytes are not text.
    script.write_text("import ruzur\nwrong: str = ruzur.convert('a.ws', 'pdf')\n")
    done = subprocess.run([*command, "--strict", "--no-incremental", "--cache-dir", os.devnull,
                           str(script)], env=env, capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == 1 and "incompatible types" in done.stdout.lower(), done.stdout
