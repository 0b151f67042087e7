#!/bin/sh
# What each command loads. --version and a text conversion load none of the PDF renderer's
# libraries nor the viewer's; a PDF loads its module. A converter whose modules are missing
# still converts to text, lists PDF saying why it is not available, and refuses PDF and serve
# with exit code 3; given the modules in ../modules it has them again. A converter with a C++
# runtime of its own (RUNTIME "own") loads no shared one, and no module: with the modules but
# without ruzur-with-modules beside them, it refuses PDF as well.
#
#   cli_modules_test.sh RUZUR EXAMPLES_DIR [RUNTIME]
set -u
ruzur=$1
examples=$2
runtime=${3:-shared}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

heavy='file=lib(pango|pangocairo|pangoft2|cairo|fontconfig|freetype|harfbuzz|glib|gobject|gio|ssl|crypto|cpp-httplib|brotli[a-z]*|X11|xcb)[-.]'
# A converter with a runtime of its own loads no shared one either.
[ "$runtime" = own ] && heavy="$heavy"'|file=libstdc\+\+\.'
loads() { # COMMAND...: the libraries it loads, one "file=NAME" line each, on standard output
    LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*'
}
for command in "--version" "$examples/letter.ws" "-t html $examples/letter.ws"; do
    # shellcheck disable=SC2086 # the options are words
    if loads "$ruzur" $command | grep -Eq "$heavy"; then
        fail "ruzur $command loads $(loads "$ruzur" $command | grep -E "$heavy" | sort -u | tr '\n' ' ')"
    fi
done

has_pdf=no
"$ruzur" --list-formats | grep -q '^pdf ' && has_pdf=yes
if [ "$has_pdf" = yes ]; then
    "$ruzur" --list-formats | grep '^pdf ' | grep -q 'not available' &&
        fail "the build's own converter lists pdf as not available"
    loads "$ruzur" -o "$work/letter.pdf" "$examples/letter.ws" | grep -q 'file=.*ruzur_pdf\.so' ||
        fail "a PDF conversion does not load ruzur_pdf.so"
    head -c 5 "$work/letter.pdf" | grep -q '^%PDF-' || fail "no PDF written"
fi

# The converter and its filter alone, without the build tree's modules.
mkdir "$work/bin"
cp "$ruzur" "$work/bin/ruzur"
cp "$(dirname "$ruzur")/../filter/libruzur_ar.so.1" "$work/bin/"
alone=$work/bin/ruzur
"$alone" "$examples/letter.ws" >"$work/alone.txt" || fail "text without the modules"
"$ruzur" "$examples/letter.ws" | cmp -s - "$work/alone.txt" || fail "text differs without the modules"
if [ "$has_pdf" = yes ]; then
    "$alone" --list-formats | grep '^pdf ' | grep -q '(not available: ruzur_pdf.so is not installed' ||
        fail "--list-formats without the module: $("$alone" --list-formats | grep '^pdf ')"
    status=0
    "$alone" -o "$work/none.pdf" "$examples/letter.ws" 2>"$work/pdf.err" || status=$?
    [ "$status" -eq 3 ] || fail "PDF without its module exited $status, not 3"
    grep -q 'the pdf format is not available' "$work/pdf.err" || fail "PDF without its module: $(cat "$work/pdf.err")"
    [ ! -e "$work/none.pdf" ] || fail "PDF without its module left an output"
fi
if "$ruzur" serve --help >/dev/null 2>&1; then
    status=0
    "$alone" serve --help >/dev/null 2>"$work/serve.err" || status=$?
    [ "$status" -eq 3 ] || fail "serve without its module exited $status, not 3"
    grep -q 'serve cannot be started' "$work/serve.err" || fail "serve without its module: $(cat "$work/serve.err")"
fi

# The PDF module without the converter that loads it: the one with its own runtime refuses PDF
# and does not load the module into itself.
if [ "$runtime" = own ] && [ "$has_pdf" = yes ]; then
    mkdir "$work/modules"
    cp "$(dirname "$ruzur")/../modules/ruzur_pdf.so" "$work/modules/"
    "$alone" --list-formats | grep '^pdf ' |
        grep -q '(not available: ruzur-with-modules, which loads it, is not installed' ||
        fail "--list-formats without ruzur-with-modules: $("$alone" --list-formats | grep '^pdf ')"
    if loads "$alone" -o "$work/none.pdf" "$examples/letter.ws" | grep -q 'ruzur_pdf\.so'; then
        fail "the converter with its own runtime loaded the PDF module"
    fi
    status=0
    "$alone" -o "$work/none.pdf" "$examples/letter.ws" 2>"$work/pdf.err" || status=$?
    [ "$status" -eq 3 ] || fail "PDF without ruzur-with-modules exited $status, not 3"
    grep -q 'the pdf format is not available: ruzur-with-modules' "$work/pdf.err" ||
        fail "PDF without ruzur-with-modules: $(cat "$work/pdf.err")"
    [ ! -e "$work/none.pdf" ] || fail "PDF without ruzur-with-modules left an output"
    rm -r "$work/modules"
fi

# The same converter beside the modules again, as in the build tree.
ln -s "$(cd "$(dirname "$ruzur")/../modules" && pwd)" "$work/modules"
if [ "$has_pdf" = yes ]; then
    "$alone" --list-formats | grep '^pdf ' | grep -q 'not available' && fail "pdf not found in ../modules"
    "$alone" -o "$work/again.pdf" "$examples/letter.ws" || fail "PDF with the module in ../modules"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "modules: all checks passed"
