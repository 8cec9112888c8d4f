#!/usr/bin/env bash
# CSV import: a generated 16 MiB call list (about 100,000 rows, 20 mapped columns)
# into an empty database and again into one that holds every row (all duplicates),
# in rows per second and peak resident memory of the program, beside sqlite3's own
# .import of the same file into a plain table as the floor. The peak is also taken
# for a 4 MiB list: it should not grow with the file. Each import of the 16 MiB list is
# also made in a program that cannot open its search index, for the index's cost.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin=$(cd "${1:-build-bench}" && pwd)/kestova
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

"$here/gen-import-csv.sh" $((16 * 1024 * 1024)) > "$work/list16.csv"
"$here/gen-import-csv.sh" $((4 * 1024 * 1024)) > "$work/list4.csv"
rows16=$(( $(wc -l < "$work/list16.csv") - 1 ))
rows4=$(( $(wc -l < "$work/list4.csv") - 1 ))

now_ns() { date +%s%N; }
hwm_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
# CPU time (user + system) of a process so far, in microseconds.
cpu_us() { awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000000 / hz)}' "/proc/$1/stat"; }

# import_once <home> <file> [without-index]: one import in a freshly started program;
# sets IMPORT_US (wall microseconds), IMPORT_CPU_US (the program's CPU time for it)
# and IMPORT_KIB (the program's peak resident memory). With "without-index" the
# program cannot open its search index (a folder with a file stands in its place),
# so every search scans and the import leaves no work behind: the index's own cost.
import_once() {
  local home=$1 file=$2 t0 t1 answer
  if [ "${3:-}" = without-index ]; then
    mkdir -p "$home/config/VelmoraKestovaMondrel/search_index.sqlite3"
    touch "$home/config/VelmoraKestovaMondrel/search_index.sqlite3/in-the-way"
  fi
  start_app "$bin" "$home"
  local cpu0; cpu0=$(cpu_us "$APP_PID")
  t0=$(now_ns)
  answer=$(curl -sS -X POST -H "X-Preview-Token: $APP_TOKEN" -H "Content-Type: text/csv; charset=utf-8" \
    -H "X-File-Name: bench.csv" --data-binary @"$file" "$APP_URL/api/import")
  t1=$(now_ns)
  case "$answer" in *'"rows"'*) ;; *) echo "import failed: $answer" >&2; exit 1 ;; esac
  IMPORT_US=$(( (t1 - t0) / 1000 ))
  IMPORT_CPU_US=$(( $(cpu_us "$APP_PID") - cpu0 ))
  IMPORT_KIB=$(hwm_kib "$APP_PID")
  stop_app
}

# The floor: sqlite3's .import into a plain table, same file, same machine.
floor_once() {
  rm -f "$work/floor.sqlite3"
  local t0 t1
  t0=$(now_ns)
  /usr/bin/time -o "$work/floor.time" -f "%U %S" \
    sqlite3 "$work/floor.sqlite3" -cmd ".mode csv" ".import $work/list16.csv plain"
  t1=$(now_ns)
  FLOOR_US=$(( (t1 - t0) / 1000 ))
  FLOOR_CPU_US=$(awk '{print int(($1 + $2) * 1000000)}' "$work/floor.time")
}

start_app "$bin" "$work/idle"; idle=$(hwm_kib "$APP_PID"); stop_app
# Three rounds, interleaved so that the floor and the import share the machine's
# load; the medians are reported, and the largest peak.
floors=() freshes=() dups=() floor_cpus=() fresh_cpus=() dup_cpus=() fresh_kib=0 dup_kib=0
plain_freshes=() plain_dups=()
for round in 1 2 3; do
  import_once "$work/plain-$round" "$work/list16.csv" without-index; plain_freshes+=("$IMPORT_US")
  import_once "$work/plain-$round" "$work/list16.csv" without-index; plain_dups+=("$IMPORT_US")
  rm -rf "$work/plain-$round"
  floor_once; floors+=("$FLOOR_US"); floor_cpus+=("$FLOOR_CPU_US")
  import_once "$work/db16-$round" "$work/list16.csv"; freshes+=("$IMPORT_US")
  fresh_cpus+=("$IMPORT_CPU_US")
  (( IMPORT_KIB > fresh_kib )) && fresh_kib=$IMPORT_KIB
  import_once "$work/db16-$round" "$work/list16.csv"; dups+=("$IMPORT_US")
  dup_cpus+=("$IMPORT_CPU_US")
  (( IMPORT_KIB > dup_kib )) && dup_kib=$IMPORT_KIB
  rm -rf "$work/db16-$round"
done
floor_us=$(printf '%s\n' "${floors[@]}" | median)
fresh_us=$(printf '%s\n' "${freshes[@]}" | median)
dup_us=$(printf '%s\n' "${dups[@]}" | median)
floor_cpu=$(printf '%s\n' "${floor_cpus[@]}" | median)
fresh_cpu=$(printf '%s\n' "${fresh_cpus[@]}" | median)
dup_cpu=$(printf '%s\n' "${dup_cpus[@]}" | median)
plain_fresh_us=$(printf '%s\n' "${plain_freshes[@]}" | median)
plain_dup_us=$(printf '%s\n' "${plain_dups[@]}" | median)
import_once "$work/db4" "$work/list4.csv"; small_us=$IMPORT_US; small_kib=$IMPORT_KIB

awk -v rows="$rows16" -v floor="$floor_us" -v fresh="$fresh_us" -v dup="$dup_us" \
    -v rows4="$rows4" -v small="$small_us" -v idle="$idle" -v fk="$fresh_kib" -v dk="$dup_kib" \
    -v sk="$small_kib" -v fc="$floor_cpu" -v frc="$fresh_cpu" -v dc="$dup_cpu" \
    -v pf="$plain_fresh_us" -v pd="$plain_dup_us" 'BEGIN {
  printf "import of %d rows (16 MiB, 20 mapped columns), medians of 3:\n", rows
  printf "  sqlite3 .import into a plain table (floor): %.2f s, %.0f rows/s\n", floor / 1e6, rows / (floor / 1e6)
  printf "  into an empty database:   %.2f s, %.0f rows/s, %.2fx the floor; peak memory %d KiB\n", fresh / 1e6, rows / (fresh / 1e6), fresh / floor, fk
  printf "  every row a duplicate:    %.2f s, %.0f rows/s, %.2fx the floor; peak memory %d KiB\n", dup / 1e6, rows / (dup / 1e6), dup / floor, dk
  printf "  CPU time (steadier than wall time on a busy machine): floor %.2f s, empty database %.2f s (%.2fx), duplicates %.2f s (%.2fx)\n", fc / 1e6, frc / 1e6, frc / fc, dc / 1e6, dc / fc
  printf "  the same without the search index: empty database %.2f s (with it %.3fx), duplicates %.2f s (with it %.3fx)\n", pf / 1e6, fresh / pf, pd / 1e6, dup / pd
  printf "import of %d rows (4 MiB) into an empty database: %.2f s; peak memory %d KiB\n", rows4, small / 1e6, sk
  printf "peak memory: idle program %d KiB; 16 MiB import over 4 MiB import %.2fx\n", idle, fk / sk
}'
