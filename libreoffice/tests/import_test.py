#!/usr/bin/env python3
"""LibreOffice opens WordStar documents through the extension.

    import_test.py --oxt OXT --ruzur RUZUR --roundtrip LIBREOFFICE_ROUNDTRIP_PY INPUT...

The extension is added with unopkg to a throwaway user profile; then one headless soffice run
per target converts every INPUT (WordStar files, or directories of them) by its own name (and
each file INPUT also as NAME_as_text.txt and as NAME_BARE, with no extension) to
PDF, DOCX and HTML, beside a Word .doc that LibreOffice wrote itself and a UTF-8 .txt. Each
WordStar document must be imported by our filter (its log says so), its HTML export must hold
the words of our text output paragraph for paragraph (notes included), the paragraphs of its
DOCX body the words of our main text, its DOCX must be LibreOffice's DOCX of our ODT (text,
attributes, fonts, indents, tab stops, notes, comments and the page, all as the ODT has them),
and its PDF must have our PDF's page count within one.
The .doc and the .txt must open, not through our filter. A document the filter cannot read
fails to load without harm to the others. Exit status 77: no soffice or unopkg.
"""
import argparse
import collections
import importlib.util
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

SOFFICE_SECONDS = 600
# Documents whose LibreOffice page count is not yet within a page of our PDF's. The ODT that
# the filter hands to LibreOffice has a page style per section (begun where the page style
# changes at a .PA), as our PDF follows every page-layout command. A mismatch here is
# reported, not failed; one that comes within a page is reported too, to be taken off the
# list. None at present.
KNOWN_PAGE_GAPS = set()
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"


def load_roundtrip(path):
    found = importlib.util.spec_from_file_location("libreoffice_roundtrip", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def as_user_who_may(command, home):
    """unopkg refuses to add a user's extension as root: run it as nobody then, in a profile
    that nobody owns."""
    if os.geteuid() != 0:
        return command
    nobody = pwd.getpwnam("nobody")
    os.chown(home, nobody.pw_uid, nobody.pw_gid)
    return ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
            "--clear-groups"] + command


def soffice(profile, env, target, files, outdir):
    os.makedirs(outdir, exist_ok=True)
    command = ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
               "--convert-to", target, "--outdir", outdir] + files
    return subprocess.run(command, env=env, capture_output=True, text=True,
                          timeout=SOFFICE_SECONDS, check=False)


def convert(profile, env, target, files, outdir):
    """Converts `files` to `target`, one soffice run for as many as can share an output
    directory (no two of one stem). Returns each file's output path and soffice's runs."""
    runs, outputs, batches = [], {}, []
    for f in files:
        stem = os.path.splitext(os.path.basename(f))[0].lower()
        batch = next((b for b in batches if stem not in b), None)
        if batch is None:
            batch = {}
            batches.append(batch)
        batch[stem] = f
    for k, batch in enumerate(batches):
        directory = os.path.join(outdir, str(k))
        runs.append(soffice(profile, env, target, list(batch.values()), directory))
        for stem, f in batch.items():
            name = os.path.splitext(os.path.basename(f))[0] + "." + target.split(":")[0]
            outputs[f] = os.path.join(directory, name)
    return outputs, runs


def pdf_pages(path):
    run = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=False)
    found = re.search(r"^Pages:\s+(\d+)", run.stdout, re.M)
    return int(found.group(1)) if found else None


def docx_body_paragraphs(path, words):
    """The words of each paragraph of a DOCX body; notes and comments are parts of their own."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("word/document.xml"))
    out = []
    for p in root.iter(W + "p"):
        text = []
        for e in p.iter():
            if e.tag == W + "t" and e.text:
                text.append(e.text)
            elif e.tag in (W + "tab", W + "br"):
                text.append(" ")
        out.append(words("".join(text)))
    return [p for p in out if p]


def main_paragraphs(model, words):
    """The model's main text, as the text output has it, without the notes' labels."""
    def text_of(paragraph):
        return "".join(item["text"] if item["type"] == "text" else " "
                       for item in paragraph["content"] if item["type"] in ("text", "tab"))
    return [p for p in (words(text_of(p)) for p in model["paragraphs"]) if p]


def first_difference(seen, wanted):
    at = next((k for k in range(min(len(seen), len(wanted))) if seen[k] != wanted[k]),
              min(len(seen), len(wanted)))
    return "paragraph %d of %d/%d:\n  LibreOffice: %r\n  ruzur:       %r" % (
        at, len(seen), len(wanted), seen[at] if at < len(seen) else None,
        wanted[at] if at < len(wanted) else None)


class Log:
    """What the filter wrote to RUZUR_LIBREOFFICE_LOG: imports by URL, and refusals."""

    def __init__(self, path):
        self.imported = collections.Counter()
        self.failed = []
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    kind, _, rest = line.rstrip("\n").partition(" ")
                    if kind == "imported":
                        self.imported[rest.rsplit(" in ", 1)[0]] += 1
                    else:
                        self.failed.append(rest)

    def refused(self, path):
        return any(line.startswith("file://%s:" % path) for line in self.failed)


def add_extension(work, oxt):
    """A throwaway profile with the extension added, and the environment to run soffice in."""
    profile = os.path.join(work, "profile")
    os.makedirs(profile)
    copy = os.path.join(work, os.path.basename(oxt))
    shutil.copyfile(oxt, copy)
    os.chmod(work, 0o755)
    os.chmod(copy, 0o644)
    env = dict(os.environ, HOME=profile, RUZUR_LIBREOFFICE_LOG=os.path.join(work, "import.log"))
    command = as_user_who_may(
        ["unopkg", "add", "-env:UserInstallation=file://" + profile, copy], profile)
    added = subprocess.run(command, env=env, capture_output=True, text=True, timeout=300,
                           check=False)
    if added.returncode != 0:
        raise RuntimeError("unopkg add: %s%s" % (added.stdout, added.stderr))
    return profile, env


def copies_of(inputs, documents):
    """The documents under their own names (a second of one name in a directory of its own)."""
    copies = []
    for path in inputs:
        directory = documents
        while os.path.exists(os.path.join(directory, os.path.basename(path))):
            directory = os.path.join(directory, "again")
        os.makedirs(directory, exist_ok=True)
        copies.append(os.path.join(directory, os.path.basename(path)))
        shutil.copyfile(path, copies[-1])
    return copies


def check_wordstar(path, work, outputs, log, ruzur, roundtrip, has_pdf, png):
    """The failures of one WordStar document opened through the extension."""
    failures = []
    if log.imported["file://" + path] != 3:
        failures.append("%s: imported by our filter %d times of 3" % (
            path, log.imported["file://" + path]))
    model = roundtrip.json.loads(subprocess.run([ruzur, "-t", "json", "-o", "-", path],
                                                capture_output=True, check=True).stdout)
    wanted = roundtrip.expected_paragraphs(model)
    exported = outputs["html"][path]
    if os.path.exists(exported):
        reader = roundtrip.ExportReader()
        with open(exported, encoding="utf-8", errors="replace") as f:
            reader.feed(f.read())
        seen = reader.paragraphs()
        if seen != wanted:
            failures.append("%s as HTML, %s" % (path, first_difference(seen, wanted)))
    else:
        failures.append("%s: no HTML export" % path)
    try:
        seen = docx_body_paragraphs(outputs["docx"][path], roundtrip.words)
        main_text = main_paragraphs(model, roundtrip.words)
        if seen != main_text:
            failures.append("%s as DOCX, %s" % (path, first_difference(seen, main_text)))
    except (OSError, zipfile.BadZipFile, KeyError, ET.ParseError) as e:
        failures.append("%s: no DOCX (%s)" % (path, e))
    pdf = outputs["pdf"][path]
    pages = pdf_pages(pdf) if os.path.exists(pdf) else None
    if pages is None:
        failures.append("%s: no PDF" % path)
    elif has_pdf:
        ours = os.path.join(work, "ours.pdf")
        subprocess.run([ruzur, "-t", "pdf", "-f", "-o", ours, path], capture_output=True,
                       check=False)
        our_pages = pdf_pages(ours)
        within = our_pages is not None and abs(pages - our_pages) <= 1
        known = os.path.basename(path) in KNOWN_PAGE_GAPS
        message = "%s: LibreOffice's PDF has %s pages, ours %s" % (path, pages, our_pages)
        if not within and not known:
            failures.append(message)
        elif not within:
            print("known gap: " + message)
        elif known:
            print("now within a page, take it off KNOWN_PAGE_GAPS: " + message)
    if png and pages:
        os.makedirs(png, exist_ok=True)
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", pdf,
                        os.path.join(png, os.path.basename(path))], check=False)
    return failures


# The parts of a DOCX that LibreOffice writes the same of a document opened through the
# extension and of our ODT opened as itself: all but the styles, whose defaults (kerning, Asian
# fonts) a document opened through an import filter takes from a new document.
SAME_PARTS = ("word/document.xml", "word/footnotes.xml", "word/comments.xml",
              "word/settings.xml")


def differing_part(docx, other):
    """The first of SAME_PARTS in which two DOCX packages differ, or None."""
    def part(path, name):
        with zipfile.ZipFile(path) as z:
            return z.read(name) if name in z.namelist() else None
    return next((name for name in SAME_PARTS if part(docx, name) != part(other, name)), None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--oxt", required=True)
    parser.add_argument("--ruzur", required=True)
    parser.add_argument("--roundtrip", required=True)
    parser.add_argument("--png", help="render each PDF's first page here, to be looked at")
    parser.add_argument("inputs", nargs="+")
    args = parser.parse_args()
    for tool in ("soffice", "unopkg"):
        if not shutil.which(tool):
            print("skipped: LibreOffice (%s) is not installed" % tool)
            return 77
    roundtrip = load_roundtrip(args.roundtrip)
    failures = []
    work = tempfile.mkdtemp(prefix="ruzur-lo-import-")
    try:
        profile, env = add_extension(work, args.oxt)
        wordstar = copies_of(roundtrip.inputs_of(args.inputs), os.path.join(work, "documents"))
        # The files named on the command line also as a .txt and without an extension, which
        # only their content tells.
        renamed = os.path.join(work, "renamed")
        os.makedirs(renamed)
        for path in (a for a in args.inputs if os.path.isfile(a)):
            stem = os.path.splitext(os.path.basename(path))[0]
            for name in (stem + "_as_text.txt", stem.upper() + "_BARE"):
                wordstar.append(os.path.join(renamed, name))
                shutil.copyfile(path, wordstar[-1])
        # Not ours: a UTF-8 text, whose second line would be a dot command in WordStar, and a
        # Word document LibreOffice makes of it.
        others = os.path.join(work, "others")
        os.makedirs(others)
        plain = os.path.join(others, "plain.txt")
        with open(plain, "w", encoding="utf-8") as f:
            f.write("Caf\u00e9 cr\u00e8me on a plain line.\n.PA is not a command here.\n")
        made = soffice(profile, env, "doc:MS Word 97", [plain], others)
        word = os.path.join(others, "word.doc")
        if not os.path.exists(os.path.join(others, "plain.doc")):
            raise RuntimeError("LibreOffice made no Word document: " + made.stderr)
        os.rename(os.path.join(others, "plain.doc"), word)
        # Refused by the filter (larger than the host reads): a sparse .ws of 1 GiB and a byte.
        refused = os.path.join(others, "huge.ws")
        with open(refused, "wb") as f:
            f.truncate((1 << 30) + 1)

        outputs, runs = {}, []
        for target in ("pdf", "docx", "html"):
            chosen = wordstar + ([word, plain, refused] if target == "pdf" else [])
            outputs[target], done = convert(profile, env, target, chosen,
                                            os.path.join(work, target))
            runs += done
        # Our ODT of each, opened by LibreOffice as itself.
        packages = []
        for path in wordstar:
            packages.append(path + ".odt")
            subprocess.run([args.ruzur, "-q", "-t", "odt", "-o", packages[-1], path], check=True)
        outputs["odt"], done = convert(profile, env, "docx", packages, os.path.join(work, "odt"))
        runs += done
        log = Log(env["RUZUR_LIBREOFFICE_LOG"])

        has_pdf = b"pdf" in subprocess.run([args.ruzur, "--list-formats"],
                                           capture_output=True, check=False).stdout
        if not has_pdf:
            print("ruzur has no pdf format: page counts are not compared")
        for path in wordstar:
            failures += check_wordstar(path, work, outputs, log, args.ruzur, roundtrip, has_pdf,
                                       args.png)
            try:
                part = differing_part(outputs["docx"][path], outputs["odt"][path + ".odt"])
                if part:
                    failures.append("%s: %s differs from LibreOffice's of our ODT" % (path, part))
            except (OSError, zipfile.BadZipFile) as e:
                failures.append("%s: no DOCX to compare (%s)" % (path, e))

        # The .doc opens as Word and the .txt as text, with their words.
        for path in (word, plain):
            if log.imported["file://" + path] or log.refused(path):
                failures.append("%s was claimed by our filter" % path)
            pdf = outputs["pdf"][path]
            text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True,
                                  check=False).stdout if os.path.exists(pdf) else ""
            if "Caf\u00e9 cr\u00e8me" not in text:
                failures.append("%s did not open as itself (PDF text %r)" % (path, text[:80]))
        # The refusal is an ordinary failure to load, reported, with no output.
        if not log.refused(refused):
            failures.append("%s: the filter did not report its refusal" % refused)
        if os.path.exists(outputs["pdf"][refused]):
            failures.append("%s: a PDF of a document the filter refused" % refused)
        if not any(refused in run.args and "could not be loaded" in run.stdout + run.stderr
                   for run in runs):
            failures.append("soffice did not report that it could not load %s" % refused)
        print("%d WordStar documents opened in LibreOffice through the extension, %d failures"
              % (len(wordstar), len(failures)))
    except RuntimeError as e:
        failures.append(str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
