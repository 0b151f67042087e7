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

# ---- an output never replaces an input, with or without --force ----
same="$work/same"
mkdir -p "$same/notes" "$same/x"
cp "$examples/letter.ws" "$same/letter.ws"
ln "$same/letter.ws" "$same/link.txt"
ln -s letter.ws "$same/alias.txt"
cp "$examples/letter.ws" "$same/notes/a.txt"
cp "$examples/report.ws" "$same/notes/b.ws"
cp "$examples/letter.ws" "$same/x/y.txt"
mkdir -p "$same/other"
cp "$examples/letter.ws" "$same/other/in.ws"
ln "$same/other/in.ws" "$same/x/letter.txt" # letter.ws's output under -d x: another input
# Each line: the input the message names, then the arguments, run in $same.
while read -r input args; do
    # shellcheck disable=SC2086
    (cd "$same" && exec "$ruzur" $args <letter.ws 2>"$work/err")
    rc=$?
    expect_rc 1 "replacing the input: $args"
    expect_err "ruzur: $input: output would replace the input"
done <<CASES
letter.ws -o letter.ws letter.ws
letter.ws -f -o letter.ws letter.ws
letter.ws -o link.txt letter.ws
letter.ws -o alias.txt letter.ws
notes/a.txt -d notes notes/a.txt
notes/a.txt -f -d notes notes/a.txt
x/y.txt -f -d ./x/../x x/y.txt
- -o ../same/letter.ws -
letter.ws -f -d x letter.ws other/in.ws
notes/a.txt -f -r -d notes notes
CASES
expect_err "1 converted, 1 failed" # the last batch: b.ws beside the refused a.txt
[ -f "$same/notes/b.txt" ] || fail "the rest of the batch was not converted"
for f in letter.ws notes/a.txt x/y.txt other/in.ws; do
    cmp -s "$same/$f" "$examples/letter.ws" || fail "the input $f was changed"
done

# ---- one input: stdin, -o and the format from its extension ----
"$ruzur" - <"$examples/letter.ws" >"$work/stdin.txt" || fail "reading stdin"
cmp -s "$work/stdin.txt" "$work/single.txt" || fail "stdin gives another output"
run -o "$work/guess.json" "$examples/report.ws"
expect_rc 0 "-o with .json"
head -c 1 "$work/guess.json" | grep -q '{' || fail "-o x.json did not write JSON"
run -o "$work/guess.json" "$examples/report.ws"
expect_rc 0 "-o replaces a file named on purpose"
# Not a file (as /dev/null is): written into, never replaced.
mkfifo "$work/pipe"
cat "$work/pipe" >"$work/from-pipe.txt" &
reader=$!
run -o "$work/pipe" "$examples/letter.ws"
expect_rc 0 "-o a named pipe"
if [ -p "$work/pipe" ]; then
    wait "$reader"
    cmp -s "$work/from-pipe.txt" "$work/single.txt" || fail "-o a named pipe: other bytes"
else
    kill "$reader"
    fail "-o replaced the named pipe with a file"
fi
[ "$("$ruzur" --identify "$examples/report.ws")" = "WordStar 7" ] || fail "--identify report.ws"
[ "$("$ruzur" --identify --type 1003 "$examples/report.ws")" = "WordStar 4 and Below" ] ||
    fail "--identify with --type"
"$ruzur" --list-formats | grep -q '^trace' || fail "--list-formats"

# ---- packages: through a pipe as into a file, and failures that leave nothing ----
packages="docx odt"
"$ruzur" --list-formats | grep -q '^pdf ' && packages="$packages pdf"
for format in $packages; do
    "$ruzur" -t $format "$examples/report.ws" | cat >"$work/piped.$format" || fail "$format to a pipe"
    run -o "$work/named.$format" "$examples/report.ws"
    expect_rc 0 "-o x.$format"
    cmp -s "$work/piped.$format" "$work/named.$format" || fail "$format: a pipe and a file differ"
    if [ -w /dev/full ]; then
        run -t $format "$examples/report.ws" >/dev/full
        expect_rc 1 "$format to a full device"
        expect_err "ruzur: $examples/report.ws: cannot write to standard output"
    fi
    if command -v script >/dev/null 2>&1; then # a terminal for standard output
        script -qec "'$ruzur' -t $format '$examples/report.ws'" /dev/null >"$work/tty.out" 2>&1
        rc=$?
        [ "$rc" -eq 2 ] || fail "$format to a terminal: exit code $rc"
        grep -q "cannot write $format output to a terminal" "$work/tty.out" ||
            fail "$format to a terminal: $(cat "$work/tty.out")"
    fi
    run -o "$work/ok.ws/under-a-file.$format" "$examples/report.ws"
    expect_rc 1 "$format into a path that cannot be made"
    [ ! -e "$work/ok.ws/under-a-file.$format" ] || fail "$format: output left behind"
done

# ---- pages: the format from the extension, --paper, --no-page-numbers ----
if "$ruzur" --list-formats | grep -q '^pdf '; then
    run -o "$work/letter.pdf" "$examples/letter.ws"
    expect_rc 0 "-o letter.pdf"
    head -c 5 "$work/letter.pdf" | grep -q '^%PDF-' || fail "letter.pdf is no PDF"
    if command -v pdfinfo >/dev/null 2>&1 && command -v pdftotext >/dev/null 2>&1; then
        run --paper A4 --no-page-numbers -o "$work/a4.pdf" "$examples/letter.ws"
        expect_rc 0 "--paper A4"
        pdfinfo "$work/a4.pdf" | grep -q '^Page size: .*(A4)' || fail "--paper A4 gave no A4 page"
        pdfinfo "$work/a4.pdf" | grep -q '^Title: *letter.ws$' || fail "the PDF's title is not the file name"
        pdftotext -f 1 -l 1 "$work/letter.pdf" - | grep -qx '1' || fail "no page number on page 1"
        pdftotext -f 1 -l 1 "$work/a4.pdf" - | grep -qx '1' && fail "a page number despite --no-page-numbers"
    fi
    run --paper legal -o "$work/legal.pdf" "$examples/letter.ws"
    expect_rc 2 "--paper legal"
    [ -e "$work/legal.pdf" ] && fail "a usage error left an output"
fi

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

# ---- documents alone skip the option parser: the same outputs, messages and exit codes as
# the same documents after "--", which the parser reads ----
mkdir -p "$work/plain"
for args in "$work/ok.ws" "$examples/letter.ws $examples/report.ws" "$work/no-such.ws" \
    "$work/plain" ""; do
    # shellcheck disable=SC2086
    "$ruzur" $args >"$work/alone.out" 2>"$work/alone.err"
    echo $? >"$work/alone.rc"
    # shellcheck disable=SC2086
    "$ruzur" -- $args >"$work/parsed.out" 2>"$work/parsed.err"
    echo $? >"$work/parsed.rc"
    for part in out err rc; do
        cmp -s "$work/alone.$part" "$work/parsed.$part" ||
            fail "'ruzur $args' and 'ruzur -- $args' differ in their $part"
    done
done

# ---- the default font: fixed pitch, or as the filter names it ----
for format in html rtf; do
    "$ruzur" -t $format "$examples/letter.ws" | grep -q "Courier New" ||
        fail "$format: the default font is not set in a fixed-pitch face"
    "$ruzur" -t $format --keep-default-font "$examples/letter.ws" | grep -q "Tms Rmn" ||
        fail "$format --keep-default-font: the default font lost its name"
done

# ---- what a failed output says ----
run -o /dev/full "$work/ok.ws"
expect_rc 1 "a full disk"
expect_err "ruzur: $work/ok.ws: cannot write /dev/full: No space left on device"
run -o "$work" "$work/ok.ws"
expect_rc 1 "-o a directory"
expect_err "ruzur: $work/ok.ws: cannot write $work: Is a directory"
run -o "$work/nosuch/x.txt" "$work/ok.ws"
expect_rc 1 "-o into a missing directory"
expect_err "ruzur: $work/ok.ws: cannot write $work/nosuch/x.txt: No such file or directory"
[ ! -e "$work/nosuch" ] || fail "-o made a missing directory"
run -j 0 "$work/ok.ws"
expect_rc 2 "-j 0"
expect_err "ruzur: --jobs: Value 0 not in range 1 to 4096"

# ---- an output tree inside the input tree, and links planted in an output tree ----
mkdir -p "$work/t1/sub"
cp "$examples/letter.ws" "$work/t1/letter.ws"
cp "$examples/report.ws" "$work/t1/sub/report.ws"
run -q -r -t text -d "$work/t1/out" "$work/t1"
expect_rc 0 "-d inside the input tree"
run -r -t text -d "$work/t1/out" "$work/t1"
expect_rc 1 "-d inside the input tree again: its outputs exist"
[ ! -e "$work/t1/out/out" ] || fail "the second run read its own outputs: $(find "$work/t1/out/out")"
grep -q "output would replace the input" "$work/err" && fail "outputs taken for inputs: $(cat "$work/err")"
expect_err "0 converted, 2 failed"
run -q -f -r -t text -d "$work/t1/out" "$work/t1"
expect_rc 0 "-d inside the input tree with --force"
[ "$(find "$work/t1/out" -type f | wc -l)" -eq 2 ] || fail "outputs of -d inside the input tree"
mkdir -p "$work/t2/in/sub" "$work/t2/out" "$work/t2/elsewhere"
cp "$examples/letter.ws" "$work/t2/in/sub/letter.ws"
cp "$examples/letter.ws" "$work/t2/in/top.ws"
ln -s "$work/t2/elsewhere" "$work/t2/out/sub"
run -q -r -t text -d "$work/t2/out" "$work/t2/in"
expect_rc 1 "a link planted in the output tree"
expect_err "ruzur: $work/t2/in/sub/letter.ws: its output directory $work/t2/out/sub is a symbolic link (not followed)"
[ -z "$(ls "$work/t2/elsewhere")" ] || fail "an output was written through a planted link"
[ -f "$work/t2/out/top.txt" ] || fail "the output beside the planted link is missing"

[ "$failures" -eq 0 ] || exit 1
echo "all cli checks passed"
