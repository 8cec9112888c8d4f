#!/usr/bin/env bash
# The Windows program under Wine beside the Linux program, in the same run: start-up
# to the first answered /api/config (a fresh data folder each time) and the calling
# routes on 10,000 generated leads (bench_queue_routes: each route beside the same
# SQL run directly on the same file). Wine's own cost is expected; a route many
# times slower under Wine than on Linux points at a platform fault worth finding.
#
# Wine's server is kept running for the whole run, so a start-up figure is the
# program's own start, not Wine's. Left out, with a note, when kestova.exe is not
# built (make windows) or Wine is missing.
# Usage: bench/bench-windows.sh [linux-build] [windows-build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
build=$(cd "${1:-build-bench}" && pwd)
windows=$(cd "$here/.." && pwd)/build-windows
[ -n "${2:-}" ] && windows=$(cd "$2" && pwd)
if [ ! -x "$windows/kestova.exe" ] || ! command -v wine > /dev/null; then
  echo "left out: $windows/kestova.exe is not built (make windows) or Wine is missing"
  exit 0
fi
n=${BENCH_WINDOWS_LEADS:-10000}
cpu=$(($(nproc) - 1))
db=$(leads_database "$build" "$n")
work=$(mktemp -d "$windows/bench-windows.XXXXXX")

export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all USER=bench
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
trap 'stop_app 2> /dev/null || true; HOME="$work" wineserver -k 2> /dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$WINEPREFIX"
HOME="$work" wineserver -p  # kept running until the end of the run
HOME="$work" wineboot --init > /dev/null 2>&1
folder="$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/VelmoraKestovaMondrel"

# start_wine_app: like start_app, for kestova.exe in the prefix's roaming folder.
start_wine_app() {
  HOME="$work" BROWSER=true wine "$windows/kestova.exe" > "$work/stdout.txt" 2>&1 &
  APP_PID=$!
  wait_app_ready "$folder/current_ui.json"
}

# start_time <how to start>: median of 9 starts to the first answer, in ms.
start_time() {
  for i in $(seq 1 9); do
    rm -rf "$work/linux-home" "$folder"
    t0=$(date +%s%N)
    "$@"
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000))
    stop_app
  done | median | awk '{printf "%.1f", $1/1000}'
}
linux_start=$(start_time start_app "$build/kestova" "$work/linux-home")
wine_start=$(start_time start_wine_app)
echo "start-up to first /api/config (fresh folder, median of 9): Linux $linux_start ms," \
  "Wine $wine_start ms ($(awk -v w="$wine_start" -v l="$linux_start" 'BEGIN {printf "%.1f", w/l}')x)"

# The calling routes, each program on its own copy of the same file, pinned to one
# CPU with the measuring side, as bench-calling.sh does.
routes() {  # routes <label> <database in the data folder>
  taskset -a -p -c "$cpu" "$APP_PID" > /dev/null
  taskset -c "$cpu" "$build/bench_queue_routes" "$APP_URL" "$APP_TOKEN" "$APP_PID" "$2" 31 "$1"
  stop_app
}
mkdir -p "$work/linux-home/config/VelmoraKestovaMondrel"
cp "$db" "$work/linux-home/config/VelmoraKestovaMondrel/kestova.sqlite3"
start_app "$build/kestova" "$work/linux-home"
routes "Linux, $n leads" "$work/linux-home/config/VelmoraKestovaMondrel/kestova.sqlite3"
mkdir -p "$folder"
cp "$db" "$folder/kestova.sqlite3"
start_wine_app
routes "kestova.exe under Wine, $n leads" "$folder/kestova.sqlite3"
