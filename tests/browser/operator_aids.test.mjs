// What an operator expects of the calling view beyond recording: results and
// saving from the keyboard (never while an input method composes), one-click
// dates with a question for a date in the past, a question before 架電禁止, and
// taking back a wrong save within a minute, with the server's refusals shown.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  expectToast, leadSQL, loadMainPage, openPage, seededHome, startWithPage,
} from './harness.mjs';

const NAMES = ['鍵盤商事', '次の会社', '三番目の会社', '四番目の会社', '禁止予定の会社', '最後の会社'];
const DO_NOT_CALL_QUESTION = '「架電禁止」で保存すると、この企業と同じ電話番号には今後発信できなくなります。この保存は取り消せません。保存しますか？';

const leadName = (page) => page.textContent('#lead-name');

async function waitForLead(page, name) {
  await page.waitForSelector(`#lead-name >> text="${name}"`);
}

const pressed = (page) => page.$$eval('#result-buttons .result-btn[aria-pressed="true"]', (b) => b.map((x) => x.dataset.result));

// A keydown that an input method is still composing, as the browser sends it.
function composingKey(page, init) {
  return page.evaluate((i) => {
    const target = document.activeElement || document.body;
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, isComposing: true, ...i }));
  }, init);
}

const callsOf = (home, leadId) => home.sql(`.timeout 5000\nSELECT result FROM calls WHERE lead_id=${leadId} ORDER BY rowid;`).trim();

test('operator aids', async (t) => {
  const home = await seededHome(NAMES.map((name, i) => leadSQL({ name, phone: '03-5555-' + String(1000 + i) })).join(''));
  const { app, browser, session: s } = await startWithPage(t, home);
  const { page } = s;
  await page.click('#main-nav [data-view="call"]');
  await waitForLead(page, NAMES[0]);

  await t.test('digits pick results outside text fields, Alt+digit anywhere, Ctrl+Enter saves from the memo', async () => {
    assert.match(await page.textContent('#key-legend'), /^1〜9 結果・入力中は Alt\+1〜9・Ctrl\+Enter 保存して次へ$/);
    await page.click('#lead-name');
    await page.keyboard.press('3');
    assert.deepEqual(await pressed(page), ['受付NG']);

    await page.focus('#call-memo');
    await page.keyboard.press('4');
    assert.equal(await page.inputValue('#call-memo'), '4');
    assert.deepEqual(await pressed(page), ['受付NG']);
    await page.keyboard.press('Alt+5');
    assert.deepEqual(await pressed(page), ['再架電']);
    assert.equal(await page.inputValue('#call-memo'), '4');

    // Nothing fires while an input method composes.
    const mark = s.apiRequests.length;
    await composingKey(page, { key: '1', code: 'Digit1', altKey: true });
    await composingKey(page, { key: 'Enter', code: 'Enter', ctrlKey: true });
    assert.deepEqual(await pressed(page), ['再架電']);

    await page.keyboard.press('Alt+1');
    assert.deepEqual(await pressed(page), ['不通']);
    await page.keyboard.press('Control+Enter');
    await waitForLead(page, NAMES[1]);
    const posts = s.requestsSince(mark, '/api/call').map((r) => JSON.parse(r.body));
    assert.equal(posts.length, 1);
    assert.equal(posts[0].result, '不通');
    assert.equal(posts[0].memo, '4');

    // The keypad too, and Ctrl+Enter with the focus outside any field.
    await page.click('#lead-name');
    await page.keyboard.press('Numpad8');
    assert.deepEqual(await pressed(page), ['対象外']);
    await page.keyboard.press('Control+Enter');
    await waitForLead(page, NAMES[2]);
    assert.equal(callsOf(home, 2), '対象外');
  });

  await t.test('a wrong save is taken back from its notice, and the view returns to the company', async () => {
    await page.click('[data-result="見込みあり"]');
    await page.fill('#call-memo', '間違えて保存');
    await page.click('#save-btn');
    await waitForLead(page, NAMES[3]);
    assert.equal(await page.textContent('#save-notice-text'), `保存済み：${NAMES[2]}（見込みあり）`);
    assert.equal(await page.textContent('#save-notice-action'), '取り消す');
    await page.waitForFunction(() => document.getElementById('stat-calls').textContent === '3');
    await page.waitForFunction(() => document.getElementById('queue-today').textContent === '今日の架電 3件');

    await page.click('#save-notice-action');
    await expectToast(page, `保存を取り消しました：${NAMES[2]}（見込みあり）`);
    await waitForLead(page, NAMES[2]);
    assert.equal(await page.textContent('#call-history'), '履歴はありません。');
    assert.equal(await page.isVisible('#save-notice'), false);
    await page.waitForFunction(() => document.getElementById('stat-calls').textContent === '2');
    await page.waitForFunction(() => document.getElementById('queue-today').textContent === '今日の架電 2件');
    assert.equal(callsOf(home, 3), '');
    assert.equal(home.sql('.timeout 5000\nSELECT status, memo FROM leads WHERE id=3;').trim(), '未架電|');
    assert.equal(home.sql(".timeout 5000\nSELECT group_concat(field_name) FROM (SELECT field_name FROM lead_field_changes WHERE lead_id=3 AND origin='架電保存の取り消し' ORDER BY id);").trim(), 'status,memo');
  });

  await t.test('an undo the server refuses says why', async () => {
    await page.click('[data-result="留守電"]');
    await page.click('#stay-btn');
    await page.waitForSelector('#call-history li >> text=留守電');
    // Another window records a later call of the same company.
    assert.equal((await app.api('/api/call', { method: 'POST', body: { lead_id: '3', result: '不通', idempotency_key: 'later-elsewhere' } })).status, 200);
    s.expectFailure('/api/call/undo', 409);
    await page.click('#save-notice-action');
    await expectToast(page, '取り消せませんでした：この企業にはその後の架電履歴があるため、取り消せません');
    assert.equal(callsOf(home, 3), '留守電\n不通');
    await page.click('#skip-btn');
    await waitForLead(page, NAMES[3]);
  });

  await t.test('架電禁止 is saved only after a question, and offers no undo', async () => {
    await page.click('#skip-btn');
    await waitForLead(page, NAMES[4]);
    await page.click('[data-result="架電禁止"]');
    const mark = s.apiRequests.length;
    let question = s.answerDialog(false);
    await page.click('#stay-btn');
    assert.equal(await question, DO_NOT_CALL_QUESTION);
    assert.deepEqual(s.requestsSince(mark, '/api/call'), []);
    question = s.answerDialog(true);
    await page.click('#stay-btn');
    await question;
    await page.waitForSelector('#call-history li >> text=架電禁止');
    assert.equal(await page.textContent('#save-notice-text'), `保存済み：${NAMES[4]}（架電禁止）　※架電禁止は取り消せません`);
    assert.equal(await page.isVisible('#save-notice-action'), false);

    // On a blocked company only the ninth key does anything.
    await page.click('#lead-name');
    await page.keyboard.press('1');
    assert.deepEqual(await pressed(page), []);
    await page.keyboard.press('9');
    assert.deepEqual(await pressed(page), ['架電禁止']);
  });

  await t.test('date presets fill the fields, and a date in the past asks first', async () => {
    // A page of its own on a clock that starts on Wednesday 2030-04-03 15:20 in Tokyo.
    const c = await openPage(browser, app);
    await c.page.clock.install({ time: new Date('2030-04-03T15:20:00+09:00') });
    await loadMainPage(c, app);
    await c.page.click('#main-nav [data-view="call"]');
    await waitForLead(c.page, NAMES[4]); // where the other tab stands
    await c.page.click('#skip-btn');
    await waitForLead(c.page, NAMES[5]);
    const preset = async (target, name) => {
      await c.page.click(`.preset-btn[data-target="${target}"][data-preset="${name}"]`);
      return c.page.inputValue('#' + target);
    };
    assert.equal(await preset('callback-at', '1時間後'), '2030-04-03T16:20');
    assert.ok(await c.page.isVisible('#unsaved-indicator'));
    assert.equal(await preset('callback-at', '明日10時'), '2030-04-04T10:00');
    assert.equal(await preset('callback-at', '明後日10時'), '2030-04-05T10:00');
    assert.equal(await preset('callback-at', '来週月曜10時'), '2030-04-08T10:00');
    assert.equal(await preset('appointment-at', '明日10時'), '2030-04-04T10:00');
    await c.page.clock.setSystemTime(new Date('2030-04-07T09:00:00+09:00')); // a Sunday
    assert.equal(await preset('appointment-at', '来週月曜10時'), '2030-04-08T10:00');
    await c.page.clock.setSystemTime(new Date('2030-04-08T09:00:00+09:00')); // a Monday
    assert.equal(await preset('appointment-at', '来週月曜10時'), '2030-04-15T10:00');

    await c.page.fill('#appointment-at', '');
    await c.page.fill('#callback-at', '2030-04-01T10:00');
    await c.page.click('[data-result="再架電"]');
    const mark = c.apiRequests.length;
    let question = c.answerDialog(false);
    await c.page.click('#stay-btn');
    assert.equal(await question, '次回再架電日時（2030-04-01 10:00）が過去の日時です。このまま保存しますか？');
    assert.deepEqual(c.requestsSince(mark, '/api/call'), []);
    question = c.answerDialog(true);
    await c.page.click('#stay-btn');
    await question;
    await c.page.waitForSelector('#call-history li >> text=再架電');
    assert.equal(home.sql('.timeout 5000\nSELECT callback_at FROM leads WHERE id=6;').trim(), '2030-04-01T10:00');

    // The undo is offered for a minute.
    assert.ok(await c.page.isVisible('#save-notice-action'));
    // The page's clock runs on while the test reads it: a slow moment may already show a second less.
    assert.match(await c.page.textContent('#save-notice-left'), /^残り(60|59)秒$/);
    await c.page.clock.fastForward('01:01');
    assert.equal(await c.page.isVisible('#save-notice'), false);
    assert.deepEqual(c.problems, []);
    await c.close();
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
