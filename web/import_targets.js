// The lead fields a CSV column can be mapped onto, with the header names that
// select each one automatically. The server keeps the same table; the page
// carries its own copy so that the operator sees the mapping before anything
// is sent, and then always sends it explicitly.

export const IMPORT_TARGETS = [
  { key: 'name', label: '法人名', synonyms: ['法人名', '社名', '会社名', '企業名', '事業者名', '顧客名', '事業所名', 'name', 'company'] },
  { key: 'trade', label: '屋号', synonyms: ['屋号名', '屋号', '店舗名', 'trade_name'] },
  { key: 'phone', label: '電話番号', synonyms: ['電話番号', 'TEL', '電話', '電話番号（通常）', '会社電話番号', '代表電話', '代表電話番号', 'phone'] },
  { key: 'address', label: '住所', synonyms: ['住所', '所在地', '住所1', '会社住所', 'address'] },
  { key: 'city', label: '市区町村', synonyms: ['市区町村', '市町村', 'city'] },
  { key: 'industry', label: '業種', synonyms: ['業種', '業種分類', 'industry'] },
  { key: 'contact', label: '担当者名', synonyms: ['担当者名', '担当者', 'contact_name'] },
  { key: 'representative_name', label: '代表者氏名', synonyms: ['代表者氏名', '代表者名', '代表者', '代表取締役氏名', '代表取締役', '代表氏名', 'representative_name'] },
  { key: 'corporate_number', label: '法人番号', synonyms: ['法人番号', '会社法人番号', 'corporate_number', 'corporate id'] },
  { key: 'list_source', label: 'リスト入手元', synonyms: ['リスト購入元', 'リスト提供元', 'リスト取得元', 'リスト入手元', '入手元', '購入元', '提供元', 'データソース', 'list_source', 'source'] },
  { key: 'list_acquired_on', label: 'リスト取得日', synonyms: ['リスト取得日', 'データ取得日', '購入日', '取得日', 'list_acquired_on'] },
  { key: 'email', label: 'メールアドレス', synonyms: ['メールアドレス', 'メール', 'E-mail', 'Eメール', 'email', 'mail', '連絡先メール', '会社メールアドレス'] },
  { key: 'fax', label: 'FAX番号', synonyms: ['FAX番号', 'FAX', 'FAXNo', 'ファックス番号', 'ファクス番号', 'fax', 'facsimile'] },
  { key: 'website', label: '公式HP', synonyms: ['公式HP', '公式サイト', '公式URL', 'ホームページ', 'ホームページURL', 'Webサイト', 'WebサイトURL', 'ウェブサイト', 'website', 'url', 'URL', 'HP'] },
  { key: 'representative_mobile', label: '代表者携帯番号', synonyms: ['代表者携帯番号', '代表者携帯電話番号', '代表者携帯電話', '代表者携帯', '代表者のケータイ', '代表者の携帯', '代表携帯番号', '代表携帯', '社長携帯', '社長携帯番号', 'representative_mobile'] },
  { key: 'status', label: '架電状況', synonyms: ['架電状況', '状態', 'status'] },
  { key: 'memo', label: 'メモ', synonyms: ['メモ', '備考', 'memo'] },
  { key: 'callback', label: '再架電日時', synonyms: ['再架電日時', '次回再架電日時', 'callback_at'] },
  { key: 'appointment', label: 'アポ日時', synonyms: ['アポ日時', 'アポイント日時', 'appointment_at'] },
  { key: 'blocked', label: '架電禁止', synonyms: ['架電禁止', '発信禁止', 'do_not_call'] },
];

// A header cell as it is compared with the synonyms.
export function normalizeHeader(text) {
  return String(text).replaceAll('\u3000', ' ').trim().toLowerCase();
}

const SYNONYMS = new Map(IMPORT_TARGETS.map((t) => [t.key, new Set(t.synonyms.map(normalizeHeader))]));

// Target key → column index (−1 for none): each target takes the first column
// whose header is one of its synonyms.
export function automaticMapping(headers) {
  const names = headers.map(normalizeHeader);
  const mapping = {};
  for (const target of IMPORT_TARGETS) {
    const synonyms = SYNONYMS.get(target.key);
    mapping[target.key] = names.findIndex((name) => name !== '' && synonyms.has(name));
  }
  return mapping;
}

// The mapping as the server receives it: every target, in table order.
export function mappingText(mapping) {
  return JSON.stringify(Object.fromEntries(IMPORT_TARGETS.map((t) => [t.key, mapping[t.key] ?? -1])));
}

// The headers (non-empty) of columns that no target uses, in column order.
export function unassignedHeaders(headers, mapping) {
  const used = new Set(Object.values(mapping).filter((c) => c >= 0));
  return headers.filter((h, i) => h !== '' && !used.has(i));
}

// The browser's own check of a mapping: '' when it may be sent, else why not.
export function mappingProblem(mapping, { nameMissing = '法人名または屋号の列を指定してください' } = {}) {
  const columns = Object.values(mapping).filter((c) => c >= 0);
  if (new Set(columns).size !== columns.length) return '同じCSV列が複数の項目に割り当てられています。修正してください';
  if (mapping.name < 0 && mapping.trade < 0) return nameMissing;
  return '';
}
