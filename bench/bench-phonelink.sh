#!/usr/bin/env bash
# The phone link on a LAN of its own: the program runs inside a PC network
# namespace, the phone's requests come from a phone namespace over a veth link
# (192.168.77.1/24 and .2/24), and the PC page's requests stay on the PC
# namespace's loopback. phonelink_bench measures /phone/current round trips
# beside /api/config round trips in the same run (target ratio 1.2), the time
# from a tab's claim to the phone's next answer showing its lead, and resident
# memory with 300 silent connections held. The database holds 10,000 leads
# (generate_leads, cached in <build>/data). Needs root for the namespaces; skips
# with a message otherwise. Everything it creates is removed on every way out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
bin=$build/kestova
pc=kplb-$$-pc phone=kplb-$$-ph link=kvb$$

# shellcheck source=lib.sh
. "$here/lib.sh"
use_test_lan "$pc" "$phone" "$link" "$build/bench-phonelink.XXXXXX"

data=$build/data
mkdir -p "$data"
cache=$data/leads-10000.sqlite3
[ -s "$cache" ] || "$build/generate_leads" 10000 "$cache"
folder=$work/config/VelmoraKestovaMondrel
mkdir -p "$folder" "$work/runtime"
cp "$cache" "$folder/kestova.sqlite3"

XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime BROWSER=true \
  ip netns exec "$pc" "$bin" > "$work/stdout.txt" 2> "$work/stderr.txt" &
app_pid=$!
record=$folder/current_ui.json
token=""
for _ in $(seq 1 3000); do
  if [ -s "$record" ]; then
    url=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' "$record")
    token=$(ip netns exec "$pc" curl -sf "$url/api/config" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p') || true
    [ -n "$token" ] && break
  fi
  sleep 0.01
done
[ -n "$token" ] || { echo "program did not start" >&2; exit 1; }

"$build/phonelink_bench" "$pc" "$phone" "${url##*:}" "$token" "$app_pid"
