#!/usr/bin/env bash
# Reliability checks, failing on any finding:
#   1. the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer, built with
#      gcc and with clang (each suite includes the replay of the fuzz corpus, fuzz_replay_*);
#   2. a bounded libFuzzer run of every fuzz target (clang build), from the saved corpus;
#   3. the converter under valgrind, loading the filter with dlopen, on the sample documents
#      and the document seeds, in every output format, read straight and in chunks.
#
# Needs cmake, g++, clang (with libclang-rt-14-dev for libFuzzer and the sanitizer
# runtimes), valgrind, and what the main build needs (libgtest-dev, ...). About 15 minutes on
# two cores.
#
# Environment: RUZUR_RELIABILITY_DIR (build directories, default build-reliability),
# RUZUR_JOBS (build and test jobs, default nproc), RUZUR_FUZZ_SECONDS (per target, default
# 60), RUZUR_FUZZ_PARALLEL (targets fuzzed at once, default 2).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD
out=${RUZUR_RELIABILITY_DIR:-$root/build-reliability}
jobs=${RUZUR_JOBS:-$(nproc)}
fuzz_seconds=${RUZUR_FUZZ_SECONDS:-60}
fuzz_parallel=${RUZUR_FUZZ_PARALLEL:-2}

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# fontconfig's own leaks (under the PDF renderer) are suppressed; see the files.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/.ci/lsan.supp:print_suppressions=0}

step() { printf '\n==== %s\n' "$*"; }

# Every stage runs even after one has failed, so a run reports all findings at once.
failures=()
fail() { failures+=("$*"); printf '**** FAILED: %s\n' "$*"; }

# install_tree builds a consumer without sanitizers against the installed library; it belongs
# to the plain suite that .ci/run runs.
suite() {
    local name=$1
    shift
    step "$name: configure and build"
    cmake -S "$root" -B "$out/$name" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DRUZUR_WERROR=ON -DRUZUR_SANITIZE=address,undefined "$@" || { fail "$name: configure"; return; }
    cmake --build "$out/$name" -j"$jobs" || { fail "$name: build"; return; }
    step "$name: test suite under ASan and UBSan"
    ctest --test-dir "$out/$name" --output-on-failure -j"$jobs" -E '^install_tree$' ||
        fail "$name: test suite"
}

suite gcc-asan -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
suite clang-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DRUZUR_BUILD_FUZZ=ON

# ---- bounded fuzzing ----

# libFuzzer flags from an OSS-Fuzz style options file: "key = value" under [libfuzzer].
fuzz_flags() {
    sed -n 's/^[[:space:]]*\([a-z_]*\)[[:space:]]*=[[:space:]]*\(.*[^[:space:]]\)[[:space:]]*$/-\1=\2/p' "$1" |
        sed "s|^-dict=|-dict=$root/fuzz/|"
}

fuzz_one() {
    local target=$1 bin="$out/clang-fuzz/fuzz/fuzz_$1"
    local work="$out/fuzz/$target" log="$out/fuzz/$target.log"
    mkdir -p "$work" "$out/fuzz/artifacts"
    if [ ! -x "$bin" ]; then
        echo "$target: $bin was not built"
        return 1
    fi
    local flags
    mapfile -t flags < <(fuzz_flags "$root/fuzz/fuzz_$target.options")
    if "$bin" "${flags[@]}" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="$out/fuzz/artifacts/$target-" "$work" "$root/fuzz/corpus/$target" \
        >"$log" 2>&1; then
        printf '%-16s %s executions, no findings\n' "$target" \
            "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    else
        printf '%-16s FINDING (log %s):\n' "$target" "$log"
        grep -E 'ERROR|SUMMARY|check failed|differ|not valid|html:|Test unit written' "$log" |
            head -20
        return 1
    fi
}

step "bounded fuzzing: ${fuzz_seconds}s per target, $fuzz_parallel at once"
targets=()
for options in "$root"/fuzz/fuzz_*.options; do
    t=$(basename "$options" .options)
    targets+=("${t#fuzz_}")
done
pids=()
names=()
for target in "${targets[@]}"; do
    fuzz_one "$target" &
    pids+=($!)
    names+=("$target")
    if [ ${#pids[@]} -ge "$fuzz_parallel" ]; then
        wait "${pids[0]}" || fail "fuzzing ${names[0]} (replay: fuzz_${names[0]}_replay ARTIFACT)"
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || fail "fuzzing ${names[$i]} (replay: fuzz_${names[$i]}_replay ARTIFACT)"
done

# ---- valgrind through the dlopen host ----

step "plain build for valgrind"
if cmake -S "$root" -B "$out/plain" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRUZUR_WERROR=ON -DRUZUR_BUILD_TESTS=OFF &&
    cmake --build "$out/plain" -j"$jobs" --target ruzur ruzur_ar; then
    valgrind_ready=1
else
    valgrind_ready=0
    fail "plain build for valgrind"
fi

step "converter under valgrind"
converter="$out/plain/cli/ruzur"
filter="$out/plain/filter/libruzur_ar.so"
inputs=("$root"/examples/*.ws "$root"/fuzz/corpus/document/*)
valgrind_out="$out/valgrind"
rm -rf "$valgrind_out"
if [ "$valgrind_ready" -eq 1 ]; then
    for format in $("$converter" --list-formats | awk '{print $1}'); do
        for mode in straight chunked; do
            extra=()
            [ "$mode" = chunked ] && extra=(--chunked)
            if valgrind --error-exitcode=99 --leak-check=full --trace-children=yes \
                --suppressions="$root/.ci/valgrind.supp" \
                --errors-for-leak-kinds=definite,indirect -q "$converter" --filter "$filter" \
                -q -j 1 -f -t "$format" "${extra[@]}" -d "$valgrind_out/$format-$mode" \
                "${inputs[@]}"; then
                echo "valgrind: $format, $mode: clean"
            else
                fail "valgrind: $format, $mode"
            fi
        done
    done
fi

if [ ${#failures[@]} -ne 0 ]; then
    step "reliability checks FAILED:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
step "reliability checks passed"
