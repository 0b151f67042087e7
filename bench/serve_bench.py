#!/usr/bin/python3
"""Time to a page of a large document in `ruzur serve`, and the rate of indexing.

    serve_bench.py BUILD_DIR [KIND] [MB]      (defaults: ws4_plain 64)

Writes the document with bench_docgen into a temporary directory, starts the server on a free
loopback port, and times over HTTP: the first page (indexing included), then page 1, a page in
the middle and the last page with the index cached (best of 5 each).
"""
import http.client
import os
import re
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
kind = sys.argv[2] if len(sys.argv) > 2 else "ws4_plain"
mb = int(sys.argv[3]) if len(sys.argv) > 3 else 64
work = tempfile.mkdtemp(prefix="ruzur-serve-bench-")
doc = os.path.join(work, "big.ws")
subprocess.run([os.path.join(build, "bench", "bench_docgen"), kind, str(mb), doc], check=True)
server = subprocess.Popen([os.path.join(build, "cli", "ruzur"), "serve", work, "--port", "0"],
                          stdout=subprocess.PIPE)
port = int(re.search(rb":(\d+)/", server.stdout.readline()).group(1))


def get(target):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
    start = time.perf_counter()
    c.request("GET", target)
    r = c.getresponse()
    body = r.read()
    elapsed = time.perf_counter() - start
    c.close()
    assert r.status == 200, (target, r.status)
    return elapsed, body


first, body = get("/big.ws")
pages = int(re.search(rb"Page 1 of ([\d,]+)", body).group(1).replace(b",", b""))
page1 = min(get("/big.ws")[0] for _ in range(5))
middle = min(get("/big.ws?page=%d" % (pages // 2))[0] for _ in range(5))
last = min(get("/big.ws?page=%d" % pages)[0] for _ in range(5))
size = os.path.getsize(doc) / (1 << 20)
print("%s, %d MB, %d pages of 200 paragraphs" % (kind, mb, pages))
print("first page, indexing included: %.3f s" % first)
print("indexing: about %.0f MB/s" % (size / (first - page1)))
print("page 1 after indexing:         %.1f ms" % (page1 * 1000))
print("page %d (middle):              %.1f ms" % (pages // 2, middle * 1000))
print("page %d (last):                %.1f ms" % (pages, last * 1000))
server.terminate()
server.wait()
subprocess.run(["rm", "-rf", work])
