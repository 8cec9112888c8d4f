# Shared helpers for the benchmark scripts: start the program in a temporary home
# and find its address and token.
start_app() {  # start_app <binary> <home>  -> sets APP_PID, APP_URL, APP_TOKEN
  local bin=$1 home=$2
  mkdir -p "$home/config" "$home/runtime"
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" BROWSER=true \
    "$bin" > "$home/stdout.txt" 2> "$home/stderr.txt" &
  APP_PID=$!
  wait_app_ready "$home/config/VelmoraKestovaMondrel/current_ui.json"
}

# wait_app_ready <current_ui.json>: waits (up to 30 s) until the record names the
# address and /api/config answers there -> sets APP_URL, APP_TOKEN
wait_app_ready() {
  local record=$1
  for _ in $(seq 1 3000); do
    if [ -s "$record" ]; then
      APP_URL=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' "$record")
      APP_TOKEN=$(curl -sf "$APP_URL/api/config" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p') && [ -n "$APP_TOKEN" ] && return 0
    fi
    sleep 0.01
  done
  echo "program did not start" >&2; return 1
}

stop_app() {
  curl -sf -X POST -H "X-Preview-Token: $APP_TOKEN" "$APP_URL/api/app/shutdown" > /dev/null || true
  wait "$APP_PID" 2>/dev/null || true
}

rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# leads_database <build> <N>: the cached database of N generated leads in
# <build>/data (made by generate_leads when missing); prints its path.
leads_database() {
  local build=$1 n=$2 file=$1/data/leads-$2.sqlite3
  if [ ! -s "$file" ]; then
    mkdir -p "$build/data"
    echo "generating $n leads into $file" >&2
    "$build/generate_leads" "$n" "$file"
  fi
  echo "$file"
}

now_ns() { date +%s%N; }

# start_on <binary> <work folder> <database>: starts the program on a copy of the
# database in <work folder>/run; sets APP_DB. Today's daily backup is marked as
# taken, so start-up does not write one.
start_on() {
  local bin=$1 home=$2/run data
  rm -rf "$home"
  data=$home/config/VelmoraKestovaMondrel
  mkdir -p "$data/backups"
  cp "$3" "$data/kestova.sqlite3"
  : > "$data/backups/Velmora_Kestova_Free_v1_$(date +%Y%m%d)_000000_auto.sqlite3"
  start_app "$bin" "$home"
  APP_DB=$data/kestova.sqlite3
}

api() {  # api <method> <path> [curl options]
  curl -sf -X "$1" -H "X-Preview-Token: $APP_TOKEN" "$APP_URL$2" "${@:3}"
}

# make_test_lan <pc netns> <phone netns> <link>: a LAN of two network namespaces
# joined by the veth pair <link>a / <link>b, with 192.168.77.1/24 on the PC side
# and 192.168.77.2/24 on the phone side. Returns 1 (having made nothing) when
# namespaces are not permitted here.
make_test_lan() {
  local pc=$1 phone=$2 link=$3
  ip netns add "$pc" 2> /dev/null || return 1
  if ! { ip netns add "$phone" &&
    ip link add "${link}a" type veth peer name "${link}b" &&
    ip link set "${link}a" netns "$pc" &&
    ip link set "${link}b" netns "$phone" &&
    ip -n "$pc" link set lo up &&
    ip -n "$phone" link set lo up &&
    ip -n "$pc" addr add 192.168.77.1/24 dev "${link}a" &&
    ip -n "$phone" addr add 192.168.77.2/24 dev "${link}b" &&
    ip -n "$pc" link set "${link}a" up &&
    ip -n "$phone" link set "${link}b" up; }; then
    remove_test_lan "$pc" "$phone" "$link"
    echo "cannot build the test LAN" >&2
    exit 1
  fi
}

# remove_test_lan <pc netns> <phone netns> <link>: undoes make_test_lan, whatever it got to.
remove_test_lan() {
  ip netns del "$2" 2> /dev/null || true
  ip netns del "$1" 2> /dev/null || true
  ip link del "${3}a" 2> /dev/null || true
}

# use_test_lan <pc netns> <phone netns> <link> <work folder template>: the test LAN
# (make_test_lan) and a work folder, both removed on every way out together with
# the program whose id the caller puts into app_pid. Sets work and app_pid.
# Exits (status 0) with a message when namespaces are not permitted here.
use_test_lan() {
  lan_names=("$1" "$2" "$3")
  if ! make_test_lan "$1" "$2" "$3"; then
    echo "skipped: ip netns is not permitted here (network namespaces need root)"
    exit 0
  fi
  work=$(mktemp -d "$4")
  app_pid=""
  trap remove_lan_and_work EXIT
  trap 'exit 130' INT TERM
}

remove_lan_and_work() {
  [ -n "$app_pid" ] && kill "$app_pid" 2> /dev/null && wait "$app_pid" 2> /dev/null || true
  remove_test_lan "${lan_names[@]}"
  rm -rf "$work"
}
