#!/usr/bin/env bash
# Clearing of all lead data at 100,000 and 1,000,000 leads, beside the same
# deletes run by sqlite3 directly on another copy of the same database in the same
# run (the ratio is the figure). The safety backup is timed apart: the clearing
# writes it with VACUUM INTO before it deletes anything, so the backup file's last
# modification splits the request into the backup and the deletion; the backup is
# compared with sqlite3's own VACUUM INTO of the same file.
# Generated databases are kept in <build>/data between runs (shared with the others).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
build=$(cd "${1:-build-bench}" && pwd)
bin=$build/kestova
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What the clearing of all leads runs inside its transaction, in its order.
direct_deletes="
PRAGMA foreign_keys=ON;
PRAGMA synchronous=FULL;
BEGIN IMMEDIATE;
CREATE TEMP TABLE free_clear_targets (id INTEGER PRIMARY KEY);
INSERT INTO temp.free_clear_targets (id) SELECT id FROM leads ORDER BY id;
DELETE FROM sales_visit_edit_history WHERE visit_id IN
  (SELECT id FROM sales_visits WHERE lead_id IN (SELECT id FROM temp.free_clear_targets));
DELETE FROM sales_visits WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM calls WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM deals WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM schedule_changes WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM lead_import_reviews WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM lead_import_sources WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM lead_field_changes WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM lead_research WHERE lead_id IN (SELECT id FROM temp.free_clear_targets);
DELETE FROM leads WHERE id IN (SELECT id FROM temp.free_clear_targets);
DROP TABLE temp.free_clear_targets;
DELETE FROM call_checkpoints;
DELETE FROM work_state;
DELETE FROM dnc_numbers;
SELECT count(*) FROM leads;
COMMIT;"

mtime_ns() { stat -c %.9Y "$1" | awk '{printf "%.0f", $1 * 1e9}'; }

bench_clear() {
  local n=$1 db preview total sample t0 t1 t2 t3 reply safety direct vacuum
  db=$(leads_database "$build" "$n")
  start_on "$bin" "$work" "$db"
  echo "clearing all leads: $n leads, $(sqlite3 "$APP_DB" 'SELECT count(*) FROM calls') calls, $(( $(stat -c %s "$APP_DB") / 1048576 )) MiB"
  t0=$(now_ns)
  preview=$(api GET /api/mondrel/clear-preview)
  t1=$(now_ns)
  total=$(echo "$preview" | sed -n 's/.*"total":\([0-9]*\).*/\1/p')
  sample=$(echo "$preview" | sed -n 's/.*"sample":\([0-9]*\).*/\1/p')
  reply=$(api POST /api/mondrel/clear -d "{\"mode\":\"all\",\"confirmation\":\"全件削除\",\"expected\":{\"total\":$total,\"sample\":$sample}}")
  t3=$(now_ns)
  safety=$(echo "$reply" | sed -n 's/.*"safety_backup":"\([^"]*\)".*/\1/p')
  [ -n "$safety" ] || { echo "clearing failed: $reply" >&2; stop_app; return 1; }
  t2=$(mtime_ns "$(dirname "$APP_DB")/backups/$safety")
  stop_app

  cp "$db" "$work/direct.sqlite3"
  local s0 s1
  s0=$(now_ns)
  sqlite3 "$work/direct.sqlite3" "VACUUM INTO '$work/vacuum.sqlite3'"
  s1=$(now_ns)
  vacuum=$(( s1 - s0 ))
  rm -f "$work/vacuum.sqlite3"
  s0=$(now_ns)
  sqlite3 "$work/direct.sqlite3" "$direct_deletes" > /dev/null
  s1=$(now_ns)
  direct=$(( s1 - s0 ))
  rm -f "$work/direct.sqlite3"*

  awk -v p=$((t1 - t0)) -v whole=$((t3 - t1)) -v b=$((t2 - t1)) -v d=$((t3 - t2)) \
      -v vb="$vacuum" -v dd="$direct" 'BEGIN {
    printf "  GET /api/mondrel/clear-preview %.2f s\n", p/1e9
    printf "  POST /api/mondrel/clear %.2f s = safety backup %.2f s + deletion %.2f s\n", whole/1e9, b/1e9, d/1e9
    printf "  safety backup: sqlite3 VACUUM INTO of the same file %.2f s; ratio %.2f\n", vb/1e9, b/vb
    printf "  deletion: the same deletes run by sqlite3 %.2f s; ratio %.2f\n", dd/1e9, d/dd
    printf "  whole clearing against VACUUM INTO plus the deletes: ratio %.2f\n", whole/(vb+dd) }'
}

bench_clear 100000
bench_clear 1000000
