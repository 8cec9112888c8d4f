#!/usr/bin/env bash
# The lead-details and pipeline routes at 100,000 leads: a manual entry (its
# duplicate check reads every lead), a contact-details edit, a research save and
# the deal list, each beside the same SQL run directly on the same file in the
# same run (bench_pipeline_routes), with the ratio.
#
# The 100,000-lead database is the calling benchmark's, cached in
# <build>/data/leads-100000.sqlite3 (made by generate_leads when missing, or
# when it predates the generator's visit edit history) and never written: each
# run works on a copy. BENCH_PIPELINE_SIZE overrides the size.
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
work=$(mktemp -d "$build/bench-pipeline.XXXXXX"); trap 'stop_app 2>/dev/null || true; rm -rf "$work"' EXIT

n=${BENCH_PIPELINE_SIZE:-100000}
cache=$data/leads-$n.sqlite3
if [ -s "$cache" ] && [ "$(sqlite3 "$cache" 'SELECT count(*) FROM sales_visit_edit_history')" = 0 ]; then
  echo "regenerating $cache: it has no visit edit history"
  rm -f "$cache"
fi
if [ ! -s "$cache" ]; then
  echo "generating $n leads into $cache"
  "$build/generate_leads" "$n" "$cache"
fi
home=$work/home
folder=$home/config/VelmoraKestovaMondrel
mkdir -p "$folder/backups"
cp "$cache" "$folder/kestova.sqlite3"
# Today's daily backup counts as taken, so start-up does not copy the file.
: > "$folder/backups/Velmora_Kestova_Free_v1_$(date +%Y%m%d)_000000_auto.sqlite3"
start_app "$bin" "$home"
taskset -a -p -c "$cpu" "$APP_PID" > /dev/null
taskset -c "$cpu" "$build/bench_pipeline_routes" "$APP_URL" "$APP_TOKEN" "$APP_PID" \
  "$folder/kestova.sqlite3" "${BENCH_PIPELINE_REPS:-31}" \
  "$n leads, $(sqlite3 "$cache" 'SELECT count(*) FROM deals') deals, $(sqlite3 "$cache" 'SELECT count(*) FROM sales_visits') visits ($(du -m "$cache" | cut -f1) MB file)"
stop_app
