"""Converting a whole tree of WordStar documents on a Dask cluster.

:func:`convert_tree` lists the documents below a directory as ``ruzur -r`` does, cuts the
list into tasks of many files each, converts them on the workers of a
``dask.distributed.Client`` and writes each output under the destination, mirroring the tree,
whole or not at all. The outputs are byte for byte those of ``ruzur -r -d DST SRC``: listing,
naming and writing are the host library's, as in the converter. A worker that dies loses
nothing: Dask runs its tasks again elsewhere, and an output is either complete or absent.

From a shell::

    python -m ruzur.dask SRC DST --to html [--scheduler tcp://host:8786]

Every machine that runs a worker needs the ruzur package and sees SRC and DST at the same
paths (a shared file system).
"""

from __future__ import annotations

import argparse
import logging
import os
import sys
import time
import uuid
from dataclasses import dataclass, field
from typing import Any, List, Optional, Sequence, Tuple, Union

from . import _ruzur

__all__ = ["convert_tree", "Report", "main"]

PathLike = Union[str, "os.PathLike[str]"]

#: Files per task unless told otherwise: enough that Dask's cost per task (a few
#: milliseconds on the scheduler) is small beside the conversions, few enough that a lost
#: worker's tasks are quickly done again.
FILES_PER_TASK = 250


@dataclass
class Report:
    """What a :func:`convert_tree` run did.

    ``failed`` holds (input, reason) in the tree's order, the reason as ``ruzur`` prints it
    after the file name. ``bytes_in`` and ``bytes_out`` count the inputs read and the outputs
    written; ``seconds`` is the time from listing to the last output.
    """

    converted: int = 0
    failed: List[Tuple[str, str]] = field(default_factory=list)
    bytes_in: int = 0
    bytes_out: int = 0
    seconds: float = 0.0

    @property
    def ok(self) -> bool:
        return not self.failed

    def summary(self) -> str:
        """One line: "N converted, M failed" as ``ruzur`` ends a batch, then the volume and
        the rate."""
        rate = self.converted / self.seconds if self.seconds > 0 else 0.0
        return (
            f"{self.converted} converted, {len(self.failed)} failed "
            f"({self.bytes_in} bytes in, {self.bytes_out} bytes out, "
            f"{self.seconds:.1f} s, {rate:.0f} files/s)"
        )


def _convert_task(
    jobs: Sequence[Tuple[str, str]], to: str, codepage: str, file_type: Optional[str], chunked: bool
) -> List[Tuple[bool, str, int, int]]:
    # Runs on a worker. Outputs are replaced: convert_tree has refused those it must before
    # the run, so what is there now is this task's own, from a run of it on a worker that died.
    return _ruzur.run_jobs(list(jobs), to, codepage, file_type, chunked, True, 1)


def convert_tree(
    src: PathLike,
    dst: PathLike,
    to: str = "text",
    *,
    client: Any = None,
    files_per_task: int = FILES_PER_TASK,
    force: bool = False,
    codepage: str = "cp437",
    file_type: Union[str, int, None] = None,
    chunked: bool = False,
    progress: bool = False,
) -> Report:
    """Converts every file below ``src`` into ``dst`` as ``ruzur -r -d DST -t TO SRC`` does,
    on the workers of ``client`` (a ``dask.distributed.Client``; a local cluster of one worker
    process per core when None), ``files_per_task`` files to a task.

    Existing outputs are refused unless ``force``; an input is never replaced. ``codepage``,
    ``file_type`` and ``chunked`` are those of :func:`ruzur.convert`; ``progress`` shows Dask's
    progress bar. Files that fail are reported in the result, never raised: only an unknown
    format, file type or code page raises (ValueError), before anything is converted.

    The local cluster starts worker processes that import the caller's main module: in a
    script, call this under ``if __name__ == "__main__":``.
    """
    if files_per_task < 1:
        raise ValueError("files_per_task must be at least 1")
    start = time.monotonic()
    type_name = None if file_type is None else str(file_type)
    _ruzur.run_jobs([], to, codepage, type_name, chunked, True, 1)  # checks the options
    plan = _ruzur.plan_tree(os.fsdecode(src), os.fsdecode(dst), to)

    reasons = {index: error for index, (_, _, error) in enumerate(plan) if error}
    named = [(index, source, output) for index, (source, output, error) in enumerate(plan)
             if not error]
    # What is refused because of what is there before the run is refused here, once: the tasks
    # replace what they find, so that a task run again after its worker died can rewrite what
    # it had written.
    for k, reason in _ruzur.refusals([(source, output) for _, source, output in named], force):
        reasons[named[k][0]] = reason
    todo = [job for job in named if job[0] not in reasons]

    report = Report()
    chunks = [todo[k : k + files_per_task] for k in range(0, len(todo), files_per_task)]
    if chunks:
        own = client is None
        if own:
            from distributed import Client, LocalCluster

            cluster = LocalCluster(threads_per_worker=1, silence_logs=logging.ERROR)
            client = Client(cluster)
        try:
            run = uuid.uuid4().hex[:8]
            futures = [
                client.submit(
                    _convert_task,
                    [(source, output) for _, source, output in chunk],
                    to,
                    codepage,
                    type_name,
                    chunked,
                    key=f"ruzur-convert-{run}-{k}",
                    pure=False,
                )
                for k, chunk in enumerate(chunks)
            ]
            if progress:
                from distributed import progress as show_progress

                show_progress(futures)
            for future, chunk in zip(futures, chunks):
                try:
                    results = future.result()
                except Exception as error:  # the task itself failed: its files did
                    reason = f"not converted: {type(error).__name__}: {error}"
                    results = [(False, reason, 0, 0)] * len(chunk)
                for (index, _, _), (ok, error, bytes_in, bytes_out) in zip(chunk, results):
                    report.bytes_in += bytes_in
                    report.bytes_out += bytes_out
                    if ok:
                        report.converted += 1
                    else:
                        reasons[index] = error
        finally:
            if own:
                client.close()
                cluster.close()
    report.failed = [(plan[i][0], reasons[i]) for i in sorted(reasons)]
    report.seconds = time.monotonic() - start
    return report


def main(argv: Optional[Sequence[str]] = None) -> int:
    """``python -m ruzur.dask``: exit 0 when every file converted, 1 when some failed, 2 for
    a usage error, 3 when the filter library cannot be loaded."""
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
    parser.add_argument("-f", "--force", action="store_true", help="replace existing outputs")
    parser.add_argument("--files-per-task", type=int, default=FILES_PER_TASK, metavar="N",
                        help=f"files converted by one Dask task (default {FILES_PER_TASK})")
    parser.add_argument("--codepage", default="cp437",
                        help="code page of the documents' 8-bit characters (default cp437)")
    parser.add_argument("--type", dest="file_type", help="read every file as this file type")
    parser.add_argument("--chunked", action="store_true",
                        help="read paragraph by paragraph, saving and restoring")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress bar, no summary")
    args = parser.parse_args(argv)

    client = None
    try:
        if args.scheduler:
            from distributed import Client

            client = Client(args.scheduler)
        report = convert_tree(
            args.src, args.dst, args.to, client=client, files_per_task=args.files_per_task,
            force=args.force, codepage=args.codepage, file_type=args.file_type,
            chunked=args.chunked, progress=not args.quiet and sys.stdout.isatty(),
        )
    except ValueError as error:
        print(f"ruzur: {error}", file=sys.stderr)
        return 2
    except FilterLoadError as error:
        print(f"ruzur: {error}", file=sys.stderr)
        return 3
    finally:
        if client is not None:
            client.close()
    for source, reason in report.failed:
        print(f"ruzur: {source}: {reason}", file=sys.stderr)
    if not args.quiet:
        print(report.summary(), file=sys.stderr)
    return 0 if report.ok else 1


if __name__ == "__main__":
    # Through the module's own name, so that the task function pickles by reference.
    from ruzur.dask import main as _main

    sys.exit(_main())
