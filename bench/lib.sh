# Shared helpers for the benchmark scripts: start the program in a temporary home
# and find its address and token.
start_app() {  # start_app <binary> <home>  -> sets APP_PID, APP_URL, APP_TOKEN
  local bin=$1 home=$2
  mkdir -p "$home/config" "$home/runtime"
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" BROWSER=true \
    "$bin" > "$home/stdout.txt" 2> "$home/stderr.txt" &
  APP_PID=$!
  local record="$home/config/VelmoraKestovaMondrel/current_ui.json"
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
