#!/usr/bin/env bash
# The HTTP layer against the last build on cpp-httplib, measured alternately in the
# same run: requests per second and latency of /api/config (no database), /api/stats
# (a small database read) and / (a static page) with wrk at 8 and at 256 keep-alive
# connections, and resident memory and threads with 1,000 idle connections held.
# The baseline is built once from a git worktree into build-bench-httplib/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
. "$here/lib.sh"
build=$(cd "${1:-build-bench}" && pwd)
bin=$build/kestova
hold=$build/hold_connections
work=$(mktemp -d)
trap 'stop_both; git -C "$root" worktree remove --force "$work/baseline-src" 2>/dev/null || true; rm -rf "$work"' EXIT
secs=${BENCH_HTTP_SECONDS:-5}
rounds=${BENCH_HTTP_ROUNDS:-3}

# The commit that dropped cpp-httplib; its parent is the baseline.
removal=$(git -C "$root" log -1 --format=%H -S'pkg_check_modules(HTTPLIB' -- CMakeLists.txt)
baseline=$(git -C "$root" rev-parse "$removal^")
base_build=$root/build-bench-httplib
if [ "$(cat "$base_build/.commit" 2>/dev/null)" != "$baseline" ]; then
  echo "building the cpp-httplib baseline ($baseline)..."
  git -C "$root" worktree add --detach "$work/baseline-src" "$baseline" > /dev/null
  cmake -S "$work/baseline-src" -B "$base_build" -DCMAKE_BUILD_TYPE=Release > /dev/null
  cmake --build "$base_build" -j"$(nproc)" --target kestova > /dev/null
  echo "$baseline" > "$base_build/.commit"
fi

declare -A PID URL TOKEN
start_one() {  # start_one <name> <binary>
  start_app "$2" "$work/$1"
  PID[$1]=$APP_PID URL[$1]=$APP_URL TOKEN[$1]=$APP_TOKEN
}
stop_both() {
  for n in "${!PID[@]}"; do
    APP_PID=${PID[$n]} APP_URL=${URL[$n]} APP_TOKEN=${TOKEN[$n]} stop_app
  done
  PID=()
}

# wrk_rate <name> <path> <connections> -> "requests/s avg-latency"
wrk_rate() {
  wrk -t2 -c"$3" -d"${secs}s" -H "X-Preview-Token: ${TOKEN[$1]}" "${URL[$1]}$2" |
    awk '/Requests\/sec/ {r=$2} /^ +Latency/ {l=$2} END {print r, l}'
}

start_one beast "$bin"
start_one httplib "$base_build/kestova"
sleep 1
echo "resident memory when idle: beast $(rss_kib "${PID[beast]}") KiB, httplib $(rss_kib "${PID[httplib]}") KiB"

printf "%-12s %5s | %-24s | %-24s | %s\n" route conns "Beast req/s (latency)" "httplib req/s (latency)" "ratio"
for path in /api/config /api/stats /; do
  for conns in 8 256; do
    b=() h=() bl="" hl=""
    for _ in $(seq 1 "$rounds"); do
      read -r r l < <(wrk_rate beast "$path" "$conns"); b+=("$r"); bl=$l
      read -r r l < <(wrk_rate httplib "$path" "$conns"); h+=("$r"); hl=$l
    done
    bm=$(printf '%s\n' "${b[@]}" | median)
    hm=$(printf '%s\n' "${h[@]}" | median)
    printf "%-12s %5s | %12s (%8s) | %12s (%8s) | %.2f\n" "$path" "$conns" "$bm" "$bl" "$hm" "$hl" \
      "$(echo "$bm $hm" | awk '{print $1/$2}')"
  done
done

for n in beast httplib; do
  port=${URL[$n]##*:}
  before=$(rss_kib "${PID[$n]}")
  "$hold" "$port" 1000 4 > "$work/hold-$n.txt" &
  holder=$!
  sleep 2
  echo "$n with 1,000 idle connections: resident $(rss_kib "${PID[$n]}") KiB (idle $before KiB)," \
    "threads $(awk '/^Threads/ {print $2}' "/proc/${PID[$n]}/status")," \
    "/api/config meanwhile: $(curl -s -o /dev/null -w '%{http_code} in %{time_total}s' "${URL[$n]}/api/config")"
  wait "$holder" || true
done
