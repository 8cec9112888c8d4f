#!/usr/bin/env bash
# The free search on its trigram index beside today's scan, at 100,000 and
# 1,000,000 leads (bench_search): build time and size of the index, the needles
# 田中, 林, a rare company name, a phone digit run, an ASCII word and one without a
# match in id and smart order, and the time a call save adds.
#
# The generated databases are cached in <build>/data/leads-<N>.sqlite3 (made by
# generate_leads when missing) and never written: each run works on a copy.
# BENCH_SEARCH_SIZES overrides the sizes (e.g. "10000").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd)
data=$build/data
mkdir -p "$data"
work=$(mktemp -d "$build/bench-search.XXXXXX"); trap 'rm -rf "$work"' EXIT

for n in ${BENCH_SEARCH_SIZES:-100000 1000000}; do
  cache=$data/leads-$n.sqlite3
  if [ ! -s "$cache" ]; then
    echo "generating $n leads into $cache"
    "$build/generate_leads" "$n" "$cache"
  fi
  folder=$work/data-$n
  mkdir -p "$folder"
  cp "$cache" "$folder/kestova.sqlite3"
  reps=21
  [ "$n" -ge 1000000 ] && reps=9
  "$build/bench_search" "$folder" "$reps" "$n leads"
  rm -rf "$folder"
done
