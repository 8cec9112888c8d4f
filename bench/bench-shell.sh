#!/usr/bin/env bash
# Start-up time to the first answered /api/config, idle memory, and the request
# rate of /api/config over 8 keep-alive connections: the baseline of the API.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin=$(cd "${1:-build-bench}" && pwd)/kestova
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# Start-up: a fresh data folder each time (schema creation included).
for i in $(seq 1 9); do
  t0=$(date +%s%N)
  start_app "$bin" "$work/start$i"
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
  stop_app
done | median | awk '{printf "start-up to first /api/config (fresh folder, median of 9): %.1f ms\n", $1/1000}'

start_app "$bin" "$work/main"
sleep 1
echo "resident memory when idle: $(rss_kib "$APP_PID") KiB"
wrk -t2 -c8 -d5s "$APP_URL/api/config" | awk '/Requests\/sec/ {printf "GET /api/config, 8 keep-alive connections (wrk -t2 -c8 -d5s): %s requests/s\n", $2} /Latency/ {print "  latency avg/stdev/max: " $2 " " $3 " " $4}'
echo "resident memory after load: $(rss_kib "$APP_PID") KiB"
stop_app
