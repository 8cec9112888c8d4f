#!/usr/bin/env bash
# Fills a database that has the program's schema (and no leads) with N plausible
# leads and about three calls per lead, in plain SQL: Japanese company names and
# addresses, hyphenated phone numbers, a spread of statuses, industries and list
# sources, some memos, callbacks and appointments, a few do-not-call marks, and
# calls with token-shaped ids, results from the nine, memos and idempotency keys.
# Deterministic apart from the random ids and keys.
# Usage: generate_bench_db.sh <database> <N>
set -euo pipefail
db=$1
n=$2

sqlite3 "$db" <<SQL
PRAGMA synchronous=OFF;
PRAGMA cache_size=-262144;
BEGIN;
WITH RECURSIVE
  seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $n),
  words(families, trades, forms, prefs, cities, industries, sources, statuses) AS (SELECT
    '["山田","田中","佐藤","鈴木","高橋","伊藤","渡辺","中村","小林","加藤","吉田","山本","松本","井上","木村","林","清水","山口","斎藤","森","池田","橋本","阿部","石川","前田","藤田","小川","岡田","後藤","長谷川","東京","大阪","名古屋","横浜","札幌","福岡","神戸","京都","仙台","広島","湘南","北陸","関西","中央","日本","東洋","新光","大和","富士","三協"]',
    '["商事","工業","建設","不動産","物産","電機","興業","運輸","食品","製作所","設計","技研","システム","ホールディングス","産業","印刷","精工","薬局","歯科","クリニック","美容室","整骨院","会計事務所","リフォーム","保険サービス","ソリューションズ"]',
    '["株式会社","有限会社","合同会社",""]',
    '["東京都","大阪府","愛知県","神奈川県","北海道","福岡県","兵庫県","京都府","宮城県","広島県"]',
    '["中央区","北区","港区","南区","西区","東区","緑区","青葉区","中区","博多区","栄町","本町"]',
    '["建設業","製造業","卸売業","小売業","飲食業","不動産業","運輸業","情報通信業","医療","歯科","美容","士業","教育","介護","宿泊業","広告"]',
    '["2024年度 東京都 建設業リスト","2024年度 大阪府 製造業リスト","展示会名刺 2025春","Web問い合わせ","商工会議所名簿","タウンページ抽出 関東","紹介リスト"]',
    '["未架電","未架電","未架電","不通","留守電","受付NG","担当者不在","再架電","見込みあり","アポ取得","対象外"]'),
  lead AS (SELECT i,
    json_extract(forms, '\$[' || (i % 4) || ']') ||
      json_extract(families, '\$[' || (i % 50) || ']') ||
      json_extract(trades, '\$[' || ((i / 50) % 26) || ']') AS name,
    printf('0%d-%04d-%04d', 3 + (i % 97), (i * 7919) % 10000, i % 10000) AS phone,
    json_extract(prefs, '\$[' || (i % 10) || ']') AS pref,
    json_extract(cities, '\$[' || ((i / 10) % 12) || ']') AS city,
    json_extract(industries, '\$[' || ((i / 3) % 16) || ']') AS industry,
    json_extract(sources, '\$[' || ((i / 1000) % 7) || ']') AS source,
    json_extract(statuses, '\$[' || ((i * 13) % 11) || ']') AS status
    FROM seq, words)
INSERT INTO leads(id, name, trade_name, phone, industry, address, city, contact_name,
  representative_name, email, website, corporate_number, list_source, list_acquired_on, status,
  memo, callback_at, appointment_at, do_not_call, import_key)
SELECT i, name, CASE WHEN i % 5 = 0 THEN name || ' 本店' ELSE '' END, phone, industry,
  pref || city || (i % 9 + 1) || '丁目' || (i % 30 + 1) || '番' || i || '号', city,
  CASE WHEN i % 3 = 0 THEN '担当 ' || (i % 100) ELSE '' END,
  CASE WHEN i % 4 = 0 THEN '代表 ' || (i % 50) ELSE '' END,
  CASE WHEN i % 6 = 0 THEN 'info' || i || '@example.jp' ELSE '' END,
  CASE WHEN i % 7 = 0 THEN 'https://example' || i || '.jp/' ELSE '' END,
  CASE WHEN i % 2 = 0 THEN printf('%013d', i * 7 + 1000000000000) ELSE '' END,
  source, '2025-0' || (i % 9 + 1) || '-01', status,
  CASE WHEN i % 4 = 0 THEN '前回は担当者不在。午後の再架電が有効。決裁者は社長、導入時期は来期を検討中。' ELSE '' END,
  CASE WHEN status = '再架電' THEN '2025-05-' || printf('%02d', i % 28 + 1) || 'T10:30' ELSE '' END,
  CASE WHEN status = 'アポ取得' THEN '2025-06-' || printf('%02d', i % 28 + 1) || 'T14:00' ELSE '' END,
  CASE WHEN i % 250 = 0 THEN 1 ELSE 0 END,
  lower(name) || '|' || replace(phone, '-', '') || '|' || i
FROM lead;

WITH RECURSIVE
  seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < $n * 3),
  results(r) AS (SELECT '["不通","留守電","受付NG","担当者不在","再架電","見込みあり","アポ取得","対象外","不通","留守電"]')
INSERT INTO calls(id, lead_id, called_at, result, memo, callback_at, appointment_at, contact_name,
  idempotency_key)
SELECT lower(hex(randomblob(24))), (i - 1) / 3 + 1,
  printf('2025-0%d-%02dT%02d:%02d:00+09:00', i % 9 + 1, i % 28 + 1, 9 + i % 9, i % 60),
  json_extract(r, '\$[' || (i % 10) || ']'),
  CASE WHEN i % 3 = 0 THEN '受付で担当者不在と言われた。夕方以降なら在席とのこと。' ELSE '' END,
  '', '', CASE WHEN i % 5 = 0 THEN '鈴木様' ELSE '' END, lower(hex(randomblob(16)))
FROM seq, results;
COMMIT;
SQL
