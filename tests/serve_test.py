#!/usr/bin/python3
"""`ruzur serve` end to end: a server on a free loopback port over a temporary tree.

    serve_test.py RUZUR EXAMPLES_DIR

Listings, pages and downloads against the converter's own outputs, attacks on the paths,
oversized requests, many clients at once, and a clean stop.
"""
import concurrent.futures
import html
import http.client
import os
import re
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import traceback

RUZUR, EXAMPLES = os.path.abspath(sys.argv[1]), sys.argv[2]
PER_PAGE = 50
results = {"passed": 0, "failed": 0}


def check(name, fn):
    start = time.monotonic()
    try:
        fn()
        results["passed"] += 1
        print("ok  ", name, "(%.1f s)" % (time.monotonic() - start))
    except Exception:
        results["failed"] += 1
        print("FAIL", name)
        traceback.print_exc()


def long_document(paragraphs):
    """WordStar 4 text, one paragraph a line, a second line now and then."""
    out = bytearray()
    for i in range(paragraphs):
        out += b"Paragraph %d" % i
        if i % 7 == 3:
            out += b" goes on\x8d\nonto a second line"
        out += b".\r\n"
    return bytes(out)


class Server:
    def __init__(self, root, *extra):
        self.proc = subprocess.Popen([RUZUR, "serve", root, "--port", "0", *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.proc.stdout.readline().decode()
        m = re.search(r"http://127\.0\.0\.\d+:(\d+)/", line)
        if not m:
            raise RuntimeError("no URL printed: %r %r" % (line, self.proc.stderr.read()))
        self.port = int(m.group(1))

    def request(self, target, method="GET", headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            c.putrequest(method, target, skip_host=True, skip_accept_encoding=True)
            c.putheader("Host", "127.0.0.1")
            for k, v in (headers or {}).items():
                c.putheader(k, v)
            c.endheaders()
            r = c.getresponse()
            return r.status, dict(r.getheaders()), r.read()
        finally:
            c.close()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=20)


def paragraphs_of(doc):
    """The text of each <p> of a rendered document, footnotes left out."""
    doc = doc.split('<section class="footnotes">')[0]
    return [html.unescape(re.sub(r"<[^>]*>", "", p)) for p in re.findall(r"<p[ >].*?</p>", doc, re.S)]


def article(page):
    return page.split('<article class="document" id="document">', 1)[1].split("</article>", 1)[0]


def main():
    work = tempfile.mkdtemp(prefix="ruzur-serve-")
    root = os.path.join(work, "archive")
    outside = os.path.join(work, "outside")
    os.makedirs(os.path.join(root, "sub"))
    os.makedirs(outside)
    with open(os.path.join(outside, "secret.txt"), "w") as f:
        f.write("SECRET outside the tree\n")
    for name in ("letter.ws", "report.ws"):
        with open(os.path.join(EXAMPLES, name), "rb") as src:
            data = src.read()
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "sub", "letter.ws"), "wb") as f:
        f.write(open(os.path.join(EXAMPLES, "letter.ws"), "rb").read())
    long_path = os.path.join(root, "sub", "long.ws")
    with open(long_path, "wb") as f:
        f.write(long_document(1000))
    with open(os.path.join(root, ".hidden.ws"), "wb") as f:
        f.write(b"hidden\r\n")
    os.symlink("../outside/secret.txt", os.path.join(root, "link-out"))
    os.symlink("../outside", os.path.join(root, "link-dir"))
    os.symlink("/dev/null", os.path.join(root, "null"))
    os.symlink("letter.ws", os.path.join(root, "link-in"))
    os.mkfifo(os.path.join(root, "fifo"))
    devices = []
    try:
        os.mknod(os.path.join(root, "zero"), 0o644 | stat.S_IFCHR, os.makedev(1, 5))
        devices.append("/zero")
    except PermissionError:
        print("skip: no character device (needs privileges)")
    big = os.path.join(root, "big.ws")
    with open(big, "wb") as f:
        f.truncate((1 << 30) + 1)  # sparse: too large to read

    server = Server(root, "--page-paragraphs", str(PER_PAGE))

    def cli(*args):
        return subprocess.run([RUZUR, *args], cwd=root, capture_output=True)

    def listing():
        status, headers, body = server.request("/")
        page = body.decode()
        assert status == 200, status
        for name in ("letter.ws", "report.ws", "sub/"):
            assert ">%s</a>" % name in page, name
        for hidden in ("secret", "link-out", "link-dir", "fifo", "null", "zero", ".hidden"):
            assert hidden not in page, hidden
        assert "WordStar 7" in page and "WordStar 4 and Below" in page
        assert "nonce-" in headers["Content-Security-Policy"]
        assert headers["X-Content-Type-Options"] == "nosniff"
        _, _, body = server.request("/?sort=size&order=desc")
        names = re.findall(r'<tr class="doc"><td><a href="[^"]*">([^<]*)</a>', body.decode())
        assert names == ["big.ws", "letter.ws", "report.ws"], body.decode()
        _, _, body = server.request("/sub/")
        assert ">long.ws</a>" in body.decode() and "Parent directory" in body.decode()

    def document_page():
        status, headers, body = server.request("/report.ws")
        page = body.decode()
        assert status == 200, status
        assert "Survey of the Harbour Wall" in page
        assert 'id="fn1"' in page and 'href="#fn1"' in page
        nonce = re.search(r"'nonce-([0-9a-f]+)'", headers["Content-Security-Policy"]).group(1)
        assert '<style nonce="%s">' % nonce in page
        for f in ("text", "markdown", "html", "rtf", "json"):
            assert 'href="?format=%s"' % f in page, f
        # The page's paragraphs are the HTML output's.
        whole = cli("-t", "html", "report.ws").stdout.decode()
        assert paragraphs_of(article(page)) == paragraphs_of(whole)

    def downloads():
        formats = [line.split()[0] for line in cli("--list-formats").stdout.decode().splitlines()]
        assert "text" in formats and "html" in formats
        for f in formats:
            for name in ("sub/letter.ws", "report.ws"):
                status, headers, body = server.request("/%s?format=%s" % (name, f))
                assert status == 200, (f, status)
                expected = cli("-t", f, name).stdout
                assert body == expected, (f, name, len(body), len(expected))
                ext = [l.split()[1] for l in cli("--list-formats").stdout.decode().splitlines()
                       if l.split()[0] == f][0]
                stem = os.path.basename(name)[:-3]
                assert headers["Content-Disposition"].startswith(
                    'attachment; filename="%s%s"' % (stem, ext)), headers["Content-Disposition"]
                assert headers["X-Content-Type-Options"] == "nosniff"

    def pages():
        whole = paragraphs_of(cli("-t", "html", "sub/long.ws").stdout.decode())
        assert len(whole) == 1000
        pages = 1000 // PER_PAGE
        for k in (1, 2, pages // 2, pages - 1, pages):
            status, _, body = server.request("/sub/long.ws?page=%d" % k)
            assert status == 200, (k, status)
            got = paragraphs_of(article(body.decode()))
            assert got == whole[(k - 1) * PER_PAGE:k * PER_PAGE], k
            assert "Page %d of %d" % (k, pages) in body.decode()
        for bad in ("0", str(pages + 1), "-1", "1x", "", "99999999999999999999999"):
            assert server.request("/sub/long.ws?page=" + bad)[0] == 404, bad
        # Changed on disk: indexed again.
        with open(long_path, "ab") as f:
            f.write(long_document(1000)[:0] + b"One more.\r\n" * PER_PAGE)
        status, _, body = server.request("/sub/long.ws?page=%d" % (pages + 1))
        assert status == 200 and "One more." in body.decode(), status

    attacks = [
        "/../outside/secret.txt", "/%2e%2e/outside/secret.txt", "/%2E%2E/outside/secret.txt",
        "/.%2e/outside/secret.txt", "/%252e%252e/outside/secret.txt",
        "/..%2foutside%2fsecret.txt", "/sub/..%2f..%2foutside/secret.txt",
        "/sub/../../outside/secret.txt", "/..\\outside\\secret.txt",
        "/%5c..%5coutside%5csecret.txt", "/%c0%ae%c0%ae/outside/secret.txt",
        "/%u002e%u002e/outside/secret.txt", "/letter.ws%00", "/letter.ws%00.txt", "/%00",
        "//etc/passwd", "/etc/passwd", "/" + outside + "/secret.txt", "http://127.0.0.1/etc/passwd",
        "*", "/link-out", "/link-dir/secret.txt", "/link-in", "/null", "/fifo", "/.hidden.ws",
        "/sub/./letter.ws", "/%", "/%2", "/%zz", "/.ruzur/../letter.ws", "/.ruzur/missing",
        "/letter.ws?format=nothing", "/letter.ws?format=..%2f..%2fsecret",
    ] + devices

    def path_attacks():
        for target in attacks:
            status, _, body = server.request(target)
            assert status in (400, 404), (target, status)
            assert b"SECRET" not in body, target
            if status == 404:
                assert b"There is nothing here." in body, target

    def bad_document():
        status, _, body = server.request("/big.ws")
        reason = cli("big.ws").stderr.decode().strip()
        assert reason == "ruzur: big.ws: too large (1073741825 bytes; the limit is 1 GiB)", reason
        assert status == 500 and html.escape(reason[len("ruzur: "):], quote=True).encode() in body
        assert server.request("/letter.ws")[0] == 200

    def methods():
        assert server.request("/letter.ws", "POST")[0] == 405
        status, headers, body = server.request("/letter.ws", "HEAD")
        assert status == 200 and body == b""

    def oversized():
        def raw(data):
            with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
                try:
                    s.sendall(data)
                    s.shutdown(socket.SHUT_WR)
                except OSError:
                    return b""  # refused while sending
                out = b""
                try:
                    while True:
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        out += chunk
                except OSError:
                    pass
                return out
        for request in (b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\nHost: x\r\n\r\n",
                        b"GET / HTTP/1.1\r\nHost: x\r\nX-Long: " + b"b" * 20000 + b"\r\n\r\n",
                        b"GET / HTTP/1.1\r\nHost: x\r\n" + b"X-Many: header\r\n" * 2000 + b"\r\n",
                        b"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + b"c" * 100000):
            answer = raw(request)
            assert not answer.startswith(b"HTTP/1.1 200"), answer[:80]
        assert server.request("/")[0] == 200

    def many_clients():
        # Pages differ only in their nonce.
        def same(body):
            return re.sub(rb"nonce-?=?\"?[0-9a-f]{32}", b"nonce", body)
        targets = ["/", "/report.ws", "/sub/long.ws?page=7", "/sub/letter.ws?format=text"]
        expected = {t: same(server.request(t)[2]) for t in targets}
        assert b"Paragraph 300." in expected["/sub/long.ws?page=7"]
        assert expected["/sub/letter.ws?format=text"] == cli("-t", "text", "sub/letter.ws").stdout

        def client(n):
            c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
            failures = 0
            for i in range(100):
                target = targets[(n + i) % len(targets)]
                for attempt in range(3):
                    try:
                        c.request("GET", target)
                        r = c.getresponse()
                        body = r.read()
                        if r.status == 503:  # over the bound of waiting connections: try again
                            c.close()
                            time.sleep(0.05)
                            continue
                        break
                    except (http.client.HTTPException, OSError):
                        c.close()
                        c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
                if r.status != 200 or same(body) != expected[target]:
                    failures += 1
            c.close()
            return failures

        with concurrent.futures.ThreadPoolExecutor(50) as pool:
            failures = sum(pool.map(client, range(50)))
        assert failures == 0, "%d of 5000 responses wrong" % failures
        assert server.request("/")[0] == 200

    for name, fn in [("listing", listing), ("document page", document_page),
                     ("downloads equal the converter's outputs", downloads),
                     ("pages equal the straight read", pages), ("path attacks are 404", path_attacks),
                     ("a bad document shows the converter's reason", bad_document),
                     ("methods", methods), ("oversized requests are refused", oversized),
                     ("50 clients x 100 requests", many_clients)]:
        check(name, fn)

    def stops():
        assert server.stop() == 0

    check("stops cleanly on SIGTERM", stops)

    def warns():
        s = Server(root, "--bind", "127.0.0.2")
        s.proc.send_signal(signal.SIGINT)
        assert s.proc.wait(timeout=20) == 0
        assert b"warning" not in s.proc.stderr.read()
        # An address of no interface here (a documentation range): the warning comes before
        # the bind fails, and nothing is ever listening beyond loopback.
        p = subprocess.run([RUZUR, "serve", root, "--port", "0", "--bind", "192.0.2.1"],
                           capture_output=True, timeout=20)
        assert p.returncode == 1
        assert b"warning: listening on 192.0.2.1" in p.stderr, p.stderr

    check("warns when bound beyond loopback", warns)
    subprocess.run(["rm", "-rf", work])
    print("%d passed, %d failed" % (results["passed"], results["failed"]))
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
