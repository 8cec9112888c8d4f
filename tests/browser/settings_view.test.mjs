// The settings view's data tools end to end against the real program: the copy
// from a release-0.3 backup into the empty database, backup and a restore chosen
// from the list with the page following the restored data, both CSV exports,
// clearing of the sample companies and of everything (typed words, a refusal
// from the server), and the help dialog's self-check and diagnostics report.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import {
  TempHome, expectToast, loadMainPage, screenshot, seenValues, startWithPage, watchElements,
} from './harness.mjs';

// A release-0.3 backup: two companies with a call each, one deal, two talk texts.
const V03_BACKUP = `
CREATE TABLE leads (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,
  trade_name TEXT NOT NULL DEFAULT '', phone TEXT NOT NULL DEFAULT '', industry TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '', city TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '未架電', memo TEXT NOT NULL DEFAULT '', callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '', do_not_call INTEGER NOT NULL DEFAULT 0,
  import_key TEXT NOT NULL UNIQUE);
CREATE TABLE calls (id TEXT PRIMARY KEY, lead_id INTEGER NOT NULL, called_at TEXT NOT NULL,
  result TEXT NOT NULL, memo TEXT NOT NULL DEFAULT '', callback_at TEXT NOT NULL DEFAULT '',
  appointment_at TEXT NOT NULL DEFAULT '', contact_name TEXT NOT NULL DEFAULT '',
  idempotency_key TEXT NOT NULL UNIQUE);
CREATE TABLE deals (id INTEGER PRIMARY KEY AUTOINCREMENT, lead_id INTEGER NOT NULL, title TEXT NOT NULL,
  stage TEXT NOT NULL DEFAULT '見込み', amount INTEGER NOT NULL DEFAULT 0, memo TEXT NOT NULL DEFAULT '',
  updated_at TEXT NOT NULL);
CREATE TABLE schedule_changes (id INTEGER PRIMARY KEY AUTOINCREMENT, lead_id INTEGER NOT NULL,
  kind TEXT NOT NULL, before_at TEXT NOT NULL, after_at TEXT NOT NULL, action TEXT NOT NULL,
  changed_at TEXT NOT NULL);
CREATE TABLE scripts (id INTEGER PRIMARY KEY, body TEXT NOT NULL DEFAULT '');
INSERT INTO leads(id, name, phone, status, import_key) VALUES
  (10, '旧版商事', '03-1111-2222', '不通', 'a'), (20, '旧版工業', '06-1111-2222', '不通', 'b');
INSERT INTO calls(id, lead_id, called_at, result, idempotency_key) VALUES
  ('c1', 10, '2024-01-01T10:00:00+09:00', '不通', 'k1'), ('c2', 20, '2024-01-01T11:00:00+09:00', '不通', 'k2');
INSERT INTO deals VALUES (5, 20, '旧商談', '提案', 100, '', 'x');
INSERT INTO scripts VALUES (0, '旧版の受付トーク'), (1, '旧切り返し');
`;
const V03_NAME = 'Velmora_Kestova_Lite_v03_a.sqlite3';

// Two companies of the bundled practice list: the sample clearing's targets.
const SAMPLES = [1, 2].map((n) => {
  const id = String(n).padStart(3, '0');
  return { name: `【架空】営業練習企業${id}（サンプル${n === 1 ? '建設' : '精工'}）`, phone: '000-0000-' + String(n).padStart(4, '0'), address: `架空県テスト市サンプル町1丁目${n}番地` };
});

async function openSettings(page) {
  await page.click('#app-menu-toggle');
  await page.click('#app-menu [data-view="settings"]');
}

async function addLead(app, name, phone, address = '') {
  const r = await app.api('/api/leads/manual', { method: 'POST', body: { name, phone, address } });
  assert.equal(r.status, 201, JSON.stringify(r.body));
}

test('settings view', async (t) => {
  const home = await TempHome.create();
  const { app, session: s } = await startWithPage(t, home);
  const { page } = s;
  await openSettings(page);
  await page.locator('#mondrel-clear-block').scrollIntoViewIfNeeded();
  await screenshot(page, 'settings-data-tools-1366x768');

  await t.test('the copy from release 0.3 reports a missing backup, then copies into the empty database', async () => {
    const mark = s.apiRequests.length;
    s.answerDialog(false);
    await page.click('#migrate-btn');
    assert.equal(s.requestsSince(mark, '/api/migrate').length, 0, 'a declined question sends nothing');

    s.expectFailure('/api/migrate-v03', 400);
    let question = s.answerDialog(true);
    await page.click('#migrate-btn');
    assert.match(await question, /^v0\.3で作成した最新のSQLiteバックアップから空のLiteへコピーします。/);
    await page.waitForSelector('#migrate-result >> text=/^移行エラー: /');
    await page.waitForSelector('#migrate-btn:enabled'); // given back once the work is done

    const folder = join(home.configDir, 'VelmoraKestovaLiteV03Preview', 'backups');
    mkdirSync(folder, { recursive: true });
    execFileSync('sqlite3', [join(folder, V03_NAME)], { input: V03_BACKUP });
    question = s.answerDialog(true);
    await page.click('#migrate-btn');
    await question;
    await page.waitForSelector('#migrate-result >> text=/^移行完了/');
    assert.equal(await page.textContent('#migrate-result'),
      '移行完了：営業リスト2件、架電履歴2件、案件1件、トーク2分類。元のv0.3は無変更です。使用バックアップ：' + V03_NAME);
    await page.waitForFunction(() => document.getElementById('stat-leads').textContent === '2');
    await page.waitForSelector('#migrate-btn:enabled'); // given back once the work is done
  });

  let backupName = '';
  await t.test('a backup is made, chosen from the list and restored; the page follows the restored data', async () => {
    await page.click('#backup-btn');
    await expectToast(page, 'バックアップを作成しました');
    const result = await page.textContent('#backup-result');
    // A full path: '/' between folders, or '\' for the Windows program.
    assert.match(result, /^保存しました：(\/|[A-Z]:\\).+\.sqlite3$/);
    backupName = result.split(/[\\/]/).pop();

    await addLead(app, '復元後に消える会社', '03-9999-0000');
    await page.click('#main-nav [data-view="call"]');
    await page.waitForSelector('#lead-name');
    await openSettings(page);

    await page.click('#backup-list-btn');
    await page.waitForSelector('#restore-state >> text=/^選択可能なバックアップ：\\d+件$/');
    const names = await page.$$eval('#backup-select option', (o) => o.map((x) => x.value));
    assert.equal(names[0], '');
    assert.ok(names.includes(backupName), names.join(','));
    assert.ok(await page.isDisabled('#restore-btn'));
    await page.selectOption('#backup-select', backupName);
    assert.ok(await page.isEnabled('#restore-btn'));
    await page.selectOption('#backup-select', '');
    assert.ok(await page.isDisabled('#restore-btn'), 'the empty entry disables the button again');
    await page.selectOption('#backup-select', backupName);

    // A wrong word sends nothing.
    const mark = s.apiRequests.length;
    const question = s.answerDialog(true);
    s.answerDialog(true, '復元');
    await page.click('#restore-btn');
    assert.match(await question, new RegExp(backupName.replaceAll('.', '\\.')));
    await expectToast(page, '復元をキャンセルしました');
    assert.equal(s.requestsSince(mark, '/api/restore').length, 0);

    s.answerDialog(true);
    s.answerDialog(true, '復元する');
    await page.click('#restore-btn');
    await expectToast(page, 'バックアップを復元しました。スマホ連携はOFFです');
    assert.match(await page.textContent('#restore-state'),
      /^復元完了：営業リスト2件、架電履歴2件。復元前の安全バックアップ：(\/|[A-Z]:\\).+\.sqlite3$/);
    assert.equal(await page.textContent('#stat-leads'), '2');
    // The list was read again: the safety copy is in it, the restore status stays.
    await page.waitForFunction(() => document.getElementById('backup-select').options.length > 2);
    assert.ok(await page.isDisabled('#restore-btn'));
    await page.click('#main-nav [data-view="call"]');
    await page.waitForSelector('#lead-name >> text=/旧版/');
    assert.equal(await page.textContent('#queue-position'), '1 / 2件');
    // A reload starts on the restored data at the same place.
    const shown = await page.textContent('#lead-name');
    await page.reload();
    await page.waitForSelector(`#lead-name >> text=${shown}`, { state: 'attached' });
    assert.equal(await page.textContent('#stat-leads'), '2');
    await openSettings(page);
  });

  await t.test('a backup that went away after listing is refused and the data stays', async () => {
    await addLead(app, '残るはずの会社', '03-8888-0000');
    await page.click('#backup-list-btn');
    await page.waitForSelector('#restore-state >> text=/^選択可能なバックアップ/');
    await page.selectOption('#backup-select', backupName);
    unlinkSync(join(home.dataDir, 'backups', backupName));
    s.expectFailure('/api/restore', 400);
    s.answerDialog(true);
    s.answerDialog(true, '復元する');
    await page.click('#restore-btn');
    await expectToast(page, '復元エラー');
    assert.match(await page.textContent('#restore-state'), /^復元できませんでした：/);
    await page.waitForFunction((name) => ![...document.getElementById('backup-select').options].some((o) => o.value === name), backupName);
    assert.equal((await app.api('/api/mondrel/clear-preview')).body.total, 3);
    await page.click('#main-nav [data-view="call"]');
    await openSettings(page);
  });

  await t.test('both CSV exports: through a save picker, as a download, and a cancelled picker', async () => {
    // The picker is the browser's own dialog: here it hands over a file that keeps what is written.
    await page.evaluate(() => {
      window.__written = [];
      window.showSaveFilePicker = async (options) => ({
        createWritable: async () => new WritableStream({
          write(chunk) { window.__written.push({ name: options.suggestedName, text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(chunk) }); },
        }),
      });
    });
    await watchElements(page, ['export-leads']);
    await page.click('#export-leads');
    await page.waitForSelector('#export-state >> text=営業リストのCSV保存が完了しました');
    assert.deepEqual(await seenValues(page, 'export-leads'), ['enabled', 'disabled', 'enabled']);
    const written = await page.evaluate(() => window.__written);
    assert.match(written[0].name, /^Velmora_Kestova_営業リスト_\d{4}-\d{2}-\d{2}\.csv$/);
    const leadsCSV = written.map((w) => w.text).join('');
    assert.ok(leadsCSV.startsWith('\uFEFF'), 'byte-order mark');
    assert.ok(leadsCSV.includes('旧版商事') && leadsCSV.includes('旧版工業'));
    assert.ok(!leadsCSV.includes('復元後に消える会社'));

    await page.evaluate(() => { window.showSaveFilePicker = undefined; });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-calls')]);
    assert.match(download.suggestedFilename(), /^Velmora_Kestova_架電履歴_\d{4}-\d{2}-\d{2}\.csv$/);
    await page.waitForSelector('#export-state >> text=架電履歴のCSV保存が完了しました');
    const callsCSV = readFileSync(await download.path(), 'utf8');
    assert.equal(callsCSV.trim().split('\n').length, 3, 'a header and the two calls');

    await page.evaluate(() => {
      window.showSaveFilePicker = async () => { throw new DOMException('The user aborted a request.', 'AbortError'); };
    });
    const mark = s.apiRequests.length;
    await page.click('#export-leads');
    await page.waitForSelector('#export-state >> text=CSV保存をキャンセルしました');
    assert.equal(s.requestsSince(mark, '/api/export').length, 0, 'a cancelled picker fetches nothing');
    await page.waitForSelector('#export-leads:enabled');
  });

  await t.test('clearing the samples: none, a wrong word, then the two samples go and real data stays', async () => {
    await page.click('#mondrel-clear-sample');
    await page.waitForSelector('#mondrel-clear-state >> text=同梱サンプルに一致する企業はありません。');

    for (const sample of SAMPLES) await addLead(app, sample.name, sample.phone, sample.address);
    let mark = s.apiRequests.length;
    const question = s.answerDialog(true);
    const prompt = s.answerDialog(true, 'サンプル');
    await page.click('#mondrel-clear-sample');
    assert.equal(await question,
      '同梱の架空サンプル企業だけを削除します。\n対象：2社／登録合計：5社\n削除対象の架電履歴・再架電予定・案件も削除されます。\n処理前に自動バックアップを保存します。続けますか？');
    assert.equal(await prompt, '最終確認：『サンプル削除』と正確に入力してください。');
    await page.waitForSelector('#mondrel-clear-state >> text=削除はキャンセルされました。');
    assert.equal(s.requestsSince(mark, '/api/mondrel/clear').filter((r) => r.method === 'POST').length, 0);

    mark = s.apiRequests.length;
    s.answerDialog(true);
    s.answerDialog(true, 'サンプル削除');
    const done = s.answerDialog(true);
    await page.click('#mondrel-clear-sample');
    assert.equal(await done, '2社を削除しました。残り3社。\n削除前のデータは「バックアップから復元」で戻せます。');
    const post = s.requestsSince(mark, '/api/mondrel/clear').find((r) => r.method === 'POST');
    assert.deepEqual(JSON.parse(post.body), { mode: 'sample', confirmation: 'サンプル削除', expected: { sample: 2, total: 5 } });
    await page.waitForLoadState('load');
    await page.waitForFunction(() => document.getElementById('stat-leads')?.textContent === '3');
  });

  await t.test('clearing everything: a change in between is refused and deletes nothing, then all goes', async () => {
    await openSettings(page);
    // Another company arrives between the preview the operator saw and the clearing.
    await page.route('**/api/mondrel/clear', async (route) => {
      await addLead(app, '途中で追加された会社', '03-7777-0000');
      await route.continue();
    });
    s.expectFailure('/api/mondrel/clear', 409);
    await watchElements(page, ['mondrel-clear-state', 'mondrel-clear-all']);
    s.answerDialog(true);
    s.answerDialog(true, '全件削除');
    await page.click('#mondrel-clear-all');
    await expectToast(page, /^削除できませんでした：/);
    assert.match(await page.textContent('#mondrel-clear-state'), /^削除していません：/);
    assert.ok((await seenValues(page, 'mondrel-clear-state')).includes('安全バックアップを作成し、削除しています…'));
    assert.deepEqual(await seenValues(page, 'mondrel-clear-all'), ['enabled', 'disabled', 'enabled']);
    assert.equal((await app.api('/api/mondrel/clear-preview')).body.total, 4);
    await page.unroute('**/api/mondrel/clear');

    s.answerDialog(true);
    s.answerDialog(true, '全件削除');
    const done = s.answerDialog(true);
    // The reloaded page looks for the company it was on, which is gone now.
    s.expectFailure('/api/lead/', 404);
    await page.click('#mondrel-clear-all');
    assert.equal(await done, '4社を削除しました。残り0社。\n削除前のデータは「バックアップから復元」で戻せます。');
    await page.waitForLoadState('load');
    await page.waitForFunction(() => document.getElementById('stat-leads')?.textContent === '0');
    await openSettings(page);
    await page.click('#mondrel-clear-all');
    await page.waitForSelector('#mondrel-clear-state >> text=登録企業は0件です。');
  });

  await t.test('the help dialog checks the phone link and writes a report without personal data', async () => {
    await page.click('#app-menu-toggle');
    await page.click('#troubleshoot-open');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'troubleshoot-close');
    const answers = await page.$$eval('#troubleshoot-modal summary', (s) => s.map((x) => x.textContent));
    assert.deepEqual(answers, ['アプリが起動しない／古い画面のまま', 'スマホに以前の企業や電話番号が表示される',
      'CSVの列が認識されない／電話番号の0が消える', 'バックアップと復元', 'Windows SmartScreenが表示される']);

    await page.click('#connection-self-check');
    await page.waitForSelector('#connection-self-result >> text=スマホ連携はOFFです。テレアポの「スマホ連携」から注意事項を確認してください。');
    // The other states need a phone on a LAN; the first rule that holds names them.
    const off = { enabled: false, pending: false, paired: false, code_active: false, qr_active: false, connection_mode: 'lan_easy' };
    const on = { ...off, enabled: true };
    const cases = [
      [{ ...off, pending: true, paired: true }, 'スマホ連携はOFFです。テレアポの「スマホ連携」から注意事項を確認してください。'],
      [{ ...on, pending: true, paired: true }, 'スマホから接続要求が届いています。PC側で相手を確認し、承認してください。'],
      [{ ...on, paired: true }, '接続承認済みです。ただし標準LAN通信は暗号化されていません。架空データだけで検証してください。'],
      [{ ...on, paired: true, connection_mode: 'lan_secure' }, '接続承認済みです。PCとスマホに同じ企業・電話番号が表示されることを確認してください。'],
      [on, '接続要求待ちです。QRや4桁コードが期限切れの場合、新しく発行してください。'],
      [{ ...on, qr_active: true }, '接続要求待ちです。スマホ側でQRまたは4桁コードを入力し、PCで承認してください。'],
      [{ ...on, code_active: true }, '接続要求待ちです。スマホ側でQRまたは4桁コードを入力し、PCで承認してください。'],
    ];
    const texts = await page.evaluate(async (states) => {
      const { phoneStateText } = await import('/panels/support.js');
      return states.map(phoneStateText);
    }, cases.map(([state]) => state));
    assert.deepEqual(texts, cases.map(([, text]) => text));

    assert.ok(await page.isDisabled('#support-copy'));
    await page.click('#support-diagnose');
    await page.waitForFunction(() => document.getElementById('support-report').value !== '');
    const lines = (await page.inputValue('#support-report')).split('\n');
    assert.equal(lines.length, 7);
    assert.equal(lines[0], 'Velmora Kestova Free 動作診断（連絡先・営業データは含まれません）');
    assert.match(lines[1], /^アプリ版: \S+/);
    assert.match(lines[2], /^OS: \S+/);
    assert.equal(lines[3], 'SQLite: 接続正常');
    assert.match(lines[4], /^バックアップ数: [1-9]\d*$/);
    assert.match(lines[5], /^取得日時: \d{4}-\d{2}-\d{2}T/);
    assert.equal(lines[6], '現象・操作手順: （ここにご記入ください）');
    await screenshot(page, 'help-dialog-1366x768');

    await page.click('#support-copy');
    await expectToast(page, '診断結果をコピーしました');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), lines.join('\n'));

    await page.click('#troubleshoot-modal', { position: { x: 5, y: 5 } });
    assert.equal(await page.isVisible('#troubleshoot-modal'), false);
    // The opener sits in the closed menu: the menu button leads back to it.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'app-menu-toggle');
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
