#!/bin/sh
# tools/install-deps.sh without a network: apt-get, apt-cache, dpkg-query, id and sudo are
# stubs that log what they are asked, for root and for a user with and without sudo, with
# package lists present and missing.
#   install_deps_test.sh SCRIPT
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

bin="$work/bin"
mkdir "$bin"
for tool in grep env; do
    ln -s "$(command -v $tool)" "$bin/$tool"
done
# What is installed and who runs it come from the environment; the lists are a marker file.
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/sh
for p in $STUB_INSTALLED; do [ "$p" = "$3" ] && echo "install ok installed" && exit 0; done
exit 1
STUB
cat >"$bin/id" <<'STUB'
#!/bin/sh
echo "$STUB_UID"
STUB
cat >"$bin/apt-cache" <<'STUB'
#!/bin/sh
[ -f "$STUB_LISTS" ] && printf '%s:\n  Candidate: 1.0\n' "$2"
exit 0
STUB
cat >"$bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $* as $STUB_UID${DEBIAN_FRONTEND:+ ($DEBIAN_FRONTEND)}" >>"$STUB_LOG"
[ "$1" = update ] && : >"$STUB_LISTS"
exit 0
STUB
cat >"$work/sudo" <<'STUB'
#!/bin/sh
STUB_UID=0 exec "$@"
STUB
chmod +x "$bin"/* "$work/sudo"

# case: uid, sudo (yes/no), lists (yes/no), installed packages; then the expected exit status
# and log, "|" between lines.
while IFS=: read -r uid sudo lists installed want_rc want_log; do
    rm -f "$bin/sudo" "$work/lists" "$work/log"
    touch "$work/log"
    [ "$sudo" = yes ] && ln -s "$work/sudo" "$bin/sudo"
    [ "$lists" = yes ] && touch "$work/lists"
    DEBIAN_FRONTEND='' STUB_UID=$uid STUB_INSTALLED=$installed STUB_LISTS="$work/lists" STUB_LOG="$work/log" \
        PATH="$bin" /bin/sh "$script" cmake g++ >/dev/null 2>"$work/err"
    rc=$?
    log=$(tr '\n' '|' <"$work/log")
    case="uid $uid, sudo $sudo, lists $lists, installed '$installed'"
    [ "$rc" -eq "$want_rc" ] || { echo "FAIL: $case: exit $rc, expected $want_rc" >&2; failures=$((failures + 1)); }
    [ "$log" = "$want_log" ] || { echo "FAIL: $case: ran '$log', expected '$want_log'" >&2; failures=$((failures + 1)); }
done <<CASES
0:no:yes:cmake:0:apt-get install -y --no-install-recommends g++ as 0 (noninteractive)|
1000:yes:yes::0:apt-get install -y --no-install-recommends cmake g++ as 0 (noninteractive)|
0:no:no::0:apt-get update as 0|apt-get install -y --no-install-recommends cmake g++ as 0 (noninteractive)|
1000:yes:no:g++:0:apt-get update as 0|apt-get install -y --no-install-recommends cmake as 0 (noninteractive)|
1000:no:yes::1:
0:no:no:cmake g++:0:
CASES
# Without root or sudo: what to run as root instead.
DEBIAN_FRONTEND='' STUB_UID=1000 STUB_INSTALLED='' STUB_LISTS="$work/lists" STUB_LOG="$work/log" \
    PATH="$bin" /bin/sh "$script" cmake g++ 2>"$work/err" >/dev/null
grep -qF "as root, run: apt-get update && apt-get install -y cmake g++" "$work/err" ||
    { echo "FAIL: no advice without sudo: $(cat "$work/err")" >&2; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || exit 1
echo "all install-deps checks passed"
