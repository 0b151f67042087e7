#!/usr/bin/env python3
"""LibreOffice prints the page a document sets, from our RTF, DOCX and ODT.

    libreoffice_pages.py RUZUR SAMPLE

SAMPLE is examples/pages.ws: 60 lines of paper, a header with the page number, a footer,
numbering from 5, a .PA and a .CP 10 that each begin a page, and a .OP on the last page. Each
format is converted with RUZUR, LibreOffice (headless) exports it to PDF, and poppler's tools
read it back: four pages of 8.5 by 10 inches, the header and the footer on each, the numbers
counting up (from 5 where the format carries the first number to LibreOffice: DOCX and ODT;
LibreOffice's RTF import restarts numbering where the section says so but ignores the number
it starts from, so RTF counts from 1). DOCX, RTF and ODT begin a section at the .PA before the
last page: its header has no number. A document built here then fills exactly two of our
PDF's pages under a long header and a three-line footer, its text narrower than the header:
each format must give LibreOffice's PDF the same two pages, every line of text kept on the
page (a header or footer that wraps or grows takes lines off it). A .CP before double-spaced
lines keeps together the lines it asks for, at their height: LibreOffice breaks the page
where our PDF does. Exit status 77: no LibreOffice or poppler.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The formats that follow a page style changed after the first page (.OP on the last page).
SECTIONED = ("rtf", "docx", "odt")


# WordStar's default page holds 66 - 3 - 8 lines of text.
BODY_LINES = 55
FULL_MARGINS = (b".RM 40\r\n.HE Margins sample, a header line longer than the right margin  #\r\n"
                b".F1 first footer line\r\n.F2 second footer line\r\n.F3 third footer line\r\n" +
                b"".join(b"line %d\r\n" % k for k in range(1, 2 * BODY_LINES + 1)) + b"\x1a")


def page_count(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    found = re.search(r"^Pages:\s+(\d+)$", info, re.M)
    return int(found.group(1)) if found else None


def full_margins_keep_their_pages(ruzur, soffice, work):
    """The failures of the two full pages under three margin lines, format by format."""
    sample = os.path.join(work, "margins.ws")
    with open(sample, "wb") as f:
        f.write(FULL_MARGINS)
    ours = os.path.join(work, "margins.pdf")
    subprocess.run([ruzur, "-t", "pdf", "-o", ours, sample], check=True)
    if page_count(ours) != 2:
        return ["our PDF of the full margins sample has %s pages, not 2" % page_count(ours)]
    failures = []
    for fmt in ("rtf", "docx", "odt"):
        out = os.path.join(work, "margins." + fmt)
        subprocess.run([ruzur, "-t", fmt, "-o", out, sample], check=True)
        outdir = os.path.join(work, "margins-" + fmt)
        subprocess.run([soffice, "-env:UserInstallation=file://" +
                        os.path.join(work, "profile"), "--headless", "--convert-to", "pdf",
                        "--outdir", outdir, out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        pages = page_count(os.path.join(outdir, "margins.pdf"))
        print("%s: the full margins sample on %s pages" % (fmt, pages))
        if pages != 2:
            failures.append("%s: the full margins sample on %s pages, not 2" % (fmt, pages))
    return failures


# Ten lines left on the page, then a .CP 6 before eight double-spaced lines: the six lines of
# height fit, so the page holds five of them (ten lines of height) and breaks before the sixth.
SPACED_KEEP = (b"".join(b"filler %d\r\n" % k for k in range(1, BODY_LINES - 9)) +
               b".LS 2\r\n.CP 6\r\n" + b"".join(b"spaced %d\r\n" % k for k in range(1, 9)) +
               b"\x1a")


def convert(ruzur, soffice, work, sample, fmt):
    """LibreOffice's PDF of our `fmt` of `sample`: the text of its pages."""
    name = os.path.splitext(os.path.basename(sample))[0]
    out = os.path.join(work, name + "." + fmt)
    subprocess.run([ruzur, "-t", fmt, "-o", out, sample], check=True)
    outdir = os.path.join(work, name + "-" + fmt)
    subprocess.run([soffice, "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                    "--headless", "--convert-to", "pdf", "--outdir", outdir, out],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    pdf = os.path.join(outdir, name + ".pdf")
    if not os.path.exists(pdf):
        return None
    return subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout.split("\f")


def spaced_keep_breaks_where_ours_does(ruzur, soffice, work):
    """The failures of the .CP before double-spaced lines, format by format."""
    sample = os.path.join(work, "spaced.ws")
    with open(sample, "wb") as f:
        f.write(SPACED_KEEP)
    failures = []
    for fmt in ("pdf", "rtf", "docx", "odt"):
        if fmt == "pdf":
            ours = os.path.join(work, "spaced.pdf")
            subprocess.run([ruzur, "-t", "pdf", "-o", ours, sample], check=True)
            pages = subprocess.run(["pdftotext", ours, "-"], capture_output=True,
                                   text=True).stdout.split("\f")
        else:
            pages = convert(ruzur, soffice, work, sample, fmt)
        if pages is None:
            failures.append("%s: LibreOffice wrote no PDF of the spaced sample" % fmt)
            continue
        first = [k for k in range(1, 9) if "spaced %d\n" % k in pages[0]]
        print("%s: the spaced sample's first page ends with spaced lines %s" % (fmt, first))
        if first != [1, 2, 3, 4, 5]:
            failures.append("%s: spaced lines %s on the first page, not 1 to 5" % (fmt, first))
    return failures


def main():
    ruzur, sample = sys.argv[1], sys.argv[2]
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice or not shutil.which("pdftotext") or not shutil.which("pdfinfo"):
        print("needs LibreOffice and poppler's tools")
        return 77
    failures = []
    with tempfile.TemporaryDirectory(prefix="ruzur-lo-pages-") as work:
        files = []
        for fmt in ("rtf", "docx", "odt"):
            out = os.path.join(work, "pages." + fmt)
            subprocess.run([ruzur, "-t", fmt, "-o", out, sample], check=True)
            files.append(out)
        for path in files:
            fmt = path.rsplit(".", 1)[1]
            outdir = os.path.join(work, fmt)
            subprocess.run([soffice, "-env:UserInstallation=file://" +
                            os.path.join(work, "profile"), "--headless", "--convert-to", "pdf",
                            "--outdir", outdir, path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
            pdf = os.path.join(outdir, "pages.pdf")
            if not os.path.exists(pdf):
                failures.append("%s: LibreOffice wrote no PDF" % fmt)
                continue
            info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
            if not re.search(r"^Pages:\s+4$", info, re.M):
                failures.append("%s: not 4 pages:\n%s" % (fmt, info))
            if "612 x 720 pts" not in info:
                failures.append("%s: not 8.5 x 10 in:\n%s" % (fmt, info))
            text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True,
                                  text=True).stdout
            pages = text.split("\f")[:4]
            numbers = []
            for k, page in enumerate(pages):
                header = re.search(r"Pages sample\s+page *(\d*)", page)
                if not header:
                    failures.append("%s: page %d has no header:\n%s" % (fmt, k + 1, page[:300]))
                    continue
                numbers.append(int(header.group(1)) if header.group(1) else None)
                if "-- printed by WordStar --" not in page:
                    failures.append("%s: page %d has no footer" % (fmt, k + 1))
            first = 1 if fmt == "rtf" else 5
            if numbers[:3] != [first, first + 1, first + 2]:
                failures.append("%s: page numbers %s, not from %d" % (fmt, numbers, first))
            if fmt in SECTIONED and numbers[3:] != [None]:
                failures.append("%s: page numbers %s, the last after .OP numbered" %
                                (fmt, numbers))
            print("%s: %d pages numbered %s" % (fmt, len(pages), numbers))
        failures += full_margins_keep_their_pages(ruzur, soffice, work)
        failures += spaced_keep_breaks_where_ours_does(ruzur, soffice, work)
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
