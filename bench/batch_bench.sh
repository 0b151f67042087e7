#!/bin/bash
# Batch throughput: a tree of many small documents converted with `ruzur -r -d` at several
# --jobs, on disk and on a tmpfs, into an empty directory each run.
#
#   bench/batch_bench.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a build with -DRUZUR_BUILD_BENCH=ON (cli/ruzur and bench/bench_docgen).
# WORK_DIR (default: a fresh directory under /var/tmp) is the disk; TMPFS (/dev/shm) the tmpfs.
# Environment: FILES (10000), KB (8), RUNS (5), JOBS ("1 NPROC"), FORMAT (text).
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
[ -x "$ruzur" ] && [ -x "$docgen" ] || { echo "no ruzur or bench_docgen in $build" >&2; exit 1; }

scratch=$(mktemp -d "$tmpfs/ruzur-batch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "batch: $files files of $kb KB (ws4_plain), --to $format, best of $runs runs (wall)"

for place in disk tmpfs; do
    root=$work
    [ "$place" = disk ] || root=$scratch
    tree=$root/in-$files-$kb
    [ -f "$tree/doc$((files - 1)).ws" ] || { mkdir -p "$tree" && "$docgen" ws4_plain "$kb" "$tree" "$files"; }
    echo
    echo "== $place: $(df --output=fstype "$root" | tail -1) at $root =="
    printf '%5s %8s %9s %8s %10s %7s %7s\n' jobs seconds files/s speedup efficiency user sys
    base=""
    for jobs in $jobs_list; do
        out=$root/out
        best=""
        for _ in $(seq "$runs"); do
            rm -rf "$out"
            mkdir "$out"
            sync -f "$out" 2>/dev/null || true
            /usr/bin/time -f '%e %U %S' -o "$scratch/time" \
                "$ruzur" -q -j "$jobs" --to "$format" -r -d "$out" "$tree" >/dev/null
            read -r wall user sys <"$scratch/time"
            if [ -z "$best" ] || awk -v a="$wall" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
                best="$wall $user $sys"
            fi
        done
        rm -rf "$out"
        read -r wall user sys <<<"$best"
        [ -n "$base" ] || base=$wall
        awk -v j="$jobs" -v s="$wall" -v b="$base" -v n="$files" -v u="$user" -v y="$sys" 'BEGIN {
            printf "%5d %8.3f %9.0f %8.2f %10.2f %7.2f %7.2f\n", j, s, n / s, b / s, b / s / j, u, y }'
    done
done
echo
echo "efficiency: speedup / jobs against the first row; the target at all cores is 0.8"
