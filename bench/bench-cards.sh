#!/usr/bin/env bash
# Business cards: recognition of a rendered Japanese card through the program
# (upload checks, temporary folder, scaled copy, Tesseract as a child process)
# beside Tesseract run alone on the same picture in the same run, and the
# program's peak resident memory for the largest pictures it accepts (30,000,000
# pixels) on both card routes, and for a refused 50,000 x 50,000 header.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bin=$(cd "${1:-build-bench}" && pwd)/kestova
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert
font=/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf

now_ns() { date +%s%N; }
hwm_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }

# render_card <file> <width> <height> [extra convert options]: the test card's lines.
render_card() {
  local out=$1 w=$2 h=$3; shift 3
  local size=$((h * 6 / 100)) y=$((h * 12 / 100)) args=()
  for line in "株式会社青空テクノロジー" "営業部 部長" "山田 太郎" "〒105-0011 東京都港区芝公園1-2-3" \
      "TEL 03-1234-5678" "FAX 03-1234-5679" "yamada@aozora-tech.co.jp" "https://www.aozora-tech.co.jp"; do
    args+=(-annotate "+$((size * 3 / 2))+$y" "$line"); y=$((y + size * 17 / 10))
  done
  "$convert" -size "${w}x${h}" xc:white -font "$font" -pointsize "$size" -fill black "${args[@]}" "$@" "$out"
}

post_ocr() {  # post_ocr <file> <mime>: prints the HTTP status
  curl -s -o "$work/answer.json" -w '%{http_code}' -H "X-Preview-Token: $APP_TOKEN" \
    -F "card=@$1;type=$2" "$APP_URL/api/business-card/ocr"
}

render_card "$work/card.jpg" 2000 1150

# Recognition: three rounds, the program and Tesseract alone interleaved so that
# both share the machine's load; medians.
start_app "$bin" "$work/home"
program=() alone=()
for round in 1 2 3; do
  t0=$(now_ns)
  status=$(post_ocr "$work/card.jpg" image/jpeg)
  t1=$(now_ns)
  [ "$status" = 200 ] || { echo "recognition failed ($status): $(cat "$work/answer.json")" >&2; exit 1; }
  grep -q '"phone":"03-1234-5678"' "$work/answer.json" || echo "warning: phone not recognised" >&2
  program+=($(( (t1 - t0) / 1000 )))
  t0=$(now_ns)
  tesseract "$work/card.jpg" stdout -l jpn+eng --psm 11 > /dev/null 2>&1
  t1=$(now_ns)
  alone+=($(( (t1 - t0) / 1000 )))
done
stop_app
program_us=$(printf '%s\n' "${program[@]}" | median)
alone_us=$(printf '%s\n' "${alone[@]}" | median)
awk -v p="$program_us" -v a="$alone_us" 'BEGIN {
  printf "card recognition (2000 x 1150 JPEG, scaled to 1800 wide first), medians of 3:\n"
  printf "  tesseract alone on the same picture (baseline): %.2f s\n", a / 1e6
  printf "  POST /api/business-card/ocr:                    %.2f s, %.2fx the baseline\n", p / 1e6, p / a
}'

# Peak memory: a fresh program per picture, with an engine that fails at once so
# that only the program's own work (checks, decoding, scaling, encoding) is measured.
mkdir -p "$work/failing-engine"
printf '#!/bin/sh\nexit 1\n' > "$work/failing-engine/tesseract"
chmod +x "$work/failing-engine/tesseract"
render_card "$work/large.png" 6000 5000
render_card "$work/large-interlaced.png" 6000 5000 -interlace PNG
render_card "$work/large.jpg" 6000 5000 -quality 95
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\xc3\x50\x00\x00\xc3\x50\x08\x06\x00\x00\x00' > "$work/huge.png"
python3 -c 'import zlib,sys; d=open(sys.argv[1],"rb").read()[12:29]; open(sys.argv[1],"ab").write(zlib.crc32(d).to_bytes(4,"big")+b"\x00\x00\x03\xe8IDAT"+b"\x00"*64)' "$work/huge.png"

peak() {  # peak <route> <file> <mime>: the program's peak resident memory after one upload
  local home="$work/mem-$RANDOM"
  mkdir -p "$home/config/VelmoraKestovaMondrel"
  PATH="$work/failing-engine:$PATH" start_app "$bin" "$home"
  local idle; idle=$(hwm_kib "$APP_PID")
  if [ "$1" = ocr ]; then
    post_ocr "$2" "$3" > /dev/null
  else
    sqlite3 "$home/config/VelmoraKestovaMondrel/kestova.sqlite3" \
      "INSERT INTO leads(name, import_key) VALUES ('会社', '会社||')"
    curl -s -o /dev/null -H "X-Preview-Token: $APP_TOKEN" -F lead_id=1 -F "card=@$2;type=$3" \
      "$APP_URL/api/business-card/links"
  fi
  echo "$idle $(hwm_kib "$APP_PID")"
  stop_app
}
echo "peak resident memory of the program (idle -> after one upload):"
for upload in "ocr large.png image/png" "ocr large-interlaced.png image/png" "ocr large.jpg image/jpeg" \
    "links large.png image/png" "links large-interlaced.png image/png" "links large.jpg image/jpeg" \
    "ocr huge.png image/png"; do
  set -- $upload
  read -r idle after < <(peak "$1" "$work/$2" "$3")
  printf '  %-5s %-22s %7d KiB file: %6d -> %6d KiB (+%d)\n' "$1" "$2" \
    $(( $(stat -c %s "$work/$2") / 1024 )) "$idle" "$after" $((after - idle))
done
