#!/usr/bin/env bash
# Writes a UTF-8 call list of at most <bytes> bytes for the import benchmark: a
# header that maps all 20 import targets, then one company per row (about 165
# bytes each, so 16 MiB is about 100,000 rows), unique names, phones and corporate
# numbers, one row in a hundred marked do-not-call.
# Usage: gen-import-csv.sh <bytes> > file.csv
set -euo pipefail
LC_ALL=C awk -v limit="$1" 'BEGIN {
  header = "会社名,屋号,電話番号,住所,市区町村,業種,担当者名,代表者名,法人番号,リスト入手元," \
           "リスト取得日,メールアドレス,FAX番号,公式HP,代表者携帯番号,架電状況,メモ,再架電日時,アポ日時,架電禁止"
  split("建設業,製造業,小売業,飲食業,不動産業", industry, ",")
  printf "%s\n", header
  total = length(header) + 1
  for (i = 1; ; i++) {
    row = sprintf("商事%06d,,03-%04d-%04d,港区芝%06d,港区,%s,山田,鈴木,1%012d,展示会,2025-04-01," \
                  "%06d@e.jp,06-%04d-%04d,e.jp/%06d,090-%04d-%04d,,,,,%s",
                  i, int(i / 10000), i % 10000, i, industry[i % 5 + 1], i,
                  i, int(i / 10000), i % 10000, i, int(i / 10000), i % 10000, (i % 100 == 0) ? "1" : "")
    if (total + length(row) + 1 > limit) break
    printf "%s\n", row
    total += length(row) + 1
  }
}'
