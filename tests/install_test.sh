#!/bin/bash
# Installs the build tree into a temporary prefix and uses it as a stranger would: a C host
# built with pkg-config, the same host built with find_package, the installed converter run
# with an empty environment, the man page rendered and checked against --help, and the Debian
# package checked by lintian.
#
#   install_test.sh BUILD_DIR SOURCE_DIR CONVERTER
#
# CONVERTER is the built ruzur executable, or "none" when the tree has no converter.
set -euo pipefail

build=$1
source=$2
converter=${3:-none}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The library: the real file, its SONAME link and the development link, one directory.
real=$(find "$prefix" -name 'libruzur_ar.so.*.*.*' -type f)
[ -n "$real" ] || { cat "$work/install.log" >&2; echo "FAIL: no library installed" >&2; exit 1; }
libdir=$(dirname "$real")
soname=$(readelf -d "$real" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libruzur_ar.so.1 ] || fail "SONAME is '$soname'"
[ "$(readlink "$libdir/$soname")" = "$(basename "$real")" ] || fail "$soname is no link to the library"
[ "$(readlink "$libdir/libruzur_ar.so")" = "$soname" ] || fail "libruzur_ar.so is no link to $soname"
for header in vw_export.h io_rtns.h char_file.h so_rtn.h vw_filter.h ruzur_ar.h; do
    [ -f "$prefix/include/ruzur_ar/$header" ] || fail "header $header not installed"
done

# The package's copyright file is the project's LICENSE, in Debian's format, and names no
# made-up contact.
copyright=$prefix/share/doc/ruzur/copyright
if [ -f "$copyright" ]; then
    sed -n '/^Permission/,$p' "$source/LICENSE" | sed 's/^$/./; s/^/ /' >"$work/licence.expected"
    sed -n '/^ Permission/,$p' "$copyright" | diff -u "$work/licence.expected" - >"$work/licence.diff" ||
        { cat "$work/licence.diff" >&2; fail "the copyright file's licence is not LICENSE's"; }
    grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$copyright" ||
        fail "the copyright file lacks LICENSE's copyright line"
    ! grep -q 'example\.org' "$copyright" || fail "the copyright file names a placeholder contact"
else
    fail "no copyright file installed"
fi

# A small WordStar 4 document: a bold word, a high-bit word end, a soft space, a soft return,
# a tab, an empty paragraph and the end-of-document mark.
printf 'Dear Sir,\r\n\r\nThis is \002bold\002 tex\364 \240and a soft \215\nreturn.\r\n\tTabbed.\r\n\032' \
    >"$work/letter.ws"
expect() { # FILE LINE: FILE has LINE as a line of its own
    grep -qxF -- "$2" "$1" || fail "$1 lacks the line '$2'"
}

# pkg-config, relocated to the prefix the tree was installed under.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --variable=libdir ruzur_ar)" = "$libdir" ] || fail "pkg-config libdir is not $libdir"
filterdir=$(pkg-config --variable=filterdir ruzur_ar)
[ -f "$filterdir/$(pkg-config --variable=filtersoname ruzur_ar)" ] || fail "no filter in filterdir $filterdir"
[ "$(pkg-config --modversion ruzur_ar)" = 1.0.0 ] || fail "pkg-config version"

# The C host, built only from what pkg-config says.
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$work/ws2text" "$source/examples/c-host/ws2text.c" \
    $(pkg-config --cflags --libs ruzur_ar) -Wl,-rpath,"$(pkg-config --variable=libdir ruzur_ar)"
"$work/ws2text" "$work/letter.ws" >"$work/pkg-config.out" 2>"$work/pkg-config.err"
expect "$work/pkg-config.out" "Dear Sir,"
expect "$work/pkg-config.out" "This is bold text and a soft return."
expect "$work/pkg-config.out" "$(printf '\tTabbed.')"
expect "$work/pkg-config.err" "$work/letter.ws: WordStar 4 and Below"

# The same host through the CMake package; and the version file refuses another major.
cmake -S "$source/examples/c-host" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; fail "find_package(ruzur_ar 1.0)"; }
if cmake --build "$work/cmake-build" >>"$work/cmake.log" 2>&1; then
    "$work/cmake-build/ws2text" "$work/letter.ws" >"$work/cmake.out" 2>/dev/null
    cmp -s "$work/cmake.out" "$work/pkg-config.out" || fail "the CMake-built host prints other text"
else
    cat "$work/cmake.log" >&2
    fail "building against ruzur::ruzur_ar"
fi
mkdir -p "$work/major2"
cat >"$work/major2/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(major2 LANGUAGES C)
find_package(ruzur_ar 2 CONFIG REQUIRED)
EOF
if cmake -S "$work/major2" -B "$work/major2/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
    fail "find_package(ruzur_ar 2) accepted version 1.0.0"
fi

# The man page renders without warnings.
page=$source/docs/ruzur.1
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed"
[ -z "$warnings" ] || fail "man page warnings: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | col -b >"$work/man.txt"
sed -n '/^OPTIONS/,/^EXIT STATUS/p' "$work/man.txt" >"$work/man-options.txt"
grep -q 'ruzur - convert WordStar documents' "$work/man.txt" || fail "man page has no NAME line"

if [ "$converter" != none ]; then
    ruzur=$prefix/bin/ruzur
    [ -x "$ruzur" ] || fail "ruzur not installed"
    [ -f "$prefix/share/man/man1/ruzur.1.gz" ] || fail "ruzur.1.gz not installed"
    # No environment at all: the converter finds the filter of its own installation.
    if env -i "$ruzur" --to text -o "$work/letter.txt" "$work/letter.ws" 2>"$work/ruzur.err"; then
        expect "$work/letter.txt" "Dear Sir,"
        grep -q 'This is bold text and a soft' "$work/letter.txt" || fail "ruzur text lacks the paragraph"
    else
        cat "$work/ruzur.err" >&2
        fail "the installed ruzur failed without environment"
    fi
    # The modules of its own installation, as built: the PDF renderer's and the viewer's.
    if "$converter" --list-formats | grep -q '^pdf '; then
        env -i "$ruzur" --list-formats | grep '^pdf ' | grep -q 'not available' &&
            fail "the installed ruzur: $(env -i "$ruzur" --list-formats | grep '^pdf ')"
        env -i "$ruzur" -o "$work/letter.pdf" "$work/letter.ws" || fail "the installed ruzur writes no PDF"
    fi
    if "$converter" serve --help >/dev/null 2>&1; then
        env -i "$ruzur" serve --help >/dev/null || fail "the installed ruzur cannot start serve"
    fi
    # --filter still decides: a library that is not there is exit code 3.
    status=0
    env -i "$ruzur" --filter "$work/none/libruzur_ar.so.1" -o "$work/none.txt" "$work/letter.ws" \
        2>/dev/null || status=$?
    [ "$status" -eq 3 ] || fail "ruzur --filter MISSING exited $status, not 3"
    # The same options in --help and the man page, long and short.
    options() { grep -oE '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' | sed 's/^[^-]*//' | sort -u; }
    env -i "$ruzur" --help | options >"$work/help.options"
    options <"$work/man-options.txt" >"$work/man.options"
    diff -u "$work/help.options" "$work/man.options" >"$work/options.diff" ||
        { cat "$work/options.diff" >&2; fail "ruzur --help and ruzur.1 list other options"; }
fi

# The LibreOffice extension, when built: the .oxt for unopkg, and unpacked where LibreOffice
# finds the extensions bundled with it, for every user: a fresh profile opens a document with it.
extension=none
if [ -f "$build/ruzur-wordstar.oxt" ]; then
    extension=$prefix/lib/libreoffice/share/extensions/ruzur-wordstar
    [ -f "$prefix/share/ruzur/ruzur-wordstar.oxt" ] || fail "ruzur-wordstar.oxt not installed"
    [ -f "$extension/lib/libruzur_lo.so" ] || fail "the extension is not installed unpacked"
    if command -v soffice >/dev/null; then
        mkdir -p "$work/lo"
        RUZUR_LIBREOFFICE_LOG=$work/lo/log timeout 300 soffice \
            -env:UserInstallation=file://"$work/lo/profile" \
            -env:BUNDLED_EXTENSIONS=file://"$(dirname "$extension")" --headless \
            --convert-to odt --outdir "$work/lo" "$work/letter.ws" >"$work/lo/soffice.log" 2>&1
        grep -q "^imported file://$work/letter.ws in " "$work/lo/log" 2>/dev/null ||
            fail "LibreOffice did not open letter.ws through the installed extension"
    fi
fi

# The Debian package: library, headers, pkg-config file for /usr, and the converter.
if command -v dpkg-deb >/dev/null; then
    if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1; then
        deb=$(find "$work/deb" -maxdepth 1 -name '*.deb')
        dpkg-deb -c "$deb" | awk '{print $6}' >"$work/deb.files"
        wanted='include/ruzur_ar/ruzur_ar\.h lib/.*libruzur_ar\.so\.1 lib/.*pkgconfig/ruzur_ar\.pc'
        wanted="$wanted lib/.*cmake/ruzur_ar/ruzur_arConfig\.cmake"
        wanted="$wanted share/doc/ruzur/copyright share/doc/ruzur/changelog\.gz"
        [ "$converter" = none ] || wanted="$wanted bin/ruzur share/man/man1/ruzur\.1\.gz"
        [ "$extension" = none ] || wanted="$wanted share/ruzur/ruzur-wordstar\.oxt
            lib/libreoffice/share/extensions/ruzur-wordstar/lib/libruzur_lo\.so"
        for module in "$build"/modules/*.so "$build"/modules/ruzur-with-modules; do
            if [ -e "$module" ]; then
                wanted="$wanted lib/.*ruzur/$(basename "$module" | sed 's/\./\\./g')"
            fi
        done
        set -f # the patterns are for grep, not the shell
        for pattern in $wanted; do
            grep -qx "\./usr/$pattern" "$work/deb.files" || fail "the package lacks /usr/$pattern"
        done
        set +f
        pc=$(grep -x '\./usr/lib/.*pkgconfig/ruzur_ar\.pc' "$work/deb.files")
        dpkg-deb --fsys-tarfile "$deb" | tar -xO "$pc" |
            grep -qx 'prefix=/usr' || fail "the package's ruzur_ar.pc is not for /usr"
        # Debian's own checks: warnings are allowed, errors are not.
        if command -v lintian >/dev/null; then
            lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
            if grep -q '^E: ' "$work/lintian.log"; then
                grep '^E: ' "$work/lintian.log" >&2
                fail "lintian reports errors in the package"
            fi
        else
            echo "lintian not installed: the package's lintian check is skipped"
        fi
    else
        cat "$work/cpack.log" >&2
        fail "cpack -G DEB"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "install tree under $prefix: all checks passed"
