#!/usr/bin/env bash
# On-demand backup of a 1,000,000-lead database beside sqlite3's own VACUUM INTO of
# the same file in the same run (the ratio is the figure), and the CSV exports of
# all leads and all calls: megabytes per second, and the server's peak resident
# memory at two database sizes, which must not grow with the number of rows.
# Generated databases are kept in <build>/data between runs (shared with bench-calling.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
build=$(cd "${1:-build-bench}" && pwd)
bin=$build/kestova
cache=$build/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

small=100000
large=1000000

# database_for <N>: a database of N realistic leads (about three calls each, with
# deals, visits and research), made once by the shared generator.
database_for() {
  local n=$1 file=$cache/leads-$1.sqlite3
  if [ ! -s "$file" ]; then
    mkdir -p "$cache"
    "$build/generate_leads" "$n" "$file"
  fi
  echo "$file"
}

bench_backup() {
  local db=$1 program=() baseline=() t0 path
  start_on "$bin" "$work" "$db"
  echo "database: $(sqlite3 "$APP_DB" 'SELECT count(*) FROM leads') leads, $(sqlite3 "$APP_DB" 'SELECT count(*) FROM calls') calls, $(( $(stat -c %s "$APP_DB") / 1048576 )) MiB"
  for _ in 1 2 3; do
    t0=$(now_ns)
    path=$(api POST /api/backup | sed -n 's/.*"path":"\([^"]*\)".*/\1/p')
    program+=($(( $(now_ns) - t0 )))
    rm -f "$path"
    t0=$(now_ns)
    sqlite3 "$APP_DB" "VACUUM INTO '$work/vacuum.sqlite3'"
    baseline+=($(( $(now_ns) - t0 )))
    rm -f "$work/vacuum.sqlite3"
  done
  stop_app
  local p b
  p=$(printf '%s\n' "${program[@]}" | median)
  b=$(printf '%s\n' "${baseline[@]}" | median)
  awk -v p="$p" -v b="$b" 'BEGIN {
    printf "backup, median of 3: POST /api/backup %.2f s; sqlite3 VACUUM INTO of the same file %.2f s; ratio %.2f\n", p/1e9, b/1e9, p/b }'
}

# The same rows as each export, in the same order, for sqlite3's own CSV writer.
lead_rows="SELECT name, trade_name, phone, industry, address, city, contact_name,
  representative_name, representative_mobile, email, fax, website, status, memo, callback_at,
  appointment_at, do_not_call, corporate_number, list_source, list_acquired_on FROM leads ORDER BY id"
call_rows="SELECT c.id, l.name, l.phone, c.called_at, c.result, c.memo, c.callback_at,
  c.appointment_at, c.contact_name FROM calls c JOIN leads l ON l.id = c.lead_id ORDER BY c.id"

# export_one <path> <label> <baseline query>: one download to /dev/null with its size
# and rate, then sqlite3 -csv writing the same rows to /dev/null.
export_one() {
  local measured t0 baseline
  measured=$(api GET "$1" -o /dev/null -w '%{size_download} %{time_total}')
  t0=$(now_ns)
  sqlite3 -csv "$APP_DB" "$3" > /dev/null
  baseline=$(( $(now_ns) - t0 ))
  echo "$measured $baseline" | awk -v label="$2" '{
    printf "  %s: %.1f MB in %.2f s = %.1f MB/s; sqlite3 -csv of the same rows %.2f s; ratio %.2f\n",
      label, $1/1e6, $2, $1/1e6/$2, $3/1e9, $2/($3/1e9) }'
}

bench_export() {
  local n=$1
  start_on "$bin" "$work" "$(database_for "$n")"
  echo "export, $n leads and $(sqlite3 "$APP_DB" 'SELECT count(*) FROM calls') calls (idle resident memory $(rss_kib "$APP_PID") KiB):"
  export_one /api/export/leads "leads" "$lead_rows"
  export_one /api/export/calls "calls" "$call_rows"
  echo "  peak resident memory of the server (VmHWM): $(awk '/VmHWM/ {print $2}' "/proc/$APP_PID/status") KiB"
  stop_app
}

large_db=$(database_for "$large")
database_for "$small" > /dev/null
bench_backup "$large_db"
bench_export "$small"
bench_export "$large"
