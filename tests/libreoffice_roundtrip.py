#!/usr/bin/env python3
"""LibreOffice Writer opens what ruzur writes in FORMAT for the examples and every corpus
document: its HTML export has the words of our text output, paragraph for paragraph, notes
included (its HTML carries the footnotes, its text export leaves them out), and it converts
each file to PDF without an error.

    libreoffice_roundtrip.py RUZUR FORMAT EXAMPLES_DIR [CORPUS_DIR]

One soffice run converts all files to HTML and one all to PDF, each with a time limit and
its own temporary profile. Exits 77 (skipped) when soffice is not installed.
"""
import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
SOFFICE_SECONDS = 240  # one run over all files; a 2-core machine takes about a minute


class Paragraphs(html.parser.HTMLParser):
    """The text of each block in LibreOffice's HTML, footnote numbers left out."""

    BLOCKS = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "td", "th", "pre", "dt", "dd"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.paragraphs, self.current, self.skip = [], None, []

    def handle_starttag(self, tag, attrs):
        classes = dict(attrs).get("class") or ""
        if tag in self.BLOCKS:
            self.flush()
            self.current = []
        # The anchor in the text and the number before the note: LibreOffice numbers notes
        # 1, 2, ... itself, where the document's own label is ours.
        self.skip.append(tag == "a" and re.search(r"sd(foot|end)note(anc|sym)", classes))

    def handle_endtag(self, tag):
        if self.skip:
            self.skip.pop()
        if tag in self.BLOCKS:
            self.flush()

    def handle_data(self, data):
        if self.current is not None and not any(self.skip):
            self.current.append(data)

    def flush(self):
        if self.current is not None:
            words = "".join(self.current).replace("\u00ad", "").split()
            if words:
                self.paragraphs.append(words)
        self.current = None


def note_labels(model):
    """The labels the text output gives the notes: "[number]", annotations "[*count]"."""
    labels, others = set(), 0
    for note in json.loads(model).get("notes", []):
        if note.get("kind") == "numbered":
            labels.add(f"[{note.get('number')}]")
        else:
            others += 1
            labels.add(f"[*{others}]")
    return labels


def text_words(text, labels):
    """Our text output's words, the notes' labels left out."""
    if labels:
        text = re.sub("|".join(re.escape(label) for label in labels), " ", text)
    return text.replace("\u00ad", "").split()


def compare(name, paragraphs, words):
    """The paragraphs' words, in order, are exactly `words`; a word the text output broke
    at a soft hyphen ("exam-" "ple") counts as the one word. Returns a failure or None."""
    at = 0
    for n, paragraph in enumerate(paragraphs):
        for word in paragraph:
            ours = words[at] if at < len(words) else None
            while ours is not None and ours != word and ours.endswith("-") and \
                    word.startswith(ours[:-1]) and at + 1 < len(words):
                at += 1
                ours = ours[:-1] + words[at]
            if ours != word:
                context = " ".join(paragraph)
                return (f"{name}: paragraph {n + 1} of LibreOffice's HTML has '{word}' where "
                        f"the text output has '{ours}':\n  LibreOffice: {context[:300]}\n  ours: "
                        + " ".join(words[max(0, at - 8):at + 8]))
            at += 1
    if at != len(words):
        return f"{name}: the text output goes on after LibreOffice's last paragraph: " + \
            " ".join(words[at:at + 20])
    return None


def soffice(profile, target, outdir, files):
    """One LibreOffice run converting every file; returns its failure or None."""
    command = ["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
               "--norestore", "--convert-to", target, "--outdir", outdir] + files
    try:
        r = subprocess.run(command, capture_output=True, text=True, timeout=SOFFICE_SECONDS)
    except subprocess.TimeoutExpired:
        return f"soffice --convert-to {target} took more than {SOFFICE_SECONDS} s"
    if r.returncode != 0:
        return f"soffice --convert-to {target} exited {r.returncode}: {r.stderr.strip()}"
    return None


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    ruzur, fmt, examples = sys.argv[1:4]
    corpus = sys.argv[4] if len(sys.argv) == 5 else ""
    if not shutil.which("soffice"):
        print("soffice is not installed: skipped")
        return SKIP
    inputs = sorted(os.path.join(examples, f) for f in os.listdir(examples) if f.endswith(".ws"))
    if corpus and os.path.isdir(corpus):
        inputs += sorted(os.path.join(corpus, f) for f in os.listdir(corpus)
                         if f not in ("README.md", "PROVENANCE.tsv"))
    else:
        print(f"no corpus at {corpus or '(none given)'}: the examples only")

    failures = []
    with tempfile.TemporaryDirectory(prefix="ruzur-lo-") as work:
        converted, texts = [], {}
        for i, path in enumerate(inputs):
            # A number in front: corpus names may repeat those of the examples.
            stem = f"{i:03d}-" + re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.basename(path))
            out = os.path.join(work, stem + "." + fmt)
            r = subprocess.run([ruzur, "-q", "-t", fmt, "-o", out, path], capture_output=True)
            t = subprocess.run([ruzur, "-q", "-t", "text", path], capture_output=True)
            j = subprocess.run([ruzur, "-q", "-t", "json", path], capture_output=True)
            if r.returncode or t.returncode or j.returncode:
                failures.append(f"{path}: ruzur failed: {(r.stderr + t.stderr).decode()}")
                continue
            converted.append(out)
            texts[out] = (path, text_words(t.stdout.decode("utf-8"), note_labels(j.stdout)))
        profile = os.path.join(work, "profile")
        for target in ("html", "pdf"):
            outdir = os.path.join(work, target)
            os.mkdir(outdir)
            failure = soffice(profile, target, outdir, converted)
            if failure:
                failures.append(failure)
                continue
            for out in converted:
                path, words = texts[out]
                result = os.path.join(outdir, os.path.basename(out)[:-len(fmt)] + target)
                if not os.path.exists(result) or os.path.getsize(result) == 0:
                    failures.append(f"{path}: LibreOffice made no {target} of our {fmt}")
                    continue
                with open(result, "rb") as f:
                    data = f.read()
                if target == "pdf":
                    if not data.startswith(b"%PDF-"):
                        failures.append(f"{path}: LibreOffice's PDF of our {fmt} is no PDF")
                    continue
                parser = Paragraphs()
                parser.feed(data.decode("utf-8", errors="replace"))
                parser.flush()
                failure = compare(path, parser.paragraphs, words)
                if failure:
                    failures.append(failure)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(inputs)} documents as {fmt}: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
