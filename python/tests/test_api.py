"""ruzur.convert, identify, read and formats against the converter, and their errors."""

import json
import os
import random
import subprocess
import sys
import threading

import pytest

import ruzur
from conftest import CORPUS_DIR, EXAMPLES, documents, run_cli


def test_formats_are_the_converters():
    rc, out, _ = run_cli("--list-formats")
    assert rc == 0
    listed = [line.split()[0] for line in out.decode().splitlines()]
    assert [f.name for f in ruzur.formats()] == listed
    assert all(isinstance(f.binary, bool) for f in ruzur.formats())
    assert ruzur.__version__ == run_cli("--version")[1].decode().split()[1]


@pytest.mark.parametrize("fmt", [f.name for f in ruzur.formats()])
def test_every_format_equals_the_converter(fmt, tmp_path):
    binary = next(f.binary for f in ruzur.formats() if f.name == fmt)
    if not any(str(d).startswith(str(CORPUS_DIR)) for d in documents()):
        print(f"no corpus at {CORPUS_DIR}: the sample documents only")
    for doc in documents():
        if binary:  # written to a file, as a converter would not write it to a terminal
            out = tmp_path / "out"
            rc, _, err = run_cli("-t", fmt, "-o", out, doc)
            expected = out.read_bytes() if rc == 0 else None
        else:
            rc, expected, err = run_cli("-t", fmt, doc)
        assert rc == 0, err
        got = ruzur.convert(str(doc), to=fmt)
        assert isinstance(got, bytes if binary else str)
        assert (got if binary else got.encode()) == expected, f"{doc} as {fmt}"


@pytest.mark.parametrize(
    "options, cli_args",
    [
        (dict(codepage="cp850"), ["--codepage", "cp850"]),
        (dict(codepage="koi8-r"), ["--codepage", "koi8-r"]),
        (dict(file_type="WordStar 7"), ["--type", "WordStar 7"]),
        (dict(file_type=1003), ["--type", "1003"]),
        (dict(chunked=True), ["--chunked"]),
    ],
)
def test_options_equal_the_converters(options, cli_args):
    for doc in EXAMPLES:
        for fmt in ("text", "json"):
            expected = run_cli("-t", fmt, *cli_args, doc)[1]
            assert ruzur.convert(str(doc), fmt, **options).encode() == expected, (doc, fmt)


def test_bytes_and_file_objects_read_as_the_file():
    for doc in EXAMPLES:
        data = doc.read_bytes()
        expected = ruzur.convert(doc, "markdown")  # a PathLike
        with open(doc, "rb") as f:
            from_file = ruzur.convert(f, "markdown")
        for source in (data, bytearray(data), memoryview(data)):
            assert ruzur.convert(data=source, to="markdown") == expected
        assert from_file == expected
        assert ruzur.convert(data=data, to="text") == run_cli("-", stdin=data)[1].decode()
        assert ruzur.identify(data=data) == ruzur.identify(doc)


def test_identify_names_the_file_type():
    for doc in documents():
        expected = run_cli("--identify", doc)[1].decode().strip()
        assert ruzur.identify(str(doc)) == expected, doc
    assert ruzur.identify(EXAMPLES[0], file_type="ws6") == "WordStar 6"


def model_as_json(item):
    """Our Python objects in the JSON renderer's keys, which write the same model."""
    if isinstance(item, ruzur.Paragraph):
        out = {
            "left": item.left, "right": item.right, "firstLine": item.first_line,
            "alignment": item.alignment,
            "spacing": {"kind": item.spacing.kind, "height": item.spacing.height},
            "tabs": [dict({"kind": t.kind, "position": t.position},
                          **({"character": ord(t.character)} if t.character else {}))
                     for t in item.tabs],
            "textArea": list(item.text_area),
        }
        if not item.ended:
            out["ended"] = False
        if item.page:
            out["page"] = [dict(c) for c in item.page]
        out["content"] = [model_as_json(i) for i in item.content]
        return out
    if isinstance(item, ruzur.Run):
        out = {"type": "text", "text": item.text}
        for name in ("bold", "italic", "underline", "superscript", "subscript"):
            if getattr(item, name):
                out[name] = True
        out.update(font=item.font, fontName=item.font_name, size=item.size)
        return out
    if isinstance(item, ruzur.NoteRef):
        return {"type": "noteRef", "note": item.note}
    return {"type": {ruzur.Tab: "tab", ruzur.SoftHyphen: "softHyphen",
                     ruzur.PageBreak: "pageBreak"}[type(item)]}


@pytest.mark.parametrize("chunked", [False, True])
def test_read_gives_the_model_the_json_output_shows(chunked):
    for doc in documents():
        expected = json.loads(run_cli("-t", "json", doc)[1])
        document = ruzur.read(str(doc), chunked=chunked)
        assert (document.source, document.file_type, document.type_name, document.codepage) == (
            expected["source"], expected["fileType"], expected["typeName"], expected["codepage"])
        paragraphs = []
        for paragraph in document:
            for item in paragraph.content:  # a note is there before its reference
                if isinstance(item, ruzur.NoteRef):
                    assert item.note < len(document.notes)
            paragraphs.append(model_as_json(paragraph))
        assert paragraphs == expected["paragraphs"], doc
        notes = [dict({"kind": n.kind, "number": n.number}, **({} if n.ended else {"ended": False}),
                      paragraphs=[model_as_json(p) for p in n.paragraphs])
                 for n in document.notes]
        assert notes == expected["notes"], doc
        assert document.end == expected["end"]


def test_read_is_lazy(tmp_path):
    # Many paragraphs: the first is given while the rest is still unread.
    data = b"".join(b"Paragraph %d.\r\n" % i for i in range(20000)) + b"\x1a"
    path = tmp_path / "long.ws"
    path.write_bytes(data)
    open_files = lambda: len(os.listdir("/proc/self/fd"))  # noqa: E731
    before = open_files()
    document = ruzur.read(path)
    first = next(iter(document))
    assert first.text == "Paragraph 0." and document.end is None
    assert open_files() == before + 1
    # A walk starts at the first paragraph again, kept; the rest is read as it goes.
    assert sum(1 for _ in document) == 20000 and document.end == "endMark"
    assert open_files() == before and len(document.notes) == 0
    with ruzur.read(data=data) as document:
        next(iter(document))
    assert list(document) == [] and document.end is None


@pytest.fixture
def bad_paths(tmp_path):
    big = tmp_path / "big.ws"
    with open(big, "wb") as f:
        f.truncate((1 << 30) + 1)  # sparse
    return [tmp_path / "missing.ws", tmp_path, "/dev/zero", big]


def test_input_errors_carry_the_converters_reason(bad_paths):
    for path in bad_paths:
        rc, _, err = run_cli(path)
        assert rc == 1
        for call in (ruzur.convert, ruzur.identify, ruzur.read):
            with pytest.raises(ruzur.InputError) as caught:
                call(str(path))
            # (The converter adds a hint to its reason for a directory: use --recursive.)
            assert err.startswith(f"ruzur: {caught.value}"), (call, path)
            assert caught.value.source == str(path) and caught.value.reason in err


@pytest.mark.parametrize(
    "options, cli_args",
    [
        (dict(to="docbook"), ["-t", "docbook"]),
        (dict(codepage="cp9999"), ["--codepage", "cp9999"]),
        (dict(file_type="WordStar 8"), ["--type", "WordStar 8"]),
    ],
)
def test_unknown_names_are_value_errors_with_the_converters_message(options, cli_args):
    rc, _, err = run_cli(*cli_args, EXAMPLES[0])
    assert rc == 2
    with pytest.raises(ValueError) as caught:
        ruzur.convert(EXAMPLES[0], **options)
    assert err.startswith(f"ruzur: {caught.value}\n")


def test_sources_of_the_wrong_kind_are_type_errors():
    for source in (42, None, open(EXAMPLES[0])):
        with pytest.raises(TypeError):
            ruzur.convert(source)


def test_a_missing_filter_is_a_filter_load_error():
    script = ("import ruzur\n"
              "try:\n    ruzur.convert(b'x')\n"
              "except ruzur.FilterLoadError as e:\n    print('FilterLoadError', e)\n")
    env = dict(os.environ, RUZUR_FILTER="/nonexistent/libruzur_ar.so.1")
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                         text=True, check=True).stdout
    assert out.startswith("FilterLoadError cannot load the filter library /nonexistent/")
    with pytest.raises(ruzur.FilterLoadError):
        ruzur.load_filter("/nonexistent/libruzur_ar.so.1")
    assert ruzur.convert(data=b"still loaded") == "still loaded\n"


def test_pdf_without_its_module_is_format_unavailable(tmp_path):
    # The package as installed but without ruzur_pdf.so: other formats still work.
    package = tmp_path / "ruzur"
    package.mkdir()
    for member in os.scandir(os.path.dirname(ruzur.__file__)):
        if member.name != "ruzur_pdf.so" and member.is_file():
            with open(member.path, "rb") as source:
                (package / member.name).write_bytes(source.read())
    script = ("import sys, ruzur\n"
              "print(ruzur.convert(data=b'text'), end='')\n"
              "try:\n    ruzur.convert(data=b'x', to='pdf')\n"
              "except ruzur.FormatUnavailable as e:\n"
              "    print(isinstance(e, RuntimeError), e)\n")
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    env.pop("RUZUR_FILTER", None)
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                         text=True, check=True, cwd=tmp_path).stdout
    assert out.startswith("text\nTrue ")
    assert "ruzur_pdf.so" in out


def test_random_bytes_never_fail():
    rng = random.Random(7)
    for size in (0, 1, 5, 300, 5000):
        for head in (b"", b"\x1d\x05\x00\x00\x70", b"\x1d\xff\xff\x03"):
            data = head + bytes(rng.randrange(256) for _ in range(size))
            for f in ruzur.formats():
                ruzur.convert(data=data, to=f.name)
            list(ruzur.read(data=data))


def test_threads_convert_side_by_side():
    docs = [str(d) for d in documents()]
    expected = {d: ruzur.convert(d, "html") for d in docs}
    results, errors = {}, []

    def work(k):
        try:
            for d in docs[k::8]:
                results[d] = ruzur.convert(d, "html")
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and results == expected

    # While one thread is inside a long conversion, Python code runs on another: the GIL is
    # not held. Held, the loop below would not get a turn until the conversion returned.
    big = (b"A line of text that is long enough to wrap somewhere.\r\n" * 400000) + b"\x1a"
    inside = threading.Event()
    turns = 0

    def convert_big():
        inside.set()
        ruzur.convert(data=big, to="html")

    worker = threading.Thread(target=convert_big)
    worker.start()
    inside.wait()
    while worker.is_alive():
        turns += 1
    worker.join()
    assert turns > 10000
