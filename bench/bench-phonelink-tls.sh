#!/usr/bin/env bash
# The phone link over TLS beside plain HTTP, on a LAN of network namespaces
# (the program in the PC's, the phone's requests from the phone's over a veth
# link; nothing leaves them). In one run it measures, each on a fresh
# connection as a phone that wakes up makes it:
#   - the plain-HTTP round trip of /phone/current in mode "lan_easy" (the baseline),
#   - the TLS 1.3 handshake plus the first /phone/current in mode "lan",
#     trusting only the local authority the phone downloaded,
# and prints their medians and the ratio to the baseline; then the time of a
# start of mode "lan" that creates the local authority and issues the server
# certificate, beside starts that only issue one. Needs root for the
# namespaces; skips with a message otherwise. Bounded: 100 exchanges per side.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
bin=$build/kestova
pc=kplt-$$-pc phone=kplt-$$-ph link=kvt$$
rounds=100 restarts=10

# shellcheck source=lib.sh
. "$here/lib.sh"
use_test_lan "$pc" "$phone" "$link" "$build/bench-phonelink-tls.XXXXXX"

folder=$work/config/VelmoraKestovaMondrel
mkdir -p "$folder" "$work/runtime"
cp "$(leads_database "$build" 10000)" "$folder/kestova.sqlite3"
XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime BROWSER=true \
  ip netns exec "$pc" "$bin" > "$work/stdout.txt" 2> "$work/stderr.txt" &
app_pid=$!

in_pc() { ip netns exec "$pc" "$@"; }
in_phone() { ip netns exec "$phone" "$@"; }
record=$folder/current_ui.json
for _ in $(seq 1 3000); do
  if [ -s "$record" ]; then
    APP_URL=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' "$record")
    APP_TOKEN=$(in_pc curl -sf "$APP_URL/api/config" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p') || true
    [ -n "$APP_TOKEN" ] && break
  fi
  sleep 0.01
done
[ -n "${APP_TOKEN:-}" ] || { echo "program did not start" >&2; exit 1; }

pc_api() {  # pc_api <method> <path> [body] -> the answer; prints curl's time with -w
  in_pc curl -sf -X "$1" -H "X-Preview-Token: $APP_TOKEN" -H 'Content-Type: application/json' \
    ${3:+-d "$3"} "$APP_URL$2"
}
field() { sed -n "s/.*\"$1\":\"\\([^\"]*\\)\".*/\\1/p"; }
consent_and_start() {  # consent_and_start <route> -> seconds the start took
  pc_api POST /api/mobile/consent '{"accepted":true,"consent_version":"http-lan-preview-v2"}' > /dev/null
  in_pc curl -sf -o /dev/null -w '%{time_total}\n' -X POST -H "X-Preview-Token: $APP_TOKEN" \
    "$APP_URL$1"
}

# pair <base URL> [curl options]: code, approval, token; the main tab shows lead 1.
pair() {
  local base=$1 code id token
  shift
  code=$(pc_api POST /api/mobile/code | field code)
  id=$(in_phone curl -sf "$@" -H 'Content-Type: application/json' -d "{\"code\":\"$code\"}" \
    "$base/phone/request" | field request_id)
  pc_api POST /api/mobile/approve "{\"request_id\":\"$id\"}" > /dev/null
  token=$(in_phone curl -sf "$@" -H "X-Phone-Request: $id" "$base/phone/status" | field token)
  pc_api POST /api/mobile/current \
    '{"id":"1","tab":"0b8f5c1e-1d2a-4c3b-9e4f-5a6b7c8d9e01","kind":"main"}' > /dev/null
  echo "$token"
}

# fresh_rounds <url> <token> [curl options]: milliseconds of each fresh-connection exchange
fresh_rounds() {
  local url=$1 token=$2
  shift 2
  in_phone sh -c 'url=$1 token=$2 n=$3; shift 3
    i=0; while [ $i -lt $n ]; do
      curl -sf --http1.1 -o /dev/null -w "%{time_total}\n" -H "X-Phone-Session: $token" "$@" "$url"
      i=$((i + 1)); done' sh "$url" "$token" "$rounds" "$@" |
    awk '{printf "%.3f\n", $1 * 1000}'
}

plain_base=http://192.168.77.1:62105
consent_and_start /api/mobile/start-lan > /dev/null
plain_token=$(pair "$plain_base")
plain_ms=$(fresh_rounds "$plain_base/phone/current" "$plain_token" | median)
pc_api POST /api/mobile/stop > /dev/null

tls_base=https://192.168.77.1:62102
first_start_ms=$(consent_and_start /api/mobile/start | awk '{printf "%.3f", $1 * 1000}')
pc_api GET /api/mobile/ca > "$work/ca.crt"
tls_token=$(pair "$tls_base" --cacert "$work/ca.crt")
tls_ms=$(fresh_rounds "$tls_base/phone/current" "$tls_token" --cacert "$work/ca.crt" --tlsv1.3 | median)
for _ in $(seq 1 "$restarts"); do
  pc_api POST /api/mobile/stop > /dev/null
  consent_and_start /api/mobile/start | awk '{printf "%.3f\n", $1 * 1000}'
done > "$work/restarts.txt"
restart_ms=$(median < "$work/restarts.txt")

echo "phone /phone/current, fresh connection, median of $rounds:"
echo "  lan_easy plain HTTP round trip:           ${plain_ms} ms (baseline)"
echo "  lan TLS 1.3 handshake + first request:    ${tls_ms} ms"
awk -v a="$tls_ms" -v b="$plain_ms" 'BEGIN {printf "  ratio TLS / plain:                        %.2f\n", a / b}'
echo "start of mode lan (through /api/mobile/start):"
echo "  creating the authority + issuing:         ${first_start_ms} ms"
echo "  issuing only (median of $restarts):             ${restart_ms} ms"
awk -v a="$first_start_ms" -v b="$restart_ms" 'BEGIN {printf "  authority creation alone (difference):    %.3f ms\n", a - b}'
