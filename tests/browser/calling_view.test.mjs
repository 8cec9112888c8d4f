// An operator's session in the calling view, end to end against the real
// program: copy the number, record results with save-and-next, schedule a
// callback and an appointment, meet the browser's and the server's refusals,
// meet a lead blocked through another lead's number, reload (which resumes on
// the same lead), and quit.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  WIDE, expectToast, leadSQL, loadMainPage, screenshot, seededHome,
  startWithPage,
} from './harness.mjs';

const LEADS = [
  { name: '株式会社テスト商事', phone: '03-1234-5678', industry: '卸売業', address: '東京都千代田区丸の内1-1-1', city: '千代田区', contact_name: '山田', memo: '総務部の山田様が窓口' },
  { name: '有限会社みどり工務店', phone: '06-2222-3333', industry: '建設業', address: '大阪府大阪市北区梅田2-2-2' },
  { name: '青空システム株式会社', phone: '052-333-4444', industry: '情報通信業' },
  { name: '架電禁止株式会社', phone: '045-111-2222', do_not_call: 1, status: '架電禁止' },
  { name: '同番号の別会社', phone: '(045) 111 2222', industry: '小売業' },
  { name: '北の果て物産', phone: '011-555-6666' },
];

const leadName = (page) => page.textContent('#lead-name');

async function waitForLead(page, name) {
  await page.waitForSelector(`#lead-name >> text="${name}"`);
}

async function saveAndExpect(page, button, message = '架電履歴を保存しました') {
  await page.click(button);
  await expectToast(page, message);
}

test('calling view', async (t) => {
  const home = await seededHome(LEADS.map(leadSQL).join(''));
  const { app, session: s } = await startWithPage(t, home);
  const { page } = s;
  assert.equal(await page.textContent('#stat-leads'), '6');
  assert.equal(await page.textContent('#stat-calls'), '0');

  await t.test('the first lead of the queue is shown with its details', async () => {
    await page.click('#main-nav [data-view="call"]');
    await waitForLead(page, '株式会社テスト商事');
    assert.equal(await page.textContent('#queue-position'), '1 / 6件');
    assert.ok(await page.isDisabled('#prev-btn'));
    assert.equal(await page.textContent('#lead-phone'), '03-1234-5678');
    assert.equal(await page.inputValue('#contact-name'), '山田');
    assert.equal(await page.textContent('#lead-memo'), '総務部の山田様が窓口');
    assert.equal(await page.textContent('#call-history'), '履歴はありません。');
    assert.deepEqual(await page.$$eval('#result-buttons .result-btn', (b) => b.map((x) => x.textContent)),
      ['不通', '留守電', '受付NG', '担当者不在', '再架電', '見込みあり', 'アポ取得', '対象外', '架電禁止']);
    assert.equal(await page.getAttribute('.address-row a', 'href'),
      'https://www.google.com/maps/search/?api=1&query=' + encodeURIComponent('東京都千代田区丸の内1-1-1'));
    assert.equal(await page.isVisible('#unsaved-indicator'), false);
    await screenshot(page, 'calling-1366x768');
  });

  await t.test('the number is copied after the server checked it', async () => {
    assert.equal(await page.textContent('#dial-placeholder'), '📋 電話番号をコピー');
    const mark = s.apiRequests.length;
    await page.click('#dial-placeholder');
    await expectToast(page, '電話番号をコピーしました。番号を確認して、普段お使いの電話で架電してください。');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '0312345678');
    assert.deepEqual(s.requestsSince(mark, '/api/dial-prepare').map((r) => r.path), ['/api/dial-prepare?id=1']);
  });

  await t.test('不通 with save-and-next moves on and counts the call', async () => {
    await page.click('[data-result="不通"]');
    assert.ok(await page.isVisible('#unsaved-indicator'));
    assert.equal(await page.getAttribute('[data-result="不通"]', 'aria-pressed'), 'true');
    await saveAndExpect(page, '#save-btn');
    await waitForLead(page, '有限会社みどり工務店');
    assert.equal(await page.textContent('#queue-position'), '2 / 6件');
    await page.waitForFunction(() => document.getElementById('stat-calls').textContent === '1');
  });

  await t.test('再架電 needs a date before anything is sent, then schedules the callback', async () => {
    await page.click('[data-result="再架電"]');
    const mark = s.apiRequests.length;
    await page.click('#save-btn');
    await expectToast(page, '次回再架電日時を指定してください');
    assert.deepEqual(s.requestsSince(mark, '/api/call'), []);

    await page.fill('#callback-at', '2030-05-01T10:30');
    await page.fill('#call-memo', '来月の予算確定後に再度');
    await saveAndExpect(page, '#save-btn');
    await waitForLead(page, '青空システム株式会社');
    const [post] = s.requestsSince(mark, '/api/call');
    const body = JSON.parse(post.body);
    assert.equal(body.callback_action, 'reschedule'); // a date typed while "keep" was chosen
    assert.equal(body.callback_at, '2030-05-01T10:30');
    assert.equal(body.expected_callback_at, '');
    assert.equal(body.appointment_at, null);
  });

  await t.test('アポ取得 without a date shows the server message; a retry keeps the request id', async () => {
    s.expectFailure('/api/call', 400);
    const mark = s.apiRequests.length;
    await page.click('[data-result="アポ取得"]');
    await page.click('#stay-btn');
    await expectToast(page, '保存できませんでした：アポ日時を指定してください');
    assert.equal(await leadName(page), '青空システム株式会社');

    await page.fill('#appointment-at', '2030-05-10T14:00');
    await saveAndExpect(page, '#stay-btn');
    await page.waitForSelector('#call-history li >> text=アポ取得');
    assert.equal(await leadName(page), '青空システム株式会社');
    assert.equal(await page.inputValue('#appointment-at'), '');
    const posts = s.requestsSince(mark, '/api/call').map((r) => JSON.parse(r.body));
    assert.equal(posts.length, 2);
    assert.equal(posts[0].idempotency_key, posts[1].idempotency_key);
    await page.waitForFunction(() => document.getElementById('stat-appointments').textContent === '1');
    assert.equal(await page.textContent('#stat-calls'), '3');
  });

  await t.test('every write-up carried its own key', () => {
    const keys = s.apiRequests.filter((r) => r.path === '/api/call').map((r) => JSON.parse(r.body).idempotency_key);
    assert.equal(new Set(keys).size, 3);
    for (const key of keys) assert.match(key, /^[0-9a-f-]{32,36}$/);
  });

  await t.test('a lead blocked through another lead\'s number can only be marked do-not-call', async () => {
    await page.click('#lead-name'); // focus outside the inputs, so the keys move
    await page.keyboard.press('Control+ArrowRight');
    await waitForLead(page, '架電禁止株式会社');
    assert.equal(await page.textContent('#blocked-warning'), '架電禁止：発信しないでください。');
    await page.keyboard.press('Control+ArrowRight');
    await waitForLead(page, '同番号の別会社');
    assert.equal(await page.textContent('#blocked-warning'), '同じ電話番号が別企業の架電禁止リストに登録されています。発信しないでください。');
    assert.equal(await page.textContent('#dial-placeholder'), '⛔ 架電禁止');
    assert.ok(await page.isDisabled('#dial-placeholder'));
    const enabled = await page.$$eval('#result-buttons .result-btn', (b) => b.filter((x) => !x.disabled).map((x) => x.textContent));
    assert.deepEqual(enabled, ['架電禁止']);

    // Ctrl+Right does nothing while the memo has the focus.
    await page.focus('#call-memo');
    await page.keyboard.press('Control+ArrowRight');
    await page.waitForTimeout(300);
    assert.equal(await leadName(page), '同番号の別会社');

    await page.click('[data-result="架電禁止"]');
    s.answerDialog(true); // 架電禁止 is saved only after a question
    await saveAndExpect(page, '#stay-btn');
    await page.waitForSelector('#call-history li >> text=架電禁止');
  });

  await t.test('leaving a lead with unsaved input asks first', async () => {
    const leaveWarning = () => page.evaluate(() => {
      const e = new Event('beforeunload', { cancelable: true });
      window.dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(await leaveWarning(), false);
    await page.fill('#call-memo', 'まだ保存していないメモ');
    assert.equal(await leaveWarning(), true);
    let question = s.answerDialog(false);
    await page.click('#prev-btn');
    assert.equal(await question, '未保存の架電入力または企業連絡先の変更があります。\n保存せず移動すると今回の入力は失われます。続けますか？');
    assert.equal(await leadName(page), '同番号の別会社');

    question = s.answerDialog(false);
    await page.click('#main-nav [data-view="home"]');
    await question;
    assert.ok(await page.isVisible('#view-call'));

    question = s.answerDialog(false);
    await page.selectOption('#queue-filter', '未架電');
    await question;
    assert.equal(await page.inputValue('#queue-filter'), '');
    assert.equal(await leadName(page), '同番号の別会社');

    question = s.answerDialog(true);
    await page.click('#prev-btn');
    await question;
    await waitForLead(page, '架電禁止株式会社');
  });

  await t.test('after a reload the view resumes on the same lead with the saved history', async () => {
    await loadMainPage(s, app);
    assert.equal(await page.textContent('#stat-calls'), '4');
    assert.equal(await page.textContent('#stat-appointments'), '1');
    await page.click('.hero [data-home-view="call"]');
    await waitForLead(page, '架電禁止株式会社');
    assert.equal(await page.textContent('#queue-position'), '4 / 6件');
    for (const name of ['青空システム株式会社', '有限会社みどり工務店', '株式会社テスト商事']) {
      await page.click('#prev-btn');
      await waitForLead(page, name);
    }
    assert.match(await page.textContent('#call-history li'), /^不通/);
    assert.equal(await page.textContent('#lead-phone'), '03-1234-5678');
    await page.click('#skip-btn');
    await waitForLead(page, '有限会社みどり工務店');
    assert.equal(await page.textContent('#current-callback'), '現在：2030-05-01 10:30');
    assert.match(await page.textContent('#call-history li'), /再架電[\s\S]*来月の予算確定後に再度/);
    await page.setViewportSize(WIDE);
    await screenshot(page, 'calling-1920x1080');
  });

  await t.test('quitting from the page ends the program and shows the exit card', async () => {
    const question = s.answerDialog(true);
    await page.click('#app-quit-btn');
    assert.equal(await question, 'Velmora Kestova Freeを終了しますか？');
    await page.waitForSelector('.exit-card h1 >> text=Velmora Kestova Freeを終了しました');
    assert.equal(await page.title(), 'Velmora Kestova Free｜終了しました');
    assert.ok(await page.isVisible('#close-exit-tab'));
    assert.equal(await app.waitExit(10000), 0);
    assert.equal(existsSync(join(home.dataDir, 'current_ui.json')), false);
  });

  await t.test('the database holds what the operator saved', () => {
    const rows = home.sql("SELECT lead_id, result, callback_at, appointment_at FROM calls ORDER BY rowid;").trim().split('\n');
    assert.deepEqual(rows, ['1|不通||', '2|再架電|2030-05-01T10:30|', '3|アポ取得||2030-05-10T14:00', '5|架電禁止||']);
    assert.equal(home.sql('SELECT do_not_call, status FROM leads WHERE id=5;').trim(), '1|架電禁止');
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
