#!/bin/sh
# The filter's ratio to the floor for two builds of the filter library, in alternating
# processes of bench_floor_ratio (each its own rounds of floor and filter), so that both meet
# the same minutes of a shared machine; prints each process's median ratio and the load.
#
#   bench/floor_ratio_ab.sh BUILD_DIR OLD_LIBRARY_DIR NEW_LIBRARY_DIR [KIND [PROCESSES]]
#
# A library directory holds a libruzur_ar.so.1; KIND defaults to corpus, PROCESSES to 5.
set -eu
build=$1 old=$2 new=$3 kind=${4:-corpus} processes=${5:-5}
ratio() {
    LD_LIBRARY_PATH=$1 "$build/bench/bench_floor_ratio" "$kind" | awk 'END { print $NF }'
}
uptime
olds='' news=''
i=0
while [ "$i" -lt "$processes" ]; do
    olds="$olds $(ratio "$old")"
    news="$news $(ratio "$new")"
    i=$((i + 1))
done
median() { echo "$1" | tr ' ' '\n' | sort -n | awk 'NF { v[++n] = $1 } END { print v[int((n + 1) / 2)] }'; }
echo "$kind old:$olds (median $(median "$olds"))"
echo "$kind new:$news (median $(median "$news"))"
uptime
