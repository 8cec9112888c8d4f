// A calling day's pass through the queue, as a new operator makes it: saves
// that take companies out of the filter (or only move them down in smart order)
// never make the view jump over a company not yet shown, a reload in smart
// order goes on from the stored place, the save of the last company of a search
// is confirmed, and the queue bar counts what is left.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  expectToast, leadSQL, loadMainPage, screenshot, seededHome, startWithPage,
} from './harness.mjs';

const UNCALLED = 82;
const names = Array.from({ length: UNCALLED }, (_, i) => '未架電先' + String(i + 1).padStart(2, '0'));
// Three earlier callbacks, now due: first in smart order, outside the 未架電 filter.
const DUE = ['期限の会社A', '期限の会社B', '期限の会社C'];

const leadName = (page) => page.textContent('#lead-name');

async function waitForLead(page, name) {
  await page.waitForSelector(`#lead-name >> text="${name}"`);
}

async function waitForOtherLead(page, previous) {
  await page.waitForFunction((p) => {
    const name = document.getElementById('lead-name')?.textContent;
    return name && name !== p && !document.getElementById('save-btn').disabled;
  }, previous);
  return leadName(page);
}

// The server's copy of the place is written 350 ms after a move.
async function waitForStoredLead(app, leadId) {
  const deadline = Date.now() + 5000;
  while ((await app.api('/api/work-state')).body.leadId !== leadId) {
    if (Date.now() > deadline) throw new Error('the work state never named lead ' + leadId);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Resets the calls of the last test (the program is running: wait for its lock).
function resetCalls(home) {
  home.sql(".timeout 5000\nDELETE FROM calls; UPDATE leads SET status='未架電' WHERE name LIKE '未架電先%';");
}

// Saves `result` with 保存して次へ and answers the name shown next ('' at the end).
async function saveAndNext(page, result) {
  const before = await leadName(page);
  await page.click(`[data-result="${result}"]`);
  await page.click('#save-btn');
  const outcome = await Promise.race([
    waitForOtherLead(page, before),
    page.waitForFunction(() => document.getElementById('toast').textContent === '対象リストの末尾です')
      .then(() => ''),
  ]);
  return outcome;
}

test('a pass through the queue', async (t) => {
  const home = await seededHome(
    names.map((name, i) => leadSQL({ name, phone: '03-0000-' + String(1000 + i) })).join('')
    + DUE.map((name, i) => leadSQL({ name, phone: '06-0000-' + String(1000 + i), status: '再架電', callback_at: '2020-01-0' + (i + 1) + 'T09:00' })).join(''),
  );
  const { app, session: s } = await startWithPage(t, home);
  const { page } = s;

  await t.test('forty saves over 未架電 and on to the end visit every uncalled company once', async () => {
    await page.click('#main-nav [data-view="call"]');
    await waitForLead(page, names[0]);
    await page.selectOption('#queue-filter', '未架電');
    await page.waitForFunction((n) => document.getElementById('queue-position').textContent === '1 / ' + n + '件', UNCALLED);
    await page.waitForFunction((n) => document.getElementById('queue-remaining').textContent === '未架電の残り ' + n + '社', UNCALLED);

    const seen = [names[0]];
    for (let i = 1; i <= 40; i++) {
      // Some results are follow-ups, the rest not: all of them leave the 未架電 filter.
      seen.push(await saveAndNext(page, i % 3 ? '留守電' : '見込みあり'));
    }
    assert.deepEqual(seen, names.slice(0, 41));
    assert.equal(await page.textContent('#queue-position'), '1 / 42件');
    await page.waitForFunction(() => document.getElementById('queue-remaining').textContent === '未架電の残り 42社');
    await page.waitForFunction(() => document.getElementById('queue-today').textContent === '今日の架電 40件');
    await screenshot(page, 'calling-after-40-saves-1366x768');

    let next;
    while ((next = await saveAndNext(page, '不通'))) seen.push(next);
    assert.deepEqual(seen, names);
    assert.equal(await leadName(page), names[UNCALLED - 1]);
    // The last save is confirmed beside the end-of-list message.
    assert.equal(await page.textContent('#save-notice-text'), `保存済み：${names[UNCALLED - 1]}（不通）`);
    assert.ok(await page.isVisible('#save-notice-action'));
    await page.waitForFunction(() => document.getElementById('queue-remaining').textContent === '未架電の残り 0社');
    assert.equal(home.sql('.timeout 5000\nSELECT count(*), count(DISTINCT lead_id) FROM calls;').trim(), `${UNCALLED}|${UNCALLED}`);
  });

  await t.test('in smart order the leads just called sink, and the pass still reaches every lead once', async () => {
    resetCalls(home);
    await loadMainPage(s, app);
    await page.click('#main-nav [data-view="call"]');
    await page.selectOption('#queue-filter', '');
    await page.waitForFunction((n) => document.getElementById('queue-position').textContent === '1 / ' + n + '件', UNCALLED + DUE.length);
    await page.selectOption('#queue-order', 'smart');
    await waitForLead(page, DUE[0]);
    const seen = [DUE[0]];
    for (let i = 1; i < UNCALLED + DUE.length; i++) {
      // 見込みあり keeps 20 points, 不通 none: some stay high, some sink.
      seen.push(await saveAndNext(page, i % 4 ? '不通' : '見込みあり'));
    }
    assert.deepEqual(seen, [...DUE, ...names]);
  });

  await t.test('a reload in smart order after saves goes on from the stored place', async () => {
    resetCalls(home);
    await loadMainPage(s, app);
    await page.click('#main-nav [data-view="call"]');
    await page.selectOption('#queue-filter', '未架電');
    await page.waitForFunction(() => document.getElementById('queue-position').textContent === '1 / 82件');
    await saveAndNext(page, '不通');
    await saveAndNext(page, '留守電');
    await waitForLead(page, names[2]);
    await waitForStoredLead(app, '3');

    await loadMainPage(s, app);
    await page.click('#main-nav [data-view="call"]');
    await waitForLead(page, names[2]);
    await expectToast(page, '優先順位のスコアが変わったため、架電リストを読み直しました。保存した企業から続けます');
    assert.equal(await page.textContent('#queue-position'), '1 / 80件');
    assert.ok(await page.isEnabled('#skip-btn'));
    await page.click('#skip-btn');
    await waitForLead(page, names[3]);
    assert.equal(await saveAndNext(page, '不通'), names[4]);
  });

  await t.test('a stored lead that left the list is shown alone, and 次へ goes on from its place', async () => {
    await waitForLead(page, names[4]);
    await waitForStoredLead(app, '5');
    // Called in another window meanwhile: no longer 未架電.
    assert.equal((await app.api('/api/call', { method: 'POST', body: { lead_id: '5', result: '不通', idempotency_key: 'elsewhere-5-key' } })).status, 200);
    await loadMainPage(s, app);
    await page.click('#main-nav [data-view="call"]');
    await waitForLead(page, names[4]);
    await expectToast(page, /^優先順位のスコアが変わったため、架電リストを読み直しました。この企業は現在の条件から外れたため単独で表示しています/);
    assert.ok(await page.isEnabled('#skip-btn'));
    await page.click('#skip-btn');
    await waitForLead(page, names[5]);
  });

  await t.test('the save of the last result of a search is confirmed', async () => {
    await page.click('#main-nav [data-view="search"]');
    await page.fill('#list-search', '期限の会社');
    await page.click('#list-search-btn');
    await page.waitForFunction(() => document.getElementById('list-result-summary').textContent.startsWith('検索結果：3'));
    await page.click('#list-rows tr:last-child button');
    await waitForLead(page, DUE[2]);
    assert.ok(await page.isVisible('#search-sequence-bar'));
    await page.click('[data-result="対象外"]');
    await page.click('#save-btn');
    await expectToast(page, '対象リストの末尾です');
    assert.equal(await page.textContent('#save-notice-text'), `保存済み：${DUE[2]}（対象外）`);
    await page.waitForSelector('#call-history li >> text=対象外');
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
