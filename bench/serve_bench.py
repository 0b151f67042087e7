#!/usr/bin/python3
"""Time to a page of a large document in `ruzur serve`, and the rate of indexing.

    serve_bench.py BUILD_DIR [KIND] [MB]      (defaults: ws4_plain 64)

Writes the document with bench_docgen into a temporary directory, starts the server on a free
loopback port, and times over HTTP: the first page (indexing included), then page 1, a page in
the middle and the last page with the index cached (best of 5 each). Then 50 clients, each in
a process of its own on one keep-alive connection, ask for indexed pages at random while 200
more connections sit idle between requests: the latency of every request, median and 99th
percentile.
"""
import http.client
import multiprocessing
import os
import random
import re
import socket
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


def keep_alive_client(seed, requests=200):
    rng = random.Random(seed)
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    times = []
    for _ in range(requests):
        target = "/big.ws?page=%d" % rng.randint(1, pages)
        start = time.perf_counter()
        c.request("GET", target)
        r = c.getresponse()
        r.read()
        times.append(time.perf_counter() - start)
        assert r.status == 200, (target, r.status)
    c.close()
    return times


idle = []
for i in range(200):  # from other loopback addresses: one address may hold 128 connections
    s = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.%d" % (2 + i % 2), 0))
    s.sendall(b"GET /big.ws HTTP/1.1\r\nHost: x\r\n\r\n")
    s.recv(1 << 20)
    idle.append(s)
with multiprocessing.Pool(50) as pool:
    times = sorted(t for ts in pool.map(keep_alive_client, range(50)) for t in ts)
for s in idle:
    s.close()
print("50 keep-alive clients x 200 pages (200 idle connections beside): median %.1f ms, "
      "p99 %.1f ms, max %.1f ms" % (times[len(times) // 2] * 1000,
                                    times[len(times) * 99 // 100] * 1000, times[-1] * 1000))
server.terminate()
server.wait()
subprocess.run(["rm", "-rf", work])
