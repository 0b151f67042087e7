#!/bin/bash
# Compares the PDFs of two converters, byte for byte, on every document given (default: the
# corpus folder and examples/), at one thread and at eight.
#   tools/compare_pdf.sh OLD_RUZUR OLD_FILTER NEW_RUZUR NEW_FILTER [FILE...]
# A converter is run as `RUZUR --filter FILTER`; the date is fixed with SOURCE_DATE_EPOCH.
# Prints each file that differs; exits 1 when one does.
set -u
[ $# -ge 4 ] || { sed -n 2,6p "$0"; exit 2; }
old=$1 oldFilter=$2 new=$3 newFilter=$4
shift 4
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
    set -- "${RUZUR_CORPUS_DIR:-$root/../shared/corpus}"/* "$root"/examples/*.ws
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1
status=0 count=0
for f in "$@"; do
    case $(basename "$f") in PROVENANCE.tsv | README.md) continue ;; esac
    [ -f "$f" ] || continue
    "$old" --filter "$oldFilter" -q -f -j1 -t pdf -o "$work/old.pdf" "$f" 2>/dev/null
    for j in 1 8; do
        "$new" --filter "$newFilter" -q -f -j$j -t pdf -o "$work/new.pdf" "$f" 2>/dev/null
        if ! cmp -s "$work/old.pdf" "$work/new.pdf"; then
            echo "differs (-j$j): $f"
            status=1
        fi
    done
    count=$((count + 1))
done
echo "$count documents compared"
exit $status
