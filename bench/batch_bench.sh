#!/bin/bash
# Batch throughput: a tree of many small documents converted with `ruzur -r -d` at several
# --jobs, on disk and on a tmpfs, into an empty directory each run; the files in one directory
# (so all outputs go into one), and spread over 16.
#
#   bench/batch_bench.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a build with -DRUZUR_BUILD_BENCH=ON (cli/ruzur and bench/bench_docgen).
# WORK_DIR (default: a fresh directory under /var/tmp) is the disk; TMPFS (/dev/shm) the tmpfs.
# Environment: FILES (10000), KB (8), RUNS (5), JOBS ("1 NPROC"), FORMAT (text),
# PLACES ("disk tmpfs"), LAYOUTS ("flat spread").
set -euo pipefail

build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d /var/tmp/ruzur-batch.XXXXXX)}
tmpfs=${TMPFS:-/dev/shm}
files=${FILES:-10000}
kb=${KB:-8}
runs=${RUNS:-5}
jobs_list=${JOBS:-"1 $(nproc)"}
format=${FORMAT:-text}
ruzur=$build/cli/ruzur
docgen=$build/bench/bench_docgen
if [ ! -x "$ruzur" ] || [ ! -x "$docgen" ]; then
    echo "no ruzur or bench_docgen in $build" >&2
    exit 1
fi
mkdir -p "$work"
scratch=$(mktemp -d "$tmpfs/ruzur-batch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# One thread giving N unnamed files names in one directory: what each output costs under that
# directory's lock, which no number of workers divides.
link_floor() {
    /usr/bin/python3 - "$1" "$files" <<'PY'
import os, sys, time
d, n = sys.argv[1], int(sys.argv[2])
os.mkdir(d)
dfd = os.open(d, os.O_RDONLY | os.O_DIRECTORY)  # with a directory fd, link() is linkat()
spent = 0.0
for i in range(n):
    fd = os.open(d, os.O_TMPFILE | os.O_WRONLY, 0o600)
    os.write(fd, b"x" * 64)
    start = time.perf_counter()
    os.link(f"/proc/self/fd/{fd}", f"doc{i}.txt", dst_dir_fd=dfd)
    spent += time.perf_counter() - start
    os.close(fd)
print(f"kernel floor: {n} names linked into one directory by one thread, "
      f"{spent / n * 1e6:.1f} us each, {spent:.3f} s in all")
PY
    rm -rf "$1"
}

# The flat tree's files spread over 16 directories (hard links: no copy).
spread() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import os, sys
flat, tree = sys.argv[1], sys.argv[2]
for name in os.listdir(flat):
    sub = os.path.join(tree, "d%02d" % (hash(name) % 16))
    os.makedirs(sub, exist_ok=True)
    os.link(os.path.join(flat, name), os.path.join(sub, name))
PY
}

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "batch: $files files of $kb KB (ws4_plain), --to $format, best of $runs runs"

for place in ${PLACES:-disk tmpfs}; do
    root=$work
    [ "$place" = disk ] || root=$scratch
    flat=$root/in-$files-$kb
    if [ ! -f "$flat/doc$((files - 1)).ws" ]; then
        mkdir -p "$flat"
        "$docgen" ws4_plain "$kb" "$flat" "$files"
    fi
    echo
    echo "== $place: $(df --output=fstype "$root" | tail -1) at $root =="
    rm -rf "$root/floor"
    link_floor "$root/floor"
    for layout in ${LAYOUTS:-flat spread}; do
        tree=$flat
        if [ "$layout" = spread ]; then
            tree=$root/spread-$files-$kb
            [ -d "$tree" ] || spread "$flat" "$tree"
        fi
        echo "-- $layout: $(find "$tree" -type d | wc -l) directories"
        printf '%5s %8s %9s %8s %10s %7s %7s\n' jobs seconds files/s speedup efficiency user sys
        base=""
        for jobs in $jobs_list; do
            out=$root/out
            best=""
            for _ in $(seq "$runs"); do
                rm -rf "$out"
                mkdir "$out"
                start=$(date +%s%N)
                /usr/bin/time -f '%U %S' -o "$scratch/time" \
                    "$ruzur" -q -j "$jobs" --to "$format" -r -d "$out" "$tree" >/dev/null
                wall=$(( ($(date +%s%N) - start) / 1000 ))
                read -r user sys <"$scratch/time"
                if [ -z "$best" ] || [ "$wall" -lt "${best%% *}" ]; then
                    best="$wall $user $sys"
                fi
            done
            rm -rf "$out"
            read -r wall user sys <<<"$best"
            [ -n "$base" ] || base=$wall
            awk -v j="$jobs" -v s="$wall" -v b="$base" -v n="$files" -v u="$user" -v y="$sys" 'BEGIN {
                printf "%5d %8.3f %9.0f %8.2f %10.2f %7.2f %7.2f\n", j, s / 1e6, n / s * 1e6, b / s, b / s / j, u, y }'
        done
    done
done
echo
echo "efficiency: speedup / jobs against --jobs ${jobs_list%% *}; the target at all cores is 0.8"
