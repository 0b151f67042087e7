#!/bin/sh
# The ruzur converter as a user runs it: 200 files on 8 workers against 1, the names and
# places of the outputs, inputs and outputs that fail while the rest convert, stdin, format
# guessing, --identify and the exit codes.
#   cli_batch_test.sh RUZUR EXAMPLES_DIR
set -u
ruzur=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Runs the converter, keeping its status in $rc and its stderr in $work/err.
run() {
    "$ruzur" "$@" 2>"$work/err"
    rc=$?
}
expect_rc() {
    [ "$rc" -eq "$1" ] || fail "$2: exit code $rc, expected $1 ($(cat "$work/err"))"
}
expect_err() {
    grep -qxF -- "$1" "$work/err" || fail "stderr lacks '$1'; it holds: $(cat "$work/err")"
}

# ---- 200 files, -j 8 and -j 1 ----
mkdir -p "$work/in/a" "$work/in/b/c"
i=0
while [ $i -lt 100 ]; do
    cp "$examples/letter.ws" "$work/in/a/letter$i.ws"
    cp "$examples/report.ws" "$work/in/b/c/report$i.WS"
    i=$((i + 1))
done
for format in text json; do
    run -q -r -t $format -j 8 -d "$work/out8-$format" "$work/in" >/dev/null
    expect_rc 0 "-j 8 $format"
    run -q -r -t $format -j 1 -d "$work/out1-$format" "$work/in" >/dev/null
    expect_rc 0 "-j 1 $format"
    diff -r "$work/out8-$format" "$work/out1-$format" >/dev/null || fail "-j 8 and -j 1 differ ($format)"
    count=$(find "$work/out8-$format" -type f | wc -l)
    [ "$count" -eq 200 ] || fail "$count outputs for 200 inputs ($format)"
done
[ -f "$work/out8-text/a/letter7.txt" ] || fail "no mirrored output a/letter7.txt"
[ -f "$work/out8-json/b/c/report99.json" ] || fail "no mirrored output b/c/report99.json"
"$ruzur" "$examples/letter.ws" >"$work/single.txt" || fail "single conversion"
cmp -s "$work/single.txt" "$work/out8-text/a/letter0.txt" || fail "batch output differs from stdout"
run -r -t text -d "$work/out8-text" "$work/in"
expect_rc 1 "overwriting without --force"
expect_err "ruzur: $work/in/a/letter0.ws: $work/out8-text/a/letter0.txt exists (use --force to replace it)"
expect_err "0 converted, 200 failed"
run -f -q -r -t text -d "$work/out8-text" "$work/in"
expect_rc 0 "overwriting with --force"
diff -r "$work/out8-text" "$work/out1-text" >/dev/null || fail "replaced outputs differ"
[ "$(find "$work/out8-text" -name '.*' | wc -l)" -eq 0 ] || fail "temporary files left by --force"
[ "$(stat -c %a "$work/out8-text/a/letter0.txt")" = "$(printf '%o' $((0666 & ~0$(umask))))" ] ||
    fail "outputs not created with the umask's mode"

# ---- failures among good files ----
mkdir -p "$work/dir" "$work/out/blocked.txt" # a directory where blocked.ws's output would go
cp "$examples/letter.ws" "$work/ok.ws"
cp "$examples/letter.ws" "$work/blocked.ws"
run -f -d "$work/out" "$work/missing.ws" "$work/ok.ws" "$work/dir" "$work/blocked.ws"
expect_rc 1 "a batch with failures"
expect_err "ruzur: $work/missing.ws: No such file or directory"
expect_err "ruzur: $work/dir: is a directory (use --recursive to convert what it holds)"
grep -q "^ruzur: $work/blocked.ws: cannot write $work/out/blocked.txt: " "$work/err" ||
    fail "no message for the unwritable output: $(cat "$work/err")"
expect_err "1 converted, 3 failed"
cmp -s "$work/out/ok.txt" "$work/single.txt" || fail "the good file was not converted"
leftover=$(find "$work/out" -name '.*' | wc -l)
[ "$leftover" -eq 0 ] || fail "temporary files left behind"
run "$work/missing.ws"
expect_rc 1 "a single missing file"
expect_err "ruzur: $work/missing.ws: No such file or directory"

# ---- one input: stdin, -o and the format from its extension ----
"$ruzur" - <"$examples/letter.ws" >"$work/stdin.txt" || fail "reading stdin"
cmp -s "$work/stdin.txt" "$work/single.txt" || fail "stdin gives another output"
run -o "$work/guess.json" "$examples/report.ws"
expect_rc 0 "-o with .json"
head -c 1 "$work/guess.json" | grep -q '{' || fail "-o x.json did not write JSON"
run -o "$work/guess.json" "$examples/report.ws"
expect_rc 0 "-o replaces a file named on purpose"
[ "$("$ruzur" --identify "$examples/report.ws")" = "WordStar 7" ] || fail "--identify report.ws"
[ "$("$ruzur" --identify --type 1003 "$examples/report.ws")" = "WordStar 4 and Below" ] ||
    fail "--identify with --type"
"$ruzur" --list-formats | grep -q '^trace' || fail "--list-formats"

# ---- usage errors and the filter library ----
for args in "--bogus x" "-t nope x" "$work/ok.ws $work/blocked.ws" "--type 8 x" \
    "--codepage nope x" "-o a -d b x" ""; do
    # shellcheck disable=SC2086
    run $args
    expect_rc 2 "usage: '$args'"
done
run --filter "$work/no-such-filter.so" "$work/ok.ws"
expect_rc 3 "a missing filter library"
grep -q "^ruzur: cannot load the filter library $work/no-such-filter.so: " "$work/err" ||
    fail "no message for the missing filter: $(cat "$work/err")"
run --version >/dev/null
expect_rc 0 "--version"

# ---- the default font: fixed pitch, or as the filter names it ----
for format in html rtf; do
    "$ruzur" -t $format "$examples/letter.ws" | grep -q "Courier New" ||
        fail "$format: the default font is not set in a fixed-pitch face"
    "$ruzur" -t $format --keep-default-font "$examples/letter.ws" | grep -q "Tms Rmn" ||
        fail "$format --keep-default-font: the default font lost its name"
done

[ "$failures" -eq 0 ] || exit 1
echo "all cli checks passed"
