#!/bin/bash
# The converter as a whole process: one 64 MB document to /dev/null (throughput and peak
# memory), and a batch of many small files at several --jobs.
#
#   bench/cli_bench.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR is a build with -DRUZUR_BUILD_BENCH=ON (it holds cli/ruzur and bench/bench_docgen).
# WORK_DIR (default: a fresh temporary directory) receives the documents; about 200 MB.
# Environment: BIG_MB (64), BATCH_FILES (10000), BATCH_KB (8), RUNS (3), FORMATS (text),
# OUT_BASE (WORK_DIR: where the batch writes its outputs; /dev/shm puts them on a tmpfs),
# CORPUS_MB (20: the document made of the real files of $RUZUR_CORPUS_DIR or the configured
# corpus folder; skipped when there is none), CORPUS_FORMATS (every format).
set -euo pipefail

build=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
ruzur=$build/cli/ruzur
docgen=$build/bench/bench_docgen
big_mb=${BIG_MB:-64}
files=${BATCH_FILES:-10000}
kb=${BATCH_KB:-8}
runs=${RUNS:-3}
formats=${FORMATS:-text}
cores=$(nproc)

[ -x "$ruzur" ] || { echo "no converter at $ruzur" >&2; exit 1; }

# Wall seconds and peak RSS (kB) of one run, as "seconds kilobytes". The wall time is taken
# to the nanosecond: time's %e has 10 ms steps, a tenth of some of these runs.
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time.out" "$@" >/dev/null 2>"$work/stderr.out" ||
        { cat "$work/stderr.out" >&2; return 1; }
    end=$(date +%s%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') $(cat "$work/time.out")"
}

# The fastest of $runs runs (the least disturbed), with its peak memory.
best_of() {
    local best="" line
    for _ in $(seq "$runs"); do
        line=$(measure "$@")
        if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    echo "$best"
}

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p')"
echo "converter: $ruzur"
echo

echo "== one document of $big_mb MB to /dev/null (best of $runs) =="
printf '%-13s %-9s %9s %9s %10s\n' document format seconds MB/s "peak RSS"
for kind in ws4_plain attributes dot_commands ws7_notes; do
    doc=$work/$kind-$big_mb.ws
    [ -f "$doc" ] || "$docgen" "$kind" "$big_mb" "$doc"
    bytes=$(stat -c %s "$doc")
    # A single document is read and rendered on two threads; -j 1 keeps it to one.
    for format in $formats; do
        for threads in "" "-j1"; do
            [ -z "$threads" ] || [ "$format" = text ] || continue
            read -r seconds rss < <(best_of "$ruzur" $threads --to "$format" "$doc")
            printf '%-13s %-9s %9.3f %9.0f %7.1f MB\n' "$kind" "$format${threads:+ $threads}" \
                "$seconds" "$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { print b / 1048576 / s }')" \
                "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
        done
    done
done
echo

# The real mix: every format on the corpus document, against the floor on the same bytes
# (bench_floor_ratio: the best of 11 rounds in one process), and the filter with do-nothing
# routines against the floor in five processes.
corpus_mb=${CORPUS_MB:-20}
corpus=$work/corpus-$corpus_mb.ws
if [ -f "$corpus" ] || "$docgen" corpus "$corpus_mb" "$corpus"; then
    bytes=$(stat -L -c %s "$corpus")
    echo "== the corpus document, $corpus_mb MB, to /dev/null (best of $runs) =="
    echo "floor: the floor's best of 11 rounds on the same bytes, measured right before"
    printf '%-13s %-9s %9s %9s %10s %7s %9s\n' document format seconds MB/s "peak RSS" floor \
        "of floor"
    for format in ${CORPUS_FORMATS:-$("$ruzur" --list-formats | awk '{ print $1 }')}; do
        for threads in "" "-j1"; do
            [ -z "$threads" ] || [ "$format" = text ] || continue
            floor=$("$build/bench/bench_floor_ratio" "$corpus" 11 | awk '$1 == "file" { print $3 }')
            read -r seconds rss < <(best_of "$ruzur" $threads --to "$format" "$corpus")
            awk -v b="$bytes" -v s="$seconds" -v k="$rss" -v f="$floor" \
                -v name="$format${threads:+ $threads}" 'BEGIN {
                r = b / 1048576 / s
                printf "%-13s %-9s %9.3f %9.0f %7.1f MB %7.0f %9.2f\n", "corpus", name, s, r,
                    k / 1024, f, r / f }'
        done
    done
    echo
else
    echo "== no corpus document: skipped =="
    echo
fi

echo "== filter with do-nothing routines / floor (time), five processes =="
for doc in ws4_plain corpus; do
    ratios=$(for _ in 1 2 3 4 5; do
        "$build/bench/bench_floor_ratio" "$doc" | awk -v d="$doc" '$1 == d { print $8 }'
    done | sort -n | tr '\n' ' ')
    [ -n "$ratios" ] && echo "$doc: $ratios(median $(echo "$ratios" | awk '{ print $3 }'))"
done
echo

echo "== $files files of $kb KB (ws4_plain), --to text into a directory (best of $runs) =="
batch=$work/batch-$files-$kb
if [ ! -f "$batch/doc$((files - 1)).ws" ]; then
    mkdir -p "$batch"
    "$docgen" ws4_plain "$kb" "$batch" "$files"
fi
total=$(du -sb "$batch" | cut -f1)
printf '%7s %9s %9s %10s %9s %11s\n' jobs seconds MB/s files/s speedup "efficiency"
base=""
for jobs in 1 2 4 "$cores"; do
    # Into an empty directory every time: replacing 10,000 files is another benchmark.
    out=${OUT_BASE:-$work}/out-$jobs
    best=""
    for _ in $(seq "$runs"); do
        rm -rf "$out"
        mkdir -p "$out"
        line=$(measure "$ruzur" -q -f -j "$jobs" --to text -d "$out" -r "$batch")
        if [ -z "$best" ] || awk -v a="${line% *}" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    read -r seconds _ <<<"$best"
    [ -n "$base" ] || base=$seconds
    rm -rf "$out"
    awk -v j="$jobs" -v s="$seconds" -v b="$base" -v n="$files" -v t="$total" 'BEGIN {
        printf "%7d %9.2f %9.1f %10.0f %9.2f %10.2f\n", j, s, t / 1048576 / s, n / s, b / s, b / s / j }'
done
echo
echo "efficiency: speedup / jobs; the target at all cores is 0.8"
