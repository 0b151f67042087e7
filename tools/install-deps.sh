#!/bin/sh
# Installs the Debian packages that building ruzur_ar needs (or the packages named as
# arguments) and that are not installed yet. As root apt-get runs directly, otherwise through
# sudo; when the package lists lack a package (a fresh machine or container has no lists at
# all) they are updated first.
set -eu

if [ "$#" -eq 0 ]; then
    set -- cmake make g++ pkg-config zlib1g-dev libzip-dev libgtest-dev libcli11-dev \
        nlohmann-json3-dev libcpp-httplib-dev libcairo2-dev libpango1.0-dev fonts-liberation2 \
        fonts-dejavu-core python3-dev pybind11-dev python3-pybind11 python3-setuptools \
        python3-wheel python3-venv python3-pip
fi

missing=""
for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
        missing="$missing $package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps: these packages are missing and there is no sudo to install them:" >&2
    echo "  as root, run: apt-get update && apt-get install -y$missing" >&2
    exit 1
fi

updated=no
for package in $missing; do
    if ! apt-cache policy "$package" 2>/dev/null | grep -q "Candidate: [^(]"; then
        $as_root apt-get update
        updated=yes
        break
    fi
done
install_missing() {
    # shellcheck disable=SC2086 # $missing is a list of words
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
}
# Lists that name every package can still be too old for the mirror: update and try again.
install_missing || { [ "$updated" = no ] && $as_root apt-get update && install_missing; }
