#!/usr/bin/env bash
# The calling routes at 10,000, 100,000 and 1,000,000 leads: the queue page in id
# order, in smart order with the default rules and with 12 rules, a free search,
# one lead, the statistics bar and saving a call; each beside the same SQL run
# directly on the same file in the same run (bench_queue_routes), with the ratio.
#
# The generated databases are cached in <build>/data/leads-<N>.sqlite3 (made by
# generate_leads when missing) and never written: each run works on a copy.
# BENCH_CALLING_SIZES overrides the sizes (e.g. "10000 100000").
#
# The program and the direct-SQL side take turns (one request, then its SQL) on
# one pinned CPU, so that both meet the same core and caches on a shared machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
build=$(cd "${1:-build-bench}" && pwd)
bin=$build/kestova
data=$build/data
mkdir -p "$data"
cpu=$(( $(nproc) - 1 ))
work=$(mktemp -d "$build/bench-calling.XXXXXX"); trap 'stop_app 2>/dev/null || true; rm -rf "$work"' EXIT

for n in ${BENCH_CALLING_SIZES:-10000 100000 1000000}; do
  cache=$data/leads-$n.sqlite3
  if [ ! -s "$cache" ]; then
    echo "generating $n leads into $cache"
    "$build/generate_leads" "$n" "$cache"
  fi
  home=$work/home-$n
  folder=$home/config/VelmoraKestovaMondrel
  mkdir -p "$folder"
  cp "$cache" "$folder/kestova.sqlite3"
  start_app "$bin" "$home"
  taskset -a -p -c "$cpu" "$APP_PID" > /dev/null
  reps=31
  [ "$n" -ge 1000000 ] && reps=11
  taskset -c "$cpu" "$build/bench_queue_routes" "$APP_URL" "$APP_TOKEN" "$APP_PID" "$folder/kestova.sqlite3" "$reps" \
    "$n leads ($(du -m "$cache" | cut -f1) MB file)"
  stop_app
  rm -rf "$home"
done
