#!/usr/bin/env bash
# Page load to the first lead shown in chromium at 1366x768 (first load and
# reload, median of several runs) on a database of 10,000 leads, with the same
# browser's load of one static file as the baseline. BENCH_PAGELOAD_RUNS sets
# the number of runs (9 by default).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
build=$(cd "${1:-build-bench}" && pwd)
work=$(mktemp -d "$build/bench-pageload.XXXXXX")
trap 'stop_app 2>/dev/null || true; rm -rf "$work"' EXIT

n=10000
database=$(leads_database "$build" "$n")
mkdir -p "$work/home/config/VelmoraKestovaMondrel"
cp "$database" "$work/home/config/VelmoraKestovaMondrel/kestova.sqlite3"
start_app "$build/kestova" "$work/home"
node "$here/pageload.mjs" "$APP_URL" "${BENCH_PAGELOAD_RUNS:-9}" "$n leads"
stop_app
