#!/usr/bin/python3
"""`ruzur serve` against hostile clients and names, on loopback only, bounded in count and time.

    serve_attack_test.py RUZUR EXAMPLES_DIR

Ranges and template markers that multiplied a reply in memory (the server's peak resident
memory is read from /proc), trickling and idle clients that held the threads, requests over
the budget whose rest was read as a new request, a second viewer on the same port, names that
are not UTF-8, pages too large to show.
"""
import concurrent.futures
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

from serve_test import Server, check, results

RUZUR, EXAMPLES = os.path.abspath(sys.argv[1]), sys.argv[2]
MEMORY_LIMIT_KB = 100 * 1024
# Under AddressSanitizer memory is the sanitizer's (shadow, quarantine): not measured.
with open(RUZUR, "rb") as f:
    SANITIZED = b"__asan_init" in f.read()


def peak_memory_kb(server):
    if SANITIZED:
        return 0
    with open("/proc/%d/status" % server.proc.pid) as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))


def without_nonce(body):
    return re.sub(rb"nonce-?=?\"?[0-9a-f]{32}", b"nonce", body)


def connect(server, source="127.0.0.1", timeout=10):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", server.port))
    return s


def read_all(s):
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


def download(server, target):
    """As a client does: after a 503 (no download slot free yet) it tries again."""
    for _ in range(40):
        status, headers, body = server.request(target)
        if status != 503:
            break
        time.sleep(float(headers.get("Retry-After", "1")) / 4)
    return status, headers, body


def timed_request(server, target="/"):
    start = time.monotonic()
    status = server.request(target)[0]
    return status, time.monotonic() - start


def main():
    work = tempfile.mkdtemp(prefix="ruzur-serve-attack-")
    root = os.path.join(work, "archive")
    many = os.path.join(root, "many")
    os.makedirs(many)
    for name in ("letter.ws", "report.ws"):
        with open(os.path.join(EXAMPLES, name), "rb") as src, \
                open(os.path.join(root, name), "wb") as dst:
            dst.write(src.read())
    for i in range(10010):  # a listing of about 2 MB, past the 10,000 entries shown
        open(os.path.join(many, "document-with-a-longer-name-%05d.ws" % i), "wb").close()
    # Names made of the page template's placeholders; a page of 800 KB worth multiplying.
    markers = "{{title}}{{style}}{{crumbs}}{{main}}"
    marked = "{{crumbs}}" * 12 + "{{main}}" * 16 + ".ws"
    with open(os.path.join(root, marked), "wb") as f:
        for i in range(200):
            f.write(b"Paragraph %d of the marked document. " % i + b"x" * 4000 + b"\r\n")
    with open(os.path.join(root, markers + ".ws"), "wb") as f:
        f.write(b"Every placeholder.\r\n")
    os.makedirs(os.path.join(root, "{{main}}{{main}}", "{{crumbs}}"))
    with open(os.path.join(root.encode(), b"caf\xe9.ws"), "wb") as f:
        f.write(b"Caf\x82 text.\r\n")
    with open(os.path.join(root, "one-paragraph.ws"), "wb") as f:
        f.write(b"word " * (4 << 20))  # 20 MB and no paragraph end
    with open(os.path.join(root, "large.ws"), "wb") as f:
        f.write(b"A line of the large document, long enough to fill it.\r\n" * 80000)

    server = Server(root)

    def ranges():
        whole = without_nonce(server.request("/many/")[2])
        assert len(whole) > 1000000, len(whole)
        for target, value in (("/many/", "bytes=" + ",".join(["0-"] * 200)),
                              ("/many/", "bytes=0-10"), ("/letter.ws", "bytes=5-"),
                              ("/letter.ws?format=text", "bytes=0-0,1-1,2-2")):
            status, headers, got = server.request(target, headers={"Range": value})
            assert status == 200, (target, value, status)
            assert "Content-Range" not in headers, headers
            assert "multipart" not in headers.get("Content-Type", ""), headers
            if target == "/many/":
                assert without_nonce(got) == whole, (value, len(got))
        assert peak_memory_kb(server) < MEMORY_LIMIT_KB, peak_memory_kb(server)

    def templates():
        def quoted(name):
            return "/" + "".join("%%%02X" % c if chr(c) in "{}" else chr(c) for c in name.encode())
        target = quoted(marked)
        status, _, page = server.request(target)
        page = page.decode()
        assert status == 200, status
        assert page.count("Paragraph 7 of the marked document.") == 1, len(page)
        assert page.count("<main") == 1, len(page)
        status, _, page = server.request(quoted(markers + ".ws"))
        page = page.decode()
        assert status == 200 and "<title>%s.ws</title>" % markers in page, page[:600]
        assert page.count("<h1>%s.ws</h1>" % markers) == 1 and page.count("<main") == 1
        status, _, listing = server.request("/%7B%7Bmain%7D%7D%7B%7Bmain%7D%7D/")
        assert status == 200 and listing.decode().count('<main class="rz-main">') == 1
        assert ">{{crumbs}}/</a>" in listing.decode()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            assert all(s == 200 for s in pool.map(lambda _: server.request(target)[0], range(8)))
        assert peak_memory_kb(server) < MEMORY_LIMIT_KB, peak_memory_kb(server)

    def long_listing():
        def names(target):
            status, _, page = server.request(target)
            assert status == 200, (target, status)
            return page.decode(), re.findall(r'<tr class="doc"><td><a href="[^"]*">([^<]*)</a>',
                                             page.decode())
        for order, first in (("", "00000"), ("&order=desc", "10009")):
            page, shown = names("/many/?sort=name" + order)
            assert len(shown) == 10000 and shown[0].endswith(first + ".ws"), (order, shown[:2])
            assert "10 more entries are not shown" in page
        page, shown = names("/many/?q=-1000")  # 10000 to 10009
        assert len(shown) == 10 and "not shown" not in page, shown

    def trickling_clients():
        # 300 connections that send a header a byte at a time, from three loopback addresses;
        # 150 more from a fourth, beyond what one address may hold open.
        slow = []
        for i in range(300):
            s = connect(server, "127.0.0.%d" % (2 + i % 3))
            s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ")
            slow.append(s)
        refused = 0
        for i in range(150):
            s = connect(server, "127.0.0.5")
            try:
                s.sendall(b"G")
            except OSError:
                pass
            slow.append(s)
        try:
            for second in range(3):
                for s in slow:
                    try:
                        s.send(b"a")
                    except OSError:
                        pass
                status, took = timed_request(server)
                assert status == 200 and took < 1.0, (second, status, took)
                time.sleep(0.3)
            for s in slow[300:]:
                s.setblocking(False)
                try:
                    refused += s.recv(100).startswith(b"HTTP/1.1 503")
                except OSError:
                    pass
            assert refused >= 150 - 128, refused
        finally:
            for s in slow:
                s.close()

    def idle_keep_alive():
        # More idle keep-alive connections than threads: none of them holds one.
        idle = []
        for i in range(64):
            s = connect(server, "127.0.0.6")
            start = time.monotonic()
            s.sendall(b"GET /letter.ws HTTP/1.1\r\nHost: x\r\n\r\n")
            answer = s.recv(65536)
            took = time.monotonic() - start
            assert answer.startswith(b"HTTP/1.1 200") and took < 1.0, (i, answer[:20], took)
            idle.append(s)
        try:
            status, took = timed_request(server, "/report.ws")
            assert status == 200 and took < 1.0, (status, took)
        finally:
            for s in idle:
                s.close()

    def slow_downloads():
        # Downloads taken by clients that read nothing: they hold at most half the threads.
        readers = []
        for i in range(16):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.bind(("127.0.0.7", 0))
            s.connect(("127.0.0.1", server.port))
            s.sendall(b"GET /large.ws?format=html HTTP/1.1\r\nHost: x\r\n\r\n")
            readers.append(s)
        try:
            time.sleep(0.5)
            for target in ("/", "/report.ws", "/letter.ws?page=1"):
                status, took = timed_request(server, target)
                assert status == 200 and took < 1.0, (target, status, took)
        finally:
            for s in readers:
                s.close()

    def download_ends_with_client():
        # A PDF download given up after its first bytes: the conversion stops with the client
        # instead of running on for the whole document.
        def cpu_seconds():
            with open("/proc/%d/stat" % server.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        # The downloads of the check before may still hold their threads for a moment after
        # their clients have gone (a write has to fail first): until then, 503.
        deadline = time.monotonic() + 10
        while True:
            s = connect(server)
            s.sendall(b"GET /large.ws?format=pdf HTTP/1.1\r\nHost: x\r\n\r\n")
            first = s.recv(65536)
            if not first.startswith(b"HTTP/1.1 503") or time.monotonic() > deadline:
                break
            s.close()
            time.sleep(0.2)
        assert first.startswith(b"HTTP/1.1 200"), first[:200]
        s.close()
        time.sleep(1.0)
        before = cpu_seconds()
        time.sleep(2.0)
        assert cpu_seconds() - before < 0.5, cpu_seconds() - before

    def overruns():
        # The last header runs past the budget and goes on with a request of its own.
        head = b"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: "
        smuggled = b"\r\n\r\nGET /report.ws?format=text HTTP/1.1\r\nHost: x\r\n\r\n"
        for request in (head + b"p" * (16451 - len(head) - len(smuggled)) + smuggled,
                        b"GET / HTTP/1.1\r\n" + b"X-Many: header\r\n" * 10000 + b"\r\n"):
            s = connect(server)
            try:
                s.sendall(request)
                s.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            answer = read_all(s)
            s.close()
            assert answer.startswith(b"HTTP/1.1 431 "), answer[:100]
            assert answer.count(b"HTTP/1.1") == 1, answer.count(b"HTTP/1.1")
        s = connect(server)
        try:
            s.sendall(b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            s.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        assert read_all(s).startswith(b"HTTP/1.1 414 ")
        s.close()
        # A large body announced: refused at once, no "100 Continue", and the connection closed.
        s = connect(server)
        s.sendall(b"POST /letter.ws HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n"
                  b"Expect: 100-continue\r\n\r\n")
        answer = read_all(s)
        s.close()
        assert answer.startswith(b"HTTP/1.1 405 ") and b"Allow: GET, HEAD" in answer, answer[:200]
        assert server.request("/")[0] == 200

    def one_viewer_per_port():
        second = subprocess.run([RUZUR, "serve", root, "--port", str(server.port)],
                                capture_output=True, timeout=20)
        assert second.returncode == 1, second.returncode
        assert b"Address already in use" in second.stderr, second.stderr
        assert b"serving" not in second.stdout

    def changed_page():
        # A page shown before is shown again from what the viewer kept, until the file changes.
        path = os.path.join(root, "changing.ws")
        for text in (b"First version.\r\n", b"Other version.\r\n"):
            with open(path, "wb") as f:
                f.write(text)
            os.utime(path, ns=(time.time_ns(), time.time_ns() + len(text) * 10**9 + text[0]))
            for _ in range(2):
                status, _, page = server.request("/changing.ws")
                assert status == 200 and text.decode().strip() in page.decode(), page[-800:]

    def names_not_utf8():
        status, _, listing = server.request("/")
        assert status == 200 and "caf\ufffd.ws" in listing.decode()
        # The slow downloads of the test before may still be winding down.
        status, headers, got = download(server, "/caf%E9.ws?format=json")
        assert status == 200, status
        assert json.loads(got)["source"] == "caf\ufffd.ws", got[:200]
        status, _, got = download(server, "/caf%E9.ws?format=pdf")
        assert status == 200 and got.startswith(b"%PDF-") and got.endswith(b"%%EOF\n")
        status, _, page = server.request("/caf%E9.ws")
        assert status == 200 and "<title>caf\ufffd.ws" in page.decode()
        assert " 1 paragraph &#183;" in page.decode(), page.decode()

    def page_too_large():
        before = peak_memory_kb(server)
        status, _, page = server.request("/one-paragraph.ws")
        assert status == 500 and b"too large to show" in page, (status, page[:300])
        # Indexing counts the paragraph without holding it; the page read stops at 4 MiB.
        assert peak_memory_kb(server) - before < 30 * 1024, (before, peak_memory_kb(server))

    for name, fn in [("a Range is ignored, the reply whole and bounded", ranges),
                     ("template markers in names stay text", templates),
                     ("a long listing shows the first entries in its order", long_listing),
                     ("trickling clients do not hold the threads", trickling_clients),
                     ("idle keep-alive connections hold no thread", idle_keep_alive),
                     ("slow downloads hold at most half the threads", slow_downloads),
                     ("a download ends with its client", download_ends_with_client),
                     ("an overrun is answered and ends its connection", overruns),
                     ("one viewer per port", one_viewer_per_port),
                     ("a page changed on disk is shown anew", changed_page),
                     ("names that are not UTF-8", names_not_utf8),
                     ("a page too large to show", page_too_large)]:
        check(name, fn)
    print("peak memory of the server: %d kB" % peak_memory_kb(server))
    status = server.stop()
    assert status == 0, (status, server.proc.stderr.read()[-4000:])

    def binds():
        s = Server(root, "--bind", "127.1")
        try:
            assert s.proc.stdout is not None
        finally:
            s.stop()
        err = s.proc.stderr.read()
        assert b"warning" not in err, err
        p = subprocess.run([RUZUR, "serve", root, "--port", "0", "--bind", ""],
                           capture_output=True, timeout=20)
        assert p.returncode == 2 and b"--bind" in p.stderr, (p.returncode, p.stderr)

    check("bind addresses", binds)
    subprocess.run(["rm", "-rf", work])
    print("%d passed, %d failed" % (results["passed"], results["failed"]))
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
