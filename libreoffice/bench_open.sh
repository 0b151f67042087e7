#!/bin/bash
# How long LibreOffice takes to open a 64 MB WordStar document through the extension.
#
#   libreoffice/bench_open.sh DOCGEN OXT RUZUR [KIND...]
#
# DOCGEN is bench_docgen (cmake -DRUZUR_BUILD_BENCH=ON), OXT the built ruzur-wordstar.oxt,
# RUZUR the converter; KIND the generator's documents (default: ws4_plain ws7_notes). For each
# document, in a throwaway profile with the extension added, `soffice --convert-to txt` prints
# the import's own seconds (from the extension's log: our conversion to ODT and LibreOffice's
# reading of it) and the whole run's wall time and peak RSS; then the same run over our ODT of
# the document opened by LibreOffice as itself, the floor the extension builds on.
set -euo pipefail

docgen=$1
oxt=$2
ruzur=$3
shift 3
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(ws4_plain ws7_notes)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$oxt" "$work/ext.oxt"
chmod 644 "$work/ext.oxt"
mkdir "$work/profile"
add=(unopkg add -env:UserInstallation=file://"$work/profile" "$work/ext.oxt")
if [ "$(id -u)" -eq 0 ]; then # unopkg refuses to add a user's extension as root
    chown nobody "$work/profile"
    add=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${add[@]}")
fi
HOME=$work/profile "${add[@]}"

run() { # LABEL PROFILE FILE: wall seconds and peak RSS of one soffice conversion to text
    local label=$1 profile=$2 file=$3
    rm -rf "$work/out"
    /usr/bin/time -f '%e %M' -o "$work/time" env RUZUR_LIBREOFFICE_LOG="$work/log" \
        soffice -env:UserInstallation=file://"$profile" --headless --convert-to txt:Text \
        --outdir "$work/out" "$file" >/dev/null 2>&1
    read -r wall rss <"$work/time"
    printf '%-28s %8s s wall %8d MB peak RSS\n' "$label" "$wall" $((rss / 1024))
}

for kind in "${kinds[@]}"; do
    "$docgen" "$kind" 64 "$work/$kind.ws"
    "$ruzur" -q -t odt -o "$work/$kind.odt" "$work/$kind.ws"
    rm -f "$work/log"
    run "$kind.ws (extension)" "$work/profile" "$work/$kind.ws"
    sed -n 's/^imported .* in \(.*\) s$/  the import itself: \1 s/p' "$work/log"
    run "$kind.odt (LibreOffice)" "$work/profile-odt" "$work/$kind.odt"
done
