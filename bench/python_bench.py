#!/usr/bin/env python3
"""The Python package's throughput: ruzur.convert on 1 and 8 threads, and ruzur.dask on a
LocalCluster of 1, 2 and 4 worker processes beside `ruzur -r -j 1/2/4` on the same tree.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py build [WORK_DIR]

BUILD_DIR holds cli/ruzur and python/ruzur. Environment: FILES (10000, the tree's small
documents), THREAD_FILES (1000), RUNS (3: the best run is reported).
"""

import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time
import threading
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "python" / "tests"))

import ruzur  # noqa: E402
import ruzur.dask  # noqa: E402
from smalltree import make_tree  # noqa: E402

RUNS = int(os.environ.get("RUNS", "3"))


def best(run):
    """The least disturbed of RUNS runs, in seconds."""
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def on_threads(n, paths):
    """Each of n threads converts its share of the files, one after another."""
    workers = [threading.Thread(target=lambda k=k: [ruzur.convert(p) for p in paths[k::n]])
               for k in range(n)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()


def threads(work: Path, count: int) -> None:
    examples = sorted((HERE.parent / "examples").glob("*.ws"))
    docs = []
    for size, label in ((None, "the sample documents, 1 KB"), (8, "8 KB"), (64, "64 KB")):
        d = work / f"threads-{size or 'examples'}"
        d.mkdir()
        for i in range(count):
            data = examples[i % len(examples)].read_bytes()
            if size:  # the sample's paragraphs repeated to about `size` KB, one end mark
                body = data.rstrip(b"\x1a")
                data = body * (size * 1024 // len(body)) + b"\x1a"
            (d / f"doc{i:04d}.ws").write_bytes(data)
        docs.append((label, sorted(str(p) for p in d.iterdir())))
    print(f"\n## ruzur.convert to text, {count} files\n")
    print("| files | 1 thread | 8 threads | factor |")
    print("|---|---|---|---|")
    for label, paths in docs:
        one = best(lambda: on_threads(1, paths))
        eight = best(lambda: on_threads(8, paths))
        print(f"| {label} | {count / one:.0f} files/s | {count / eight:.0f} files/s "
              f"| {one / eight:.2f} |")


def tree(work: Path, count: int, ruzur_cli: str) -> None:
    from distributed import Client, LocalCluster

    src = work / "tree"
    make_tree(src, count)
    out = work / "out"
    print(f"\n## A tree of {count} small documents to text\n")
    print("| workers | ruzur.dask | ruzur -r -j N |")
    print("|---|---|---|")
    for n in (1, 2, 4):
        def cli():
            shutil.rmtree(out, ignore_errors=True)
            subprocess.run([ruzur_cli, "-q", "-r", "-j", str(n), "-d", str(out), str(src)],
                           check=True)
        cli_s = best(cli)
        with LocalCluster(n_workers=n, threads_per_worker=1, dashboard_address=None,
                          silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            def dask():
                shutil.rmtree(out, ignore_errors=True)
                report = ruzur.dask.convert_tree(src, out, client=client)
                assert report.ok, report.failed[:3]
            dask_s = best(dask)
        print(f"| {n} | {count / dask_s:.0f} files/s | {count / cli_s:.0f} files/s |")


def main() -> None:
    build = Path(sys.argv[1]).resolve()
    work = Path(sys.argv[2]) if len(sys.argv) > 2 else Path(tempfile.mkdtemp())
    work.mkdir(parents=True, exist_ok=True)
    try:
        threads(work, int(os.environ.get("THREAD_FILES", "1000")))
        tree(work, int(os.environ.get("FILES", "10000")), str(build / "cli" / "ruzur"))
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
