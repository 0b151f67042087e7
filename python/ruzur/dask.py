"""Converting a whole tree of WordStar documents on a Dask cluster.

:func:`convert_tree` lists the documents below a directory as ``ruzur -r`` does, cuts the
list into tasks of many files each, converts them on the workers of a
``dask.distributed.Client`` and writes each output under the destination, mirroring the tree,
whole or not at all. The outputs are byte for byte those of ``ruzur -r -d DST SRC``: listing,
naming, the refusals and writing are the host library's, as in the converter. A worker that
dies loses nothing: Dask runs its tasks again elsewhere, and an output is either complete or
absent. Paths are made absolute on the client and go to the workers as bytes, so names that
are not UTF-8 convert like any other.

From a shell::

    python -m ruzur.dask SRC DST --to html [--scheduler tcp://host:8786]

Every machine that runs a worker needs the ruzur package and sees SRC and DST at the same
paths (a shared file system).
"""

from __future__ import annotations

import argparse
import importlib
import logging
import os
import sys
import time
import uuid
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

from . import Paper, PathName, _file_type, _option, _path, _ruzur

__all__ = ["convert_tree", "Report", "ClusterError", "NoWorkers", "Interrupted", "main"]

#: Files per task unless told otherwise: enough that Dask's cost per task (a few
#: milliseconds on the scheduler) is small beside the conversions, few enough that a lost
#: worker's tasks are quickly done again.
FILES_PER_TASK = 250
#: Seconds a run waits with no worker on the cluster before it gives up (NoWorkers).
WORKER_TIMEOUT = 60.0

# python -m ruzur.dask's exit codes beyond the converter's 0 to 3.
EXIT_NO_SCHEDULER = 4
EXIT_NO_WORKERS = 5
EXIT_INTERRUPTED = 130  # as a shell reports SIGINT


@dataclass
class Report:
    """What a :func:`convert_tree` run did.

    ``failed`` holds (input, reason) in the tree's order, the input as :func:`os.fsdecode`
    spells it and the reason as ``ruzur`` prints it after the file name. ``kept`` counts the
    outputs that existed and were left alone (``skip_existing``), ``pending`` the files not
    done when a run was stopped (:class:`ClusterError`, :class:`Interrupted`).
    ``bytes_in`` and ``bytes_out`` count the inputs read and the outputs written; ``seconds``
    is the time from listing to the last output.
    """

    converted: int = 0
    failed: List[Tuple[str, str]] = field(default_factory=list)
    kept: int = 0
    pending: int = 0
    bytes_in: int = 0
    bytes_out: int = 0
    seconds: float = 0.0

    @property
    def ok(self) -> bool:
        return not self.failed and not self.pending

    def summary(self) -> str:
        """One line: "N converted, M failed" as ``ruzur`` ends a batch (then the outputs
        kept and the files not done, when there are any), the volume and the rate."""
        rate = self.converted / self.seconds if self.seconds > 0 else 0.0
        counts = f"{self.converted} converted, {len(self.failed)} failed"
        if self.kept:
            counts += f", {self.kept} kept (existing)"
        if self.pending:
            counts += f", {self.pending} not done"
        return (f"{counts} ({self.bytes_in} bytes in, {self.bytes_out} bytes out, "
                f"{self.seconds:.1f} s, {rate:.0f} files/s)")


class ClusterError(Exception):
    """The cluster, not a file, stopped the run; ``report`` says what was done until then."""

    def __init__(self, message: str, report: Report) -> None:
        super().__init__(message)
        self.report = report


class NoWorkers(ClusterError):
    """No worker was left on the cluster for ``worker_timeout`` seconds."""


class Interrupted(KeyboardInterrupt):
    """The run was interrupted (Ctrl-C); its tasks are cancelled, ``report`` says what was done."""

    def __init__(self, report: Report) -> None:
        super().__init__("interrupted")
        self.report = report


def _convert_task(
    jobs: Sequence[Tuple[bytes, bytes]], to: str, codepage: str, file_type: Optional[str],
    chunked: bool, render: Tuple[str, bool, bool],
) -> List[Tuple[bool, str, int, int]]:
    # Runs on a worker. Outputs are replaced: convert_tree has refused those it must before
    # the run, so what is there now is this task's own, from a run of it on a worker that died.
    return _ruzur.run_jobs(list(jobs), to, codepage, file_type, chunked, True, 1, *render)


def _distributed() -> Any:
    """dask.distributed, imported on use (and untyped: taken as Any)."""
    return importlib.import_module("distributed")


def _workers(client: Any) -> int:
    try:
        return len(client.scheduler_info().get("workers", {}))
    except Exception:  # a scheduler gone away has no workers for us either
        return 0


def convert_tree(
    src: PathName,
    dst: PathName,
    to: str = "text",
    *,
    client: Any = None,
    files_per_task: int = FILES_PER_TASK,
    force: bool = False,
    skip_existing: bool = False,
    codepage: str = "cp437",
    file_type: Union[str, int, None] = None,
    chunked: bool = False,
    paper: Paper = "letter",
    page_numbers: bool = True,
    keep_default_font: bool = False,
    worker_timeout: float = WORKER_TIMEOUT,
    progress: bool = False,
) -> Report:
    """Converts every file below ``src`` into ``dst`` as ``ruzur -r -d DST -t TO SRC`` does,
    on the workers of ``client`` (a ``dask.distributed.Client``; a local cluster of one worker
    process per core, on the loopback interface and without a dashboard, when None),
    ``files_per_task`` files to a task. ``src`` and ``dst`` are paths as :func:`open` takes
    them (``str``, ``bytes``, ``os.PathLike``), made absolute here, on the client.

    Existing outputs are refused unless ``force``, or kept with ``skip_existing`` (resuming
    a run: only the missing outputs are made; ``--skip-existing``); an input is never
    replaced. ``codepage``, ``file_type``, ``chunked``, ``paper``, ``page_numbers`` and
    ``keep_default_font`` are those of :func:`ruzur.convert`; ``progress`` shows a progress
    line on standard error.

    Files that fail are reported in the result, never raised: only an unknown format, file
    type, code page or paper raises (ValueError), before anything is converted. When no
    worker is left for ``worker_timeout`` seconds it raises :class:`NoWorkers`, and on
    Ctrl-C :class:`Interrupted` (a KeyboardInterrupt), both with the report so far.

    The local cluster starts worker processes that import the caller's main module: in a
    script, call this under ``if __name__ == "__main__":``.
    """
    if files_per_task < 1:
        raise ValueError("files_per_task must be at least 1")
    if force and skip_existing:
        raise ValueError("force excludes skip_existing")
    start = time.monotonic()
    type_name = _file_type(file_type)
    to, codepage = _option(to), _option(codepage)
    render = (_option(str(paper).lower()), page_numbers, keep_default_font)
    _ruzur.run_jobs([], to, codepage, type_name, chunked, True, 1, *render)  # checks the options
    plan = _ruzur.plan_tree(os.path.abspath(_path(src)), os.path.abspath(_path(dst)), to)

    # What is refused because of what is there before the run is refused here, once, over
    # every job (failed ones are inputs too): the tasks replace what they find, so that a task
    # run again after its worker died can rewrite what it had written.
    refused, kept = _ruzur.check_batch(
        [(source, output, bool(error)) for source, output, error in plan], force, skip_existing)
    reasons: Dict[int, str] = {index: error for index, (_, _, error) in enumerate(plan) if error}
    reasons.update(refused)
    skipped = set(kept)
    todo: List[Tuple[int, bytes, bytes]] = [
        (index, source, output) for index, (source, output, _) in enumerate(plan)
        if output is not None and index not in reasons and index not in skipped]

    report = Report(kept=len(skipped))
    chunks = [todo[k : k + files_per_task] for k in range(0, len(todo), files_per_task)]

    def finish() -> Report:
        report.failed = [(os.fsdecode(plan[i][0]), reasons[i]) for i in sorted(reasons)]
        report.seconds = time.monotonic() - start
        return report

    if not chunks:
        return finish()
    own = client is None
    cluster = None
    if own:
        distributed = _distributed()
        # Everything on the loopback interface: Dask's HTTP servers (the dashboard, when
        # bokeh is there) too, which listen on every interface unless told.
        cluster = distributed.LocalCluster(
            threads_per_worker=1, host="127.0.0.1", dashboard_address="127.0.0.1:0",
            worker_dashboard_address="127.0.0.1:0", silence_logs=logging.ERROR)
        client = distributed.Client(cluster)
    pending: Dict[Any, List[Tuple[int, bytes, bytes]]] = {}
    mapped = False  # until the futures are known, every file counts as not done
    try:
        run = uuid.uuid4().hex[:8]
        # One call for every task: submitted one by one, the first results would wait for the
        # last submission (milliseconds each) before the client took any.
        futures = client.map(
            _convert_task, [[(source, output) for _, source, output in c] for c in chunks],
            key=[f"ruzur-convert-{run}-{k}" for k in range(len(chunks))], pure=False, to=to,
            codepage=codepage, file_type=type_name, chunked=chunked, render=render)
        pending = dict(zip(futures, chunks))
        mapped = True
        # Results are fetched on the client's event loop, never waited for here: one held by a
        # worker that died is computed again, and meanwhile this loop still sees the workers.
        finished = _distributed().as_completed(futures, with_results=True, raise_errors=False)
        total = len(todo)
        seen_workers = time.monotonic()
        while pending:
            if not finished.has_ready():
                if _workers(client):
                    seen_workers = time.monotonic()
                elif time.monotonic() - seen_workers > worker_timeout:
                    raise NoWorkers(f"no workers left on the cluster for {worker_timeout:g} s",
                                    report)
                time.sleep(0.05)
                continue
            for future, outcome in finished.next_batch(block=False):
                chunk = pending.pop(future)
                # A task's list of results; else (type, error, traceback) for a task that
                # failed itself, or the CancelledError of one cancelled: its files failed.
                # (Its status can have changed since: a worker holding it may have died.)
                if isinstance(outcome, list):
                    results = outcome
                else:
                    failure = outcome[1] if isinstance(outcome, tuple) else outcome
                    reason = f"not converted: {type(failure).__name__}: {failure}"
                    results = [(False, reason, 0, 0)] * len(chunk)
                for (index, _, _), (ok, error, bytes_in, bytes_out) in zip(chunk, results):
                    report.bytes_in += bytes_in
                    report.bytes_out += bytes_out
                    if ok:
                        report.converted += 1
                    else:
                        reasons[index] = error
            if progress:
                done = total - sum(len(c) for c in pending.values())
                print(f"\r\033[K[{done}/{total}]", end="", file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        raise Interrupted(report) from None
    finally:
        if progress:
            print("\r\033[K", end="", file=sys.stderr, flush=True)
        report.pending = sum(len(c) for c in (pending.values() if mapped else chunks))
        finish()
        if pending:
            try:
                client.cancel(list(pending))
            except Exception:
                pass  # the cluster is gone: nothing left to cancel
        if own:
            client.close()
            assert cluster is not None
            cluster.close()
    return report


def _say(line: str) -> None:
    """A line on standard error, names in it as the system's bytes (the converter's way)."""
    sys.stderr.flush()
    sys.stderr.buffer.write(os.fsencode(line) + b"\n")
    sys.stderr.buffer.flush()


def _quiet_asyncio_and_dask_logs() -> None:
    # A client closed while its connection winds down may log asyncio's "Future exception was
    # never retrieved" and Dask's reconnection attempts: the run reports its own faults, once.
    for name in ["asyncio", "distributed", "tornado", *logging.root.manager.loggerDict]:
        if name.split(".")[0] in ("asyncio", "distributed", "tornado"):
            logging.getLogger(name).setLevel(logging.CRITICAL)


def main(argv: Optional[Sequence[str]] = None) -> int:
    """``python -m ruzur.dask``: exit 0 when every file converted, 1 when some failed, 2 for
    a usage error, 3 when the filter library cannot be loaded, 4 when the scheduler cannot be
    reached, 5 when no worker is left, 130 when interrupted."""
    from ruzur import FilterLoadError, formats

    parser = argparse.ArgumentParser(
        prog="python -m ruzur.dask",
        description="Convert every WordStar document below SRC into DST on a Dask cluster, "
        "as ruzur -r -d DST SRC does.",
    )
    parser.add_argument("src", metavar="SRC", help="the tree to convert")
    parser.add_argument("dst", metavar="DST", help="where the outputs go, mirroring SRC")
    parser.add_argument("-t", "--to", default="text", metavar="FORMAT",
                        help="output format: " + ", ".join(f.name for f in formats()))
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a dask scheduler (tcp://host:8786); default: a local cluster")
    existing = parser.add_mutually_exclusive_group()
    existing.add_argument("-f", "--force", action="store_true", help="replace existing outputs")
    existing.add_argument("--skip-existing", action="store_true",
                          help="keep outputs that exist and convert the rest (resuming a run)")
    parser.add_argument("--files-per-task", type=int, default=FILES_PER_TASK, metavar="N",
                        help=f"files converted by one Dask task (default {FILES_PER_TASK})")
    parser.add_argument("--codepage", default="cp437",
                        help="code page of the documents' 8-bit characters (default cp437)")
    parser.add_argument("--type", dest="file_type", help="read every file as this file type")
    parser.add_argument("--paper", default="letter", type=str.lower, choices=["letter", "a4"],
                        help="pdf: paper of the pages (default letter)")
    parser.add_argument("--no-page-numbers", action="store_true",
                        help="pdf: leave the page numbers out")
    parser.add_argument("--keep-default-font", action="store_true",
                        help="HTML, RTF, PDF: the filter's default font as named, not fixed pitch")
    parser.add_argument("--chunked", action="store_true",
                        help="read paragraph by paragraph, saving and restoring")
    parser.add_argument("--connect-timeout", type=float, default=10.0, metavar="SECONDS",
                        help="how long to try to reach the scheduler (default 10)")
    parser.add_argument("--worker-timeout", type=float, default=WORKER_TIMEOUT,
                        metavar="SECONDS",
                        help=f"give up when no worker is left this long (default {WORKER_TIMEOUT:g})")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress line, no summary")
    args = parser.parse_args(argv)
    try:
        _distributed()
    except ImportError as error:
        _say(f"ruzur: {error} (ruzur.dask needs dask.distributed; Debian: python3-distributed)")
        return 2
    _quiet_asyncio_and_dask_logs()  # once Dask has set its own levels up

    client = None
    report: Optional[Report] = None
    fault: Optional[str] = None
    code = 0
    try:
        if args.scheduler:
            try:
                client = _distributed().Client(args.scheduler, timeout=args.connect_timeout)
            except (OSError, TimeoutError) as error:
                message = str(error).splitlines()[0] if str(error) else type(error).__name__
                _say(f"ruzur: cannot reach the scheduler {args.scheduler}: {message}")
                return EXIT_NO_SCHEDULER
        report = convert_tree(
            args.src, args.dst, args.to, client=client, files_per_task=args.files_per_task,
            force=args.force, skip_existing=args.skip_existing, codepage=args.codepage,
            file_type=args.file_type, chunked=args.chunked, paper=args.paper,
            page_numbers=not args.no_page_numbers, keep_default_font=args.keep_default_font,
            worker_timeout=args.worker_timeout,
            progress=not args.quiet and sys.stderr.isatty(),
        )
    except ValueError as error:
        _say(f"ruzur: {error}")
        return 2
    except FilterLoadError as error:
        _say(f"ruzur: {error}")
        return 3
    except NoWorkers as error:
        report, fault, code = error.report, f"ruzur: {error}; stopped", EXIT_NO_WORKERS
    except Interrupted as error:
        report, fault, code = error.report, "ruzur: interrupted", EXIT_INTERRUPTED
    finally:
        if client is not None:
            try:
                client.close(timeout=5)
            except Exception:
                pass  # closing a client whose scheduler is gone: nothing to wait for
    assert report is not None
    for source, reason in report.failed:
        _say(f"ruzur: {source}: {reason}")
    if fault:
        _say(fault)
    if not args.quiet:
        _say(report.summary())
    return code or (0 if report.ok else 1)


if __name__ == "__main__":
    # Through the module's own name, so that the task function pickles by reference.
    from ruzur.dask import main as _main

    sys.exit(_main())
