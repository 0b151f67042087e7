"""ruzur.dask on a LocalCluster of four worker processes: a tree of 10,000 small documents and
some bad files comes out as the converter's batch makes it, also when a worker is killed
partway through."""

import logging
import os
import random
import signal
import subprocess
import sys
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")

import ruzur.dask
from conftest import run_cli
from smalltree import make_tree

FILES = 10000
FILES_PER_TASK = 50  # small tasks, so a worker killed early still has some in hand


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """SRC with the documents in 100 directories and the bad files; an output directory
    holding something where one output must go; the converter's batch of it as reference."""
    base = tmp_path_factory.mktemp("tree")
    src = base / "src"
    make_tree(src, FILES)
    bad = src / "bad"
    bad.mkdir()
    (bad / "random.ws").write_bytes(random.Random(16).randbytes(3000))  # content never fails
    with open(bad / "huge.ws", "wb") as f:
        f.truncate((1 << 30) + 1)  # too large, and sparse
    (bad / "twice.ws").write_bytes(b"one\r\n")
    (bad / "twice.doc").write_bytes(b"two\r\n")  # the same output as twice.ws
    (bad / "taken.ws").write_bytes(b"three\r\n")

    def prepared(name):
        dst = base / name
        (dst / "bad" / "taken.txt").mkdir(parents=True)  # an output that exists
        return dst

    reference = prepared("cli")
    rc, _, err = run_cli("-q", "-j", "2", "-r", "-d", reference, src)
    assert rc == 1
    failures = sorted(line.replace(str(reference), "DST") for line in err.splitlines())
    assert len(failures) == 3, err
    return {"src": src, "reference": reference, "failures": failures, "prepared": prepared}


def files(root):
    return {p.relative_to(root): p.read_bytes() for p in root.rglob("*") if p.is_file()}


def dirs(root):
    return {p.relative_to(root) for p in root.rglob("*") if p.is_dir()}


def check_like_the_converter(tree, dst, report):
    failures = [f"ruzur: {src}: {reason}".replace(str(dst), "DST") for src, reason in report.failed]
    assert sorted(failures) == tree["failures"]
    assert report.converted == FILES + 2  # random.ws, and one of the twins
    assert files(dst) == files(tree["reference"])  # nothing missing, partial or left over
    assert dirs(dst) == dirs(tree["reference"])


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0",
                                  silence_logs=logging.CRITICAL) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def test_a_tree_on_four_workers_is_the_converters_batch(tree, client):
    dst = tree["prepared"]("dask")
    report = ruzur.dask.convert_tree(tree["src"], dst, client=client,
                                     files_per_task=FILES_PER_TASK)
    check_like_the_converter(tree, dst, report)
    assert report.bytes_in > 0 and report.bytes_out > 0 and report.seconds > 0
    assert report.summary().startswith(f"{FILES + 2} converted, 3 failed (")


def test_the_command_line_against_a_scheduler(tree, client, tmp_path):
    small = tree["src"] / "d00"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    command = [sys.executable, "-m", "ruzur.dask", str(small), str(tmp_path / "out"), "--to",
               "markdown", "--scheduler", client.scheduler.address]
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stderr.splitlines()[-1].startswith("100 converted, 0 failed (")
    reference = tmp_path / "cli"
    assert run_cli("-q", "-r", "-t", "markdown", "-d", reference, small)[0] == 0
    assert files(tmp_path / "out") == files(reference)
    # Again: every output exists now, and is refused without --force.
    again = subprocess.run(command, env=env, capture_output=True, text=True)
    assert again.returncode == 1 and "exists (use --force to replace it)" in again.stderr
    assert subprocess.run(command + ["--force"], env=env).returncode == 0
    assert subprocess.run(command + ["--to", "nonesuch"], env=env,
                          capture_output=True).returncode == 2


def test_a_worker_killed_partway_loses_nothing(tree, client):
    dst = tree["prepared"]("killed")
    pids = client.run(os.getpid)
    first_output = dst / "d00" / "doc00000.txt"
    result = {}
    run = threading.Thread(target=lambda: result.update(report=ruzur.dask.convert_tree(
        tree["src"], dst, client=client, files_per_task=FILES_PER_TASK)))
    run.start()
    # Once the first task has written, kill a worker that holds tasks. The run has 200
    # tasks, so most of it is still to do.
    killed = None
    while killed is None:
        assert run.is_alive(), "the run ended before a worker could be killed"
        if first_output.exists():
            busy = [w for w, keys in client.processing().items() if keys and w in pids]
            if busy:
                killed = pids[busy[0]]
                os.kill(killed, signal.SIGKILL)
                continue
        time.sleep(0.005)
    run.join()
    assert killed not in client.run(os.getpid).values()
    check_like_the_converter(tree, dst, result["report"])


@pytest.mark.parametrize("force", [False, True])
def test_no_output_replaces_an_input(client, tmp_path, force):
    # a.ws's output is a link to the input b.ws; a tree converted into itself has inputs
    # where outputs go (c.txt is its own output).
    def make(root):
        (root / "src").mkdir(parents=True)
        (root / "dst").mkdir()
        for name, data in (("a.ws", b"a\r\n"), ("b.ws", b"b\r\n"), ("c.txt", b"c\r\n")):
            (root / "src" / name).write_bytes(data)
        (root / "dst" / "a.txt").symlink_to(root / "src" / "b.ws")
        return root

    cli, ours = make(tmp_path / "cli"), make(tmp_path / "ours")
    flags = ["-q", "-r"] + (["-f"] if force else [])
    err = run_cli(*flags, "-d", cli / "dst", cli / "src")[2] + \
        run_cli(*flags, "-d", cli / "src", cli / "src")[2]
    reports = [ruzur.dask.convert_tree(ours / "src", ours / to, client=client, force=force)
               for to in ("dst", "src")]
    failures = sorted(f"ruzur: {s}: {r}".replace(str(ours), "T")
                      for report in reports for s, r in report.failed)
    assert failures == sorted(line.replace(str(cli), "T") for line in err.splitlines())
    assert "ruzur: T/src/a.ws: output would replace the input" in failures
    assert files(ours) == files(cli) and (ours / "src" / "b.ws").read_bytes() == b"b\r\n"
