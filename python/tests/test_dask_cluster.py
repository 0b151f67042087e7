"""ruzur.dask on a cluster started as the README starts one: a `dask scheduler` and
`python -m dask worker` processes, on the loopback interface, the workers in a directory of
their own. The refusals, relative paths, names that are not UTF-8, resuming, a killed worker
and the cluster's own faults, each against the converter."""

import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")

import ruzur.dask
from conftest import EXAMPLES, ruzur_cli
from smalltree import make_tree

ENV = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
# Dask's HTTP servers listen on every interface unless given an address, dashboard or not.
LOOPBACK = ["--no-dashboard", "--dashboard-address", "127.0.0.1:0"]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    home = tmp_path_factory.mktemp("workers")  # not where the tests run: relative paths show
    address = f"tcp://127.0.0.1:{free_port()}"
    log = open(home / "cluster.log", "wb")
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "dask", "scheduler", "--host", "127.0.0.1", "--port",
         address.rsplit(":", 1)[1], *LOOPBACK], cwd=home, env=ENV, stdout=log, stderr=log)
    workers = [subprocess.Popen(
        [sys.executable, "-m", "dask", "worker", address, "--nthreads", "1", "--host",
         "127.0.0.1", *LOOPBACK], cwd=home, env=ENV, stdout=log, stderr=log)
        for _ in range(2)]
    try:
        client = distributed.Client(address, timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield {"address": address, "client": client}
        client.close()
    finally:
        for process in workers + [scheduler]:
            process.terminate()
        for process in workers + [scheduler]:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
        log.close()


def command_line(*args, cwd=None, timeout=300):
    """python -m ruzur.dask: (exit code, stderr lines as bytes)."""
    done = subprocess.run([sys.executable, "-m", "ruzur.dask", *map(os.fsdecode, args)],
                          env=ENV, capture_output=True, cwd=cwd, timeout=timeout)
    return done.returncode, done.stderr.splitlines()


def converter(*args, cwd=None):
    done = subprocess.run([ruzur_cli(), *map(os.fsdecode, args)], capture_output=True, cwd=cwd)
    return done.returncode, done.stderr.splitlines()


def failures(lines, root):
    """The "ruzur: FILE: reason" lines, with the root's path as T."""
    prefix = os.fsencode(root)
    return sorted(line.replace(prefix, b"T") for line in lines if line.startswith(b"ruzur: "))


def tree_bytes(root):
    out = {}
    for directory, _, names in os.walk(os.fsencode(root)):
        for name in names:
            path = os.path.join(directory, name)
            out[os.path.relpath(path, os.fsencode(root))] = open(path, "rb").read()
    return out


# ---- The refusals, the same three ways ----

def into_itself(root):
    # The case: NOTE.WS's output is NOTE.txt, an input of the run that fails itself
    # (its output is its own name, that NOTE.WS takes first).
    (root / "s").mkdir(parents=True)
    (root / "s" / "NOTE.WS").write_bytes(b"converted doc\r\n")
    (root / "s" / "NOTE.txt").write_bytes(b"ORIGINAL\n")
    return "s", "s"


def two_inputs(root):
    (root / "src").mkdir(parents=True)
    (root / "dst").mkdir()
    (root / "src" / "a.ws").write_bytes(b"a\r\n")
    (root / "src" / "b.ws").write_bytes(b"b\r\n")
    return root / "dst" / "a.txt"  # where a.ws's output goes


def onto_a_link(root):
    two_inputs(root).symlink_to(root / "src" / "b.ws")  # another input, by another name
    return "src", "dst"


def over_an_output(root):
    two_inputs(root).write_bytes(b"an earlier output\n")
    return "src", "dst"


@pytest.mark.parametrize("make", [into_itself, onto_a_link, over_an_output])
@pytest.mark.parametrize("flag", [None, "--force", "--skip-existing"])
def test_refusals_are_the_converters(cluster, tmp_path, make, flag):
    runs = {}
    for way in ("cli", "package", "command"):
        root = tmp_path / way
        src, dst = make(root)
        inputs = tree_bytes(root / src)
        flags = [flag] if flag else []
        if way == "cli":
            rc, err = converter("-q", "-r", *flags, "-d", root / dst, root / src)
        elif way == "package":
            report = ruzur.dask.convert_tree(
                root / src, root / dst, client=cluster["client"], force=flag == "--force",
                skip_existing=flag == "--skip-existing")
            err = [os.fsencode(f"ruzur: {name}: {reason}") for name, reason in report.failed]
            rc = 0 if report.ok else 1
        else:
            rc, err = command_line("-q", *flags, "--scheduler", cluster["address"], root / src,
                                   root / dst)
        after = tree_bytes(root / src)
        assert {name: after[name] for name in inputs} == inputs, way  # no input changed
        runs[way] = (rc, failures(err, root), tree_bytes(root))
    assert runs["package"] == runs["cli"] and runs["command"] == runs["cli"]
    if make is into_itself:
        assert b"ruzur: T/s/NOTE.WS: output would replace the input" in runs["cli"][1]


# ---- Relative paths, names that are not UTF-8, a FIFO, files of other formats ----

def awkward_tree(src):
    os.makedirs(os.path.join(os.fsencode(src), b"\xe9t\xe9"))
    for name, data in [(b"CAF\x82.WS", b"Caf\x82\r\n"), (b"\xe9t\xe9/R\xc9SUM\xc9.WS", b"r\r\n"),
                       (b"letter.ws", EXAMPLES[0].read_bytes()),
                       (b"image.ws", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"),
                       (b"CAF\x82.TXT", b"the same output as CAF\x82.WS\r\n")]:
        with open(os.path.join(os.fsencode(src), name), "wb") as f:
            f.write(data)
    os.mkfifo(os.path.join(os.fsencode(src), b"pipe.ws"))


def test_relative_paths_and_awkward_names_on_workers_elsewhere(cluster, tmp_path):
    awkward_tree(tmp_path / "src")
    rc, err = converter("-q", "-r", "-d", "cli", "src", cwd=tmp_path)
    assert rc == 1 and len(err) == 2, err  # the PNG, and the second CAF\x82 output
    code, lines = command_line("-q", "--scheduler", cluster["address"], "src", "out",
                               cwd=tmp_path)
    assert code == 1
    absolute = [line.replace(os.fsencode(tmp_path) + b"/", b"") for line in lines]
    assert sorted(absolute) == sorted(line.replace(b"cli/", b"out/") for line in err)
    assert tree_bytes(tmp_path / "out") == tree_bytes(tmp_path / "cli")
    assert b"\xe9t\xe9/R\xc9SUM\xc9.txt" in tree_bytes(tmp_path / "out")
    report = ruzur.dask.convert_tree(os.fsencode(tmp_path / "src"), tmp_path / "bytes",
                                     client=cluster["client"])
    assert report.converted == 3 and os.fsencode(report.failed[0][0]).endswith(b"CAF\x82.WS")
    assert tree_bytes(tmp_path / "bytes") == tree_bytes(tmp_path / "cli")


# ---- Resuming ----

def test_skip_existing_resumes_a_run(cluster, tmp_path):
    make_tree(tmp_path / "src", 30, per_directory=10)
    results = {}
    for way in ("cli", "command"):
        dst = tmp_path / way
        (dst / "d01").mkdir(parents=True)
        (dst / "d01" / "doc00010.txt").write_bytes(b"kept as it is\n")
        if way == "cli":
            rc, err = converter("-r", "--skip-existing", "-d", dst, tmp_path / "src")
        else:
            rc, err = command_line("--skip-existing", "--scheduler", cluster["address"],
                                   tmp_path / "src", dst)
        assert rc == 0, err
        results[way] = (re.sub(rb" \(\d+ bytes in.*", b"", err[-1]), tree_bytes(dst))
    assert results["cli"][0] == b"29 converted, 0 failed, 1 kept (existing)"
    assert results["command"] == results["cli"]
    assert results["cli"][1][b"d01/doc00010.txt"] == b"kept as it is\n"


# ---- A worker killed partway ----

def test_a_killed_worker_changes_nothing(cluster, tmp_path):
    client = cluster["client"]
    make_tree(tmp_path / "src", 3000)
    assert converter("-q", "-r", "-d", tmp_path / "cli", tmp_path / "src")[0] == 0
    pids = client.run(os.getpid)
    result = {}
    run = threading.Thread(target=lambda: result.update(report=ruzur.dask.convert_tree(
        tmp_path / "src", tmp_path / "dask", client=client, files_per_task=25)))
    run.start()
    killed = None
    while killed is None and run.is_alive():
        busy = [w for w, keys in client.processing().items() if keys and w in pids]
        if busy and (tmp_path / "dask" / "d00").exists():
            killed = pids[busy[0]]
            os.kill(killed, signal.SIGKILL)
        time.sleep(0.005)
    run.join()
    assert killed is not None, "the run ended before a worker could be killed"
    assert result["report"].converted == 3000 and result["report"].ok
    assert tree_bytes(tmp_path / "dask") == tree_bytes(tmp_path / "cli")
    client.wait_for_workers(2, timeout=60)  # the nanny starts it again


# ---- The cluster's own faults: one line, an exit code of their own, the summary so far ----

def test_an_unreachable_scheduler(tmp_path):
    make_tree(tmp_path / "src", 3)
    rc, lines = command_line("--scheduler", f"tcp://127.0.0.1:{free_port()}",
                             "--connect-timeout", "1", tmp_path / "src", tmp_path / "out")
    assert rc == 4
    assert len(lines) == 1 and lines[0].startswith(b"ruzur: cannot reach the scheduler "), lines


@pytest.fixture
def no_workers():
    with distributed.LocalCluster(n_workers=0, host="127.0.0.1", protocol="tcp",
                                  dashboard_address="127.0.0.1:0", processes=False) as empty:
        yield empty


def test_no_workers_and_an_interrupt_stop_with_a_summary(no_workers, tmp_path):
    make_tree(tmp_path / "src", 20)
    rc, lines = command_line("--scheduler", no_workers.scheduler_address, "--worker-timeout",
                             "1", "--files-per-task", "5", tmp_path / "src", tmp_path / "out")
    assert rc == 5
    assert lines[0] == b"ruzur: no workers left on the cluster for 1 s; stopped", lines
    assert lines[1].startswith(b"0 converted, 0 failed, 20 not done (") and len(lines) == 2

    deadline = time.monotonic() + 120
    while no_workers.scheduler.tasks and time.monotonic() < deadline:
        time.sleep(0.05)  # the first run's cancelled tasks are forgotten, so the wait below
                          # sees the second run's own
    run = subprocess.Popen([sys.executable, "-m", "ruzur.dask", "--scheduler",
                            no_workers.scheduler_address, str(tmp_path / "src"),
                            str(tmp_path / "out")], env=ENV, stderr=subprocess.PIPE)
    while not no_workers.scheduler.tasks and time.monotonic() < deadline:
        time.sleep(0.05)  # until its tasks are submitted
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=60)
    assert run.returncode == 130
    assert err.splitlines()[0] == b"ruzur: interrupted", err
    assert err.splitlines()[1].startswith(b"0 converted, 0 failed, 20 not done (")
    assert len(err.splitlines()) == 2, err
    deadline = time.monotonic() + 30
    while no_workers.scheduler.tasks and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not no_workers.scheduler.tasks  # cancelled, not left on the scheduler
