#!/usr/bin/env python3
"""Writes the practice call list: 100 fictitious companies that the program
recognises as sample companies (and can remove again), with a spread of
industries, cities and list sources. Output: samples/practice_list.csv and the
copy the import screen fetches, web/samples/practice_list.csv.

Usage: scripts/make_practice_list.py   (from the repository root)
"""
import csv
import io
import pathlib

INDUSTRIES = [
    ("建設業", ["サンプル建設", "テスト工務店", "練習リフォーム"]),
    ("製造業", ["サンプル精工", "テスト製作所", "練習化成"]),
    ("卸売業", ["サンプル商事", "テスト物産", "練習トレーディング"]),
    ("小売業", ["サンプルストア", "テスト商店", "練習マート"]),
    ("飲食業", ["サンプル食堂", "テストカフェ", "練習ダイニング"]),
    ("不動産業", ["サンプル不動産", "テスト住宅販売", "練習ハウジング"]),
    ("医療・福祉", ["サンプル歯科医院", "テストクリニック", "練習ケアサービス"]),
    ("美容・理容", ["サンプル美容室", "テストヘアサロン", "練習エステ"]),
    ("IT・ソフトウェア", ["サンプルシステムズ", "テストソフト開発", "練習ネットワークス"]),
    ("運輸・物流", ["サンプル運輸", "テスト物流", "練習エクスプレス"]),
    ("士業", ["サンプル会計事務所", "テスト法務事務所", "練習社労士事務所"]),
    ("教育・学習支援", ["サンプル学習塾", "テスト英会話教室", "練習スクール"]),
]
CITIES = ["札幌市", "仙台市", "さいたま市", "千葉市", "新宿区", "横浜市", "川崎市", "静岡市",
          "名古屋市", "京都市", "大阪市", "神戸市", "岡山市", "広島市", "福岡市", "熊本市"]
SOURCES = [
    ("練習用リストA（展示会名刺）", "2025-01-15"),
    ("練習用リストB（業界団体名簿）", "2025-02-01"),
    ("練習用リストC（Web問い合わせ）", "2025-03-10"),
    ("練習用リストD（購入リスト）", "2025-04-01"),
]
SURNAMES = ["佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本", "中村", "小林", "加藤",
            "吉田", "山田", "松本", "井上", "木村"]
GIVEN = ["太郎", "花子", "一郎", "美咲", "健太", "由美", "大輔", "直子", "翔", "陽子", "誠"]
MEMOS = ["", "", "受付は午前中がつながりやすい", "", "代表者が決裁者", "",
         "前回は担当者不在", "", "資料送付を希望", ""]
HEADER = ["会社名", "電話番号", "住所", "市区町村", "業種", "担当者名", "代表者名",
          "メールアドレス", "公式HP", "リスト入手元", "リスト取得日", "メモ"]


def row(n):
    industry, names = INDUSTRIES[(n - 1) % len(INDUSTRIES)]
    inner = names[((n - 1) // len(INDUSTRIES)) % len(names)]
    source, acquired = SOURCES[(n * 7) % len(SOURCES)]
    person = lambda k: SURNAMES[(n * k) % len(SURNAMES)] + " " + GIVEN[(n * (k + 2)) % len(GIVEN)]
    return [
        f"【架空】営業練習企業{n:03d}（{inner}）",
        f"000-0000-{n:04d}",
        f"架空県テスト市サンプル町{(n - 1) // 10 + 1}丁目{(n - 1) % 10 + 1}番地",
        CITIES[(n * 5) % len(CITIES)],
        industry,
        person(3),
        person(7),
        f"sample{n:03d}@example.com",
        f"https://example.com/practice/{n:03d}",
        source,
        acquired,
        MEMOS[n % len(MEMOS)],
    ]


def main():
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(HEADER)
    for n in range(1, 101):
        writer.writerow(row(n))
    data = "\ufeff" + out.getvalue()  # a byte-order mark, so spreadsheets read UTF-8
    root = pathlib.Path(__file__).resolve().parent.parent
    for target in (root / "samples" / "practice_list.csv", root / "web" / "samples" / "practice_list.csv"):
        target.write_bytes(data.encode("utf-8"))


if __name__ == "__main__":
    main()
