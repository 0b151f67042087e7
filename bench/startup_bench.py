#!/usr/bin/env python3
"""Start-up of whole processes, side by side: `ruzur --version`, `ruzur` converting a small
document to text (document names alone), to HTML (options for the parser) and to PDF (handed
to ruzur-with-modules, which loads the PDF module), beside the minimal C converter
(examples/c-host/ws2text.c, built here against the same filter), a C++ program that prints a
line and /bin/true, run in alternating order round after round.

    bench/startup_bench.py BUILD_DIR [OTHER_DIR]

OTHER_DIR holds another build's `ruzur` with its `libruzur_ar.so.1` and `ruzur_pdf.so` beside
it (a copy of the converter as it was), timed in the same rounds. Environment: ROUNDS (400),
DOCUMENT (examples/letter.ws). For each command: the median and the tenth percentile of the
wall time from spawn to exit, the median CPU time and minor page faults (the child's rusage),
and the ratio of the medians to the C converter's; the load average before and after.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROUNDS = int(os.environ.get("ROUNDS", "400"))
DOCUMENT = os.environ.get("DOCUMENT", str(HERE.parent / "examples" / "letter.ws"))


def build_c_host(build: Path, work: Path) -> Path:
    """ws2text linked against the build's filter, as the README builds it against an install."""
    out = work / "ws2text"
    filter_dir = build / "filter"
    subprocess.check_call([
        "cc", "-std=c99", "-O2", "-o", str(out), str(HERE.parent / "examples/c-host/ws2text.c"),
        f"-I{build / 'include'}", str(filter_dir / "libruzur_ar.so.1"),
        f"-Wl,-rpath,{filter_dir}",
    ])
    return out


def build_cxx_hello(work: Path) -> Path:
    """A C++ program that prints one line: what loading the C++ runtime costs any program."""
    source = work / "hello.cpp"
    source.write_text('#include <iostream>\nint main() { std::cout << "hello\\n"; }\n')
    out = work / "hello"
    subprocess.check_call(["c++", "-O2", "-o", str(out), str(source)])
    return out


def run_once(argv, devnull):
    """Wall seconds from spawn to exit, CPU seconds and minor faults of one process."""
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, usage = os.wait4(pid, 0)
    wall = (time.perf_counter_ns() - start) / 1e9
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(argv)} failed with status {status}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_minflt


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    build = Path(sys.argv[1]).resolve()
    other = Path(sys.argv[2]).resolve() if len(sys.argv) == 3 else None
    with tempfile.TemporaryDirectory(prefix="ruzur-startup-") as work:
        ws2text = build_c_host(build, Path(work))
        ruzur = str(build / "cli" / "ruzur")
        commands = {
            "true": ["/bin/true"],
            "ws2text FILE (C)": [str(ws2text), DOCUMENT],
            "hello (C++)": [str(build_cxx_hello(Path(work)))],
            "ruzur --version": [ruzur, "--version"],
            "ruzur FILE": [ruzur, DOCUMENT],
            "ruzur -t html FILE": [ruzur, "-t", "html", DOCUMENT],
            "ruzur -t pdf FILE": [ruzur, "-t", "pdf", DOCUMENT],
        }
        if other:
            for name, argv in list(commands.items()):
                if name.startswith("ruzur"):
                    commands["other: " + name] = [str(other / "ruzur")] + argv[1:]
        names = list(commands)
        samples = {name: [] for name in names}
        load_before = os.getloadavg()
        with open(os.devnull, "wb") as devnull:
            for name in names:  # warm the page cache and the loader's
                run_once(commands[name], devnull.fileno())
            for round_ in range(ROUNDS):
                shift = round_ % len(names)
                for name in names[shift:] + names[:shift]:
                    samples[name].append(run_once(commands[name], devnull.fileno()))
        load_after = os.getloadavg()

    def median(name, field):
        return statistics.median(s[field] for s in samples[name])

    reference = median("ws2text FILE (C)", 0)
    print(f"{ROUNDS} rounds, {len(names)} commands alternating; load average "
          f"{load_before[0]:.2f} before, {load_after[0]:.2f} after; {os.cpu_count()} cores")
    print(f"{'command':26} {'median ms':>10} {'p10 ms':>8} {'cpu ms':>8} {'faults':>7} {'/ C':>6}")
    for name in names:
        walls = sorted(s[0] for s in samples[name])
        print(f"{name:26} {median(name, 0) * 1e3:10.2f} {walls[len(walls) // 10] * 1e3:8.2f} "
              f"{median(name, 1) * 1e3:8.2f} {median(name, 2):7.0f} "
              f"{median(name, 0) / reference:6.2f}")


if __name__ == "__main__":
    main()
