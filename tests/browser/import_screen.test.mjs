// The CSV import screen against the real program: a Shift_JIS list is analysed
// in the browser, checked in step ①, imported converted in step ②, and its
// leads show up in the search view and the calling queue; a changed mapping
// withdraws the check; the difference it found is reviewed; the practice list
// imports in one click; a UTF-8 file cut inside a character at 64 KiB stays UTF-8.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  WIDE, LAPTOP, expectToast, leadSQL, screenshot, seededHome,
  seenValues, shiftJIS, startWithPage, watchElements,
} from './harness.mjs';

const SJIS_CSV = [
  '会社名,電話番号,住所,業種',
  '株式会社さくら商事,03-1111-2222,東京都港区芝1-1-1,卸売業',
  '"有限会社""みなと""工業",06-3333-4444,"大阪府大阪市北区梅田1-2, 3階",製造業',
  '既存商事株式会社,045-555-6666,神奈川県横浜市中区山下町1-1,小売業',
  'ソレイユ合同会社,011-777-8888,北海道札幌市中央区北1条1-1,情報通信業',
].join('\r\n') + '\r\n';

// A UTF-8 list whose byte 65536 falls inside a three-byte character.
function splitUTF8List() {
  const lines = ['会社名,電話番号,住所'];
  for (let i = 0; Buffer.byteLength(lines.join('\n')) < 70000; i++) {
    lines.push(`分割確認テスト株式会社${String(i).padStart(4, '0')},099-000-${String(i).padStart(4, '0')},架空県テスト市${i}`);
  }
  let text = lines.join('\n') + '\n';
  // Shift the text by ASCII padding in the header until the cut splits a character.
  for (let pad = 0; pad < 3; pad++) {
    const bytes = Buffer.from(text, 'utf8');
    if ((bytes[65536] & 0xc0) === 0x80) return { bytes, rows: lines.length - 1 };
    text = text.replace('会社名', '会社名 ');
  }
  throw new Error('no split found');
}

async function openSettings(page) {
  await page.click('#app-menu-toggle');
  await page.click('#app-menu [data-view="settings"]');
}

// Waits until the result line of an import matches `pattern`.
async function importResult(page, pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('import-result').textContent),
    pattern.source, { timeout: 20000 }).catch(async () => {
    throw new Error(`import result "${await page.textContent('#import-result')}" is not ${pattern}`);
  });
}

const importPosts = (session, mark) => session.requestsSince(mark).filter((r) => r.path === '/api/import');
// Requests of the import screen itself; the kept place is written and the
// phone-link state read in the background.
const BACKGROUND = ['/api/work-state', '/api/mobile/state'];
const screenRequests = (session, mark) => session.requestsSince(mark).filter((r) => !BACKGROUND.includes(r.path));

async function chooseFile(page, name, buffer) {
  await page.setInputFiles('#csv-file', { name, mimeType: 'text/csv', buffer });
  await page.waitForSelector('#import-preview .preview-count');
}

test('import screen', async (t) => {
  const home = await seededHome(
    leadSQL({ name: '既存商事株式会社', phone: '045-555-6666', address: '神奈川県横浜市中区山下町1-1', industry: '卸売業', list_source: '既存リスト' })
    + leadSQL({ name: '以前からの会社', phone: '03-9999-0000', address: '東京都新宿区1-1' }),
  );
  const { app, session: s } = await startWithPage(t, home);
  const { page } = s;
  await openSettings(page);

  await t.test('a Shift_JIS file is analysed in the browser', async () => {
    const mark = s.apiRequests.length;
    await chooseFile(page, '営業リスト.csv', shiftJIS(SJIS_CSV));
    assert.match(await page.textContent('#import-preview .preview-count'), /^取込前確認：約4件（先頭行を除く）／ 0\.0MB$/);
    const preview = await page.textContent('#import-preview');
    assert.match(preview, /文字コード：Shift_JIS/);
    assert.match(preview, /自動判別した列：会社名 → 法人名 ／ 電話番号 → 電話番号 ／ 住所 → 住所 ／ 業種 → 業種/);
    assert.doesNotMatch(preview, /自動判別できなかった列/);
    assert.equal(await page.inputValue('#map-name'), '0');
    assert.equal(await page.inputValue('#map-phone'), '1');
    assert.equal(await page.inputValue('#map-industry'), '3');
    assert.equal(await page.inputValue('#map-trade'), '-1');
    assert.deepEqual(await page.$$eval('#map-address option', (o) => o.map((x) => x.textContent)),
      ['使用しない', '1列目：会社名', '2列目：電話番号', '3列目：住所', '4列目：業種']);
    assert.equal(await page.locator('#import-mapping-grid select').count(), 20);
    assert.equal(await page.textContent('#import-mapping-state'), 'すべてのCSV列が割り当てられています');
    assert.deepEqual(screenRequests(s, mark), [], 'choosing a file sends nothing');
  });

  await t.test('step ① shows what will be stored, with decoded sample rows', async () => {
    await page.click('#import-check-btn');
    await page.waitForSelector('#import-confirm-box:not([hidden])');
    const box = await page.textContent('#import-confirm-box');
    assert.match(box, /営業リスト\.csv/);
    assert.match(box, /約4件（先頭行を除く）/);
    assert.match(box, /法人名：会社名 ／ 電話番号：電話番号 ／ 住所：住所/);
    assert.deepEqual(await page.$$eval('#import-confirm-box thead th', (h) => h.map((x) => x.textContent)), ['法人名', '電話番号', '住所']);
    assert.deepEqual(await page.$$eval('#import-confirm-box tbody tr:nth-child(2) td', (c) => c.map((x) => x.textContent)),
      ['有限会社"みなと"工業', '06-3333-4444', '大阪府大阪市北区梅田1-2, 3階']);
    assert.equal(await page.locator('#import-confirm-box tbody tr').count(), 4);
    await page.locator('#import-confirm-box').scrollIntoViewIfNeeded();
    await screenshot(page, 'import-confirm-1366x768');
  });

  await t.test('a mapping changed after step ① withdraws it, and step ② asks for it again', async () => {
    await page.selectOption('#map-industry', '-1');
    assert.equal(await page.isVisible('#import-confirm-box'), false);
    assert.equal(await page.textContent('#import-mapping-state'), '保存されない列：業種');
    const mark = s.apiRequests.length;
    await page.click('#import-run-btn');
    await expectToast(page, '先に「① 内容を確認」を押してください');

    await page.selectOption('#map-phone', '0');
    assert.equal(await page.textContent('#import-mapping-state'), '確認：同じCSV列が複数の項目に割り当てられています。修正してください');
    await page.click('#import-check-btn');
    assert.equal(await page.textContent('#import-check-state'), '取り込み前の確認に失敗：同じCSV列が複数の項目に割り当てられています。修正してください');
    assert.equal(await page.isVisible('#import-confirm-box'), false);
    await page.selectOption('#map-phone', '1');
    await page.selectOption('#map-name', '-1');
    assert.equal(await page.textContent('#import-mapping-state'), '確認：法人名または屋号の列を指定してください');
    await page.click('#import-check-btn');
    assert.equal(await page.textContent('#import-check-state'), '取り込み前の確認に失敗：法人名または屋号を割り当ててください');
    assert.deepEqual(screenRequests(s, mark), []);
    await page.selectOption('#map-name', '0');
    await page.selectOption('#map-industry', '3');
  });

  await t.test('step ② uploads the list converted to UTF-8, once, with progress', async () => {
    await page.click('#import-check-btn');
    await page.waitForSelector('#import-confirm-box:not([hidden])');
    await watchElements(page, ['import-progress', 'import-progress-text', 'import-run-btn', 'import-practice-btn']);
    const mark = s.apiRequests.length;
    const posted = page.waitForRequest((r) => r.url().endsWith('/api/import'));
    // Two presses in a row start one import.
    await page.evaluate(() => {
      document.getElementById('import-run-btn').click();
      document.getElementById('import-run-btn').click();
    });
    const request = await posted;
    await importResult(page,
      /^取込結果：全4行／新規登録3件／重複1件（空欄を補完した企業0社・補完項目0件）／既存値との差異1件（うち架電禁止の相違0件）／無効行0件／法人番号一致候補0件・法人番号の形式不正0件／保存しなかった列：なし$/);
    await expectToast(page, 'CSVの取込が完了しました');
    assert.equal(importPosts(s, mark).length, 1);
    const headers = request.headers();
    assert.equal(headers['content-type'], 'text/csv; charset=utf-8');
    assert.equal(decodeURIComponent(headers['x-file-name']), '営業リスト.csv');
    assert.deepEqual(Object.entries(JSON.parse(decodeURIComponent(headers['x-csv-mapping']))).filter(([, c]) => c >= 0),
      [['name', 0], ['phone', 1], ['address', 2], ['industry', 3]]);
    // The server reads UTF-8 only: the names arrive intact only when converted.
    assert.equal(home.sql("SELECT name, address, industry FROM leads WHERE id > 2 ORDER BY id;"), [
      '株式会社さくら商事|東京都港区芝1-1-1|卸売業',
      '有限会社"みなと"工業|大阪府大阪市北区梅田1-2, 3階|製造業',
      'ソレイユ合同会社|北海道札幌市中央区北1条1-1|情報通信業',
    ].join('\n') + '\n');
    assert.deepEqual(await seenValues(page, 'import-progress'), ['0', '15', '100']);
    const texts = await seenValues(page, 'import-progress-text');
    assert.ok(texts.some((x) => x.startsWith('送信中：')), texts.join(' | '));
    assert.ok(texts.some((x) => x.startsWith('送信が完了しました。取り込み処理中です')), texts.join(' | '));
    assert.deepEqual(await seenValues(page, 'import-run-btn'), ['enabled', 'disabled', 'enabled']);
    assert.deepEqual(await seenValues(page, 'import-practice-btn'), ['enabled', 'disabled', 'enabled']);
    assert.equal(await page.isVisible('#import-confirm-box'), false);
    await page.waitForFunction(() => document.getElementById('stat-leads').textContent === '5');

    // The approval went with the import.
    await page.click('#import-run-btn');
    await expectToast(page, '先に「① 内容を確認」を押してください');
  });

  await t.test('the difference is listed for review and can be marked as seen', async () => {
    await page.waitForSelector('#import-review-count >> text=要確認：1項目（既存値は未変更）');
    const row = await page.$$eval('#import-review-rows tr td', (c) => c.map((x) => x.textContent));
    assert.deepEqual(row.slice(0, 4), ['既存商事株式会社ID:1', '業種', '卸売業', '小売業']);
    assert.match(row[4], /^営業リスト\.csv既存値とCSV値の相違（上書きなし）$/);
    const question = s.answerDialog(true);
    await page.click('#import-review-rows button');
    assert.equal(await question, '差異を確認済みにします。既存の企業情報・架電禁止設定は変更しません。よろしいですか？');
    await page.waitForSelector('#import-review-rows >> text=未確認の差異はありません');
    assert.equal(await page.textContent('#import-review-count'), '要確認：0項目（既存値は未変更）');
    assert.equal(home.sql("SELECT industry FROM leads WHERE id=1;").trim(), '卸売業');
  });

  await t.test('the list summary counts the leads of each list', async () => {
    await page.click('#list-summary-refresh');
    const rows = await page.$$eval('#list-summary-table tbody tr', (r) => r.map((x) => [...x.cells].map((c) => c.textContent)));
    assert.deepEqual(rows, [['営業リスト.csv', '4', '0', '4'], ['既存リスト', '1', '0', '1']]);
  });

  await t.test('the imported leads appear in the search view and the calling queue', async () => {
    await page.click('#main-nav [data-view="search"]');
    await page.waitForSelector('#list-result-summary >> text=検索結果：5件（通常順）');
    assert.deepEqual(await page.$$eval('#list-source option', (o) => o.map((x) => x.textContent)),
      ['すべてのリスト', '営業リスト.csv（4件）', '既存リスト（1件）']);
    assert.ok((await page.$$eval('#list-industry option', (o) => o.map((x) => x.value))).includes('情報通信業'));
    await page.selectOption('#list-source', '営業リスト.csv');
    await page.waitForSelector('#list-result-summary >> text=検索結果：4件（通常順）');
    assert.deepEqual(await page.$$eval('#list-rows .col-name', (c) => c.map((x) => x.textContent)),
      ['既存商事株式会社', '株式会社さくら商事', '有限会社"みなと"工業', 'ソレイユ合同会社']);

    await page.click('#main-nav [data-view="call"]');
    await page.waitForSelector('#queue-position >> text=1 / 5件');
    for (const name of ['既存商事株式会社', '以前からの会社', '株式会社さくら商事', '有限会社"みなと"工業', 'ソレイユ合同会社']) {
      await page.waitForFunction((n) => document.getElementById('lead-name')?.textContent === n, name);
      if (name !== 'ソレイユ合同会社') await page.click('#skip-btn');
    }
    assert.equal(await page.textContent('#lead-phone'), '011-777-8888');
  });

  await t.test('the practice list imports in one click', async () => {
    await openSettings(page);
    const mark = s.apiRequests.length;
    await page.click('#import-practice-btn');
    await importResult(page, /^取込結果：全100行／新規登録100件／重複0件/);
    assert.equal(importPosts(s, mark).length, 1);
    await page.waitForFunction(() => document.getElementById('stat-leads').textContent === '105');
    assert.equal(home.sql("SELECT count(*) FROM leads WHERE name LIKE '【架空】営業練習企業%' AND city<>'' AND email<>'';").trim(), '100');
    await page.click('#list-summary-refresh');
    await page.waitForSelector('#list-summary-table >> text=練習用リストA（展示会名刺）');
  });

  await t.test('a UTF-8 file cut inside a character at 64 KiB is taken as UTF-8', async () => {
    const { bytes, rows } = splitUTF8List();
    // The rule itself: the sample decodes once the split character is dropped.
    const verdict = await page.evaluate(async (data) => {
      const { isUTF8File, readSampleText } = await import('/shift_jis.js');
      const file = new Blob([new Uint8Array(data)]);
      return { utf8: await isUTF8File(file), encoding: (await readSampleText(file, 65536)).encoding };
    }, [...bytes]);
    assert.deepEqual(verdict, { utf8: true, encoding: 'UTF-8' });

    await chooseFile(page, 'split.csv', bytes);
    assert.match(await page.textContent('#import-preview'), /文字コード：UTF-8/);
    assert.equal(await page.textContent('#import-preview .preview-count'), `取込前確認：約${rows.toLocaleString('ja-JP')}件（先頭行を除く）／ 0.1MB`);
    await page.click('#import-check-btn');
    await page.waitForSelector('#import-confirm-box:not([hidden])');
    await page.setViewportSize(WIDE);
    await page.locator('#import-block').scrollIntoViewIfNeeded();
    await screenshot(page, 'import-confirm-1920x1080');
    await page.setViewportSize(LAPTOP);
    await page.click('#import-run-btn');
    await importResult(page, new RegExp(`^取込結果：全${rows}行／新規登録${rows}件`));
    assert.equal(home.sql("SELECT count(*) FROM leads WHERE name LIKE '分割確認テスト株式会社%';").trim(), String(rows));
    await screenshot(page, 'import-result-1366x768');
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
