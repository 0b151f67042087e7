#!/usr/bin/env python3
"""LibreOffice opens what ruzur writes in a word-processor format.

    libreoffice_roundtrip.py FORMAT RUZUR [--png DIR] INPUT...

Each INPUT (a WordStar file, or a directory of them; a missing directory is skipped with a
message) is converted to FORMAT with RUZUR. One headless LibreOffice converts all of them
to HTML and one to PDF. Every document must open (LibreOffice's exit status says nothing,
so each output is looked for), and the words of each HTML export must equal ruzur's own
text output paragraph for paragraph, notes included: footnote references and annotations as
"[label]" where they stand, each note's text after the main text as "[label] text", in the
order of the references, as the text output has them. A document whose text is all in the
filter's default font is set in a fixed-pitch face (poppler's pdffonts reads the PDF's fonts).
Exit status 77: no LibreOffice.
With --png the first page of each
PDF is rendered there, to be looked at.
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile


def words(text):
    return " ".join(text.replace("\u00ad", "").split())


def same_words(model_words, text_words):
    """The text output breaks words at their soft hyphens ("over-" "lay."): those count as
    the whole word."""
    a, b = model_words.split(), text_words.split()
    i = j = 0
    while i < len(a) and j < len(b):
        if a[i] == b[j]:
            i, j = i + 1, j + 1
        elif b[j].endswith("-") and j + 1 < len(b) and a[i].startswith(b[j][:-1]):
            # the broken word goes on in the next one, perhaps broken again
            rest = a[i][len(b[j]) - 1:]
            a[i] = rest
            j += 1
        else:
            return False
    return i == len(a) and j == len(b)


def default_font_only(model):
    """True when every run of the document is in the filter's default font (number 5)."""
    paragraphs = model["paragraphs"] + [p for n in model["notes"] for p in n["paragraphs"]]
    return all(item.get("font") == 5 for p in paragraphs for item in p["content"]
               if item["type"] == "text")


FIXED_PITCH = re.compile(r"mono|courier|cousine", re.IGNORECASE)


def pdf_faces(pdf):
    """The names of the fonts a PDF uses, without their subset prefixes."""
    out = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=False).stdout
    return {re.sub(r"^[A-Z]{6}\+", "", line.split()[0]) for line in out.splitlines()[2:]
            if line.strip()}


def expected_paragraphs(model):
    """The text of the document model (ruzur -t json), as the text output shows it."""
    labels = []
    others = 0
    for note in model["notes"]:
        if note["kind"] == "other":
            others += 1
            labels.append("*%d" % others)
        else:
            labels.append(str(note["number"]))

    def text_of(paragraph):
        out = []
        for item in paragraph["content"]:
            if item["type"] == "text":
                out.append(item["text"])
            elif item["type"] == "tab":
                out.append(" ")
            elif item["type"] == "noteRef":
                out.append("[%s]" % labels[item["note"]])
        return "".join(out)

    paragraphs = [text_of(p) for p in model["paragraphs"]]
    for label, note in zip(labels, model["notes"]):
        texts = [text_of(p) for p in note["paragraphs"]] or [""]
        paragraphs.append("[%s] %s" % (label, texts[0]))
        paragraphs.extend(texts[1:])
    return [w for w in map(words, paragraphs) if w]


class ExportReader(html.parser.HTMLParser):
    """The paragraphs of LibreOffice's HTML export, with its notes put back in the text's
    order: footnote anchors and annotations (exported as HTML comments) as "[label]"."""

    BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "pre", "td", "th", "dt", "dd"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.main = []  # paragraphs of the main text
        self.refs = []  # ("foot", id, label) or ("comment", text), in the text's order
        self.bodies = {}  # footnote id -> its paragraphs
        self.current = None
        self.note = None  # the id of the footnote whose body is being read
        self.divs = []
        self.anchor = None  # the footnote anchor or symbol being read: [kind, id, text]
        self.comments = 0
        self.body = False  # the head's title and style are not text
        self.margins = 0  # inside the page's header or footer, which the text output leaves out

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "body":
            self.body = True
        elif not self.body:
            return
        elif tag == "div":
            ident = a.get("id") or ""
            note = re.fullmatch(r"sd(foot|end)note(\d+)", ident)
            margin = a.get("title") in ("header", "footer")
            self.margins += margin
            self.divs.append(note.group(0) if note else "margin" if margin else None)
            if note:
                self.note = note.group(0)
                self.bodies[self.note] = []
        elif tag in self.BLOCKS:
            self.end_block()
            self.current = []
        elif tag == "a" and a.get("class") in ("sdfootnoteanc", "sdendnoteanc"):
            ident = re.sub(r"(anc|sym)$", "", a.get("name", ""))
            self.anchor = ["anc", ident, ""]
        elif tag == "a" and a.get("class") in ("sdfootnotesym", "sdendnotesym"):
            self.anchor = ["sym", "", ""]
        elif tag == "br":
            self.text(" ")

    def handle_endtag(self, tag):
        if tag == "div" and self.divs:
            self.end_block()
            kind = self.divs.pop()
            if kind == "margin":
                self.margins -= 1
            elif kind:
                self.note = None
        elif tag in self.BLOCKS:
            self.end_block()
        elif tag == "a" and self.anchor:
            kind, ident, label = self.anchor
            self.anchor = None
            label = words(label)
            if kind == "anc":
                self.refs.append(("foot", ident, label))
                self.text("[%s]" % label)
            else:  # the mark before the note's text, which may follow without a blank
                self.text("[%s] " % label)

    def handle_data(self, data):
        if not self.body:
            return
        if self.anchor:
            self.anchor[2] += data
        else:
            self.text(data)

    def handle_comment(self, data):
        if not self.body:
            return
        self.comments += 1
        label = "*%d" % self.comments
        self.refs.append(("comment", data))
        self.text("[%s]" % label)

    def text(self, data):
        if self.current is None:
            self.current = []
        self.current.append(data)

    def end_block(self):
        if self.current is None:
            return
        text = words("".join(self.current))
        self.current = None
        if self.margins:
            return
        if self.note:
            self.bodies[self.note].append(text)
        else:
            self.main.append(text)

    def paragraphs(self):
        self.end_block()
        out = list(self.main)
        comments = 0
        for ref in self.refs:
            if ref[0] == "comment":
                comments += 1
                lines = [words(line) for line in ref[1].split("\n")] or [""]
                out.append("[*%d] %s" % (comments, lines[0]))
                out.extend(lines[1:])
            else:
                out.extend(self.bodies.get(ref[1], ["[%s] (missing)" % ref[2]]))
        return [w for w in map(words, out) if w]


def inputs_of(args):
    files = []
    for arg in args:
        if os.path.isdir(arg):
            files += sorted(os.path.join(arg, n) for n in os.listdir(arg)
                            if os.path.isfile(os.path.join(arg, n)))
        elif os.path.exists(arg):
            files.append(arg)
        else:
            print("skipped (absent): %s" % arg)
    return [f for f in files if not f.endswith((".md", ".tsv"))]


def soffice(work, target, files, outdir):
    profile = os.path.join(work, "profile")
    command = ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
               "--convert-to", target, "--outdir", outdir] + files
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600,
                   check=False)


def main(argv):
    if len(argv) < 4:
        print(__doc__)
        return 2
    fmt, ruzur = argv[1], argv[2]
    rest = argv[3:]
    png = None
    if rest[:1] == ["--png"]:
        png, rest = rest[1], rest[2:]
    if not shutil.which("soffice"):
        print("skipped: LibreOffice (soffice) is not installed")
        return 77
    inputs = inputs_of(rest)
    failures = []
    work = tempfile.mkdtemp(prefix="ruzur-lo-")
    try:
        converted = []
        expected = {}
        for i, path in enumerate(inputs):
            name = "%03d_%s" % (i, re.sub(r"[^A-Za-z0-9_-]", "_", os.path.basename(path)))
            out = os.path.join(work, name + "." + fmt)
            runs = [subprocess.run([ruzur, "-t", t, "-o", "-", path], capture_output=True,
                                   check=False) for t in ("json", "text")]
            made = subprocess.run([ruzur, "-t", fmt, "-o", out, path], capture_output=True,
                                  check=False)
            if any(r.returncode != 0 for r in runs + [made]):
                failures.append("%s: ruzur failed: %s" % (path, b"".join(
                    r.stderr for r in runs + [made]).decode(errors="replace")))
                continue
            model = json.loads(runs[0].stdout)
            paragraphs = expected_paragraphs(model)
            # The same words as the text output, which lays them out on the page.
            text_words = words(runs[1].stdout.decode())
            if not same_words(" ".join(paragraphs), text_words):
                failures.append("%s: the model's words differ from the text output" % path)
            expected[name] = (path, paragraphs, default_font_only(model))
            converted.append(out)
        if not converted:
            print("nothing to convert")
            return 1 if failures else 0
        for target in ("html", "pdf"):
            os.makedirs(os.path.join(work, target))
            soffice(work, target, converted, os.path.join(work, target))
        for name, (path, paragraphs, fixed) in sorted(expected.items()):
            exported = os.path.join(work, "html", name + ".html")
            pdf = os.path.join(work, "pdf", name + ".pdf")
            if not os.path.exists(exported):
                failures.append("%s: LibreOffice did not open the %s" % (path, fmt))
                continue
            with open(pdf, "rb") if os.path.exists(pdf) else open(os.devnull, "rb") as f:
                if f.read(5) != b"%PDF-":
                    failures.append("%s: LibreOffice made no PDF of the %s" % (path, fmt))
            if fixed and shutil.which("pdffonts") and os.path.exists(pdf):
                proportional = sorted(f for f in pdf_faces(pdf) if not FIXED_PITCH.search(f))
                if proportional:
                    failures.append("%s as %s: default-font text set in %s" % (
                        path, fmt, ", ".join(proportional)))
            reader = ExportReader()
            with open(exported, encoding="utf-8", errors="replace") as f:
                reader.feed(f.read())
            seen = reader.paragraphs()
            if seen != paragraphs:
                at = next((k for k in range(min(len(seen), len(paragraphs)))
                           if seen[k] != paragraphs[k]), min(len(seen), len(paragraphs)))
                failures.append("%s as %s, paragraph %d of %d/%d:\n  LibreOffice: %r\n"
                                "  ruzur:       %r" % (
                                    path, fmt, at, len(seen), len(paragraphs),
                                    seen[at] if at < len(seen) else None,
                                    paragraphs[at] if at < len(paragraphs) else None))
            if png and os.path.exists(pdf):
                os.makedirs(png, exist_ok=True)
                subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", pdf,
                                os.path.join(png, name + "." + fmt)], check=False)
        print("%d documents as %s opened by LibreOffice, %d failures" % (
            len(expected), fmt, len(failures)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
