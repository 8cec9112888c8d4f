// Tabs of the page keep each other current: a result saved in the callback tab
// shows at once in the main tab's lead card, statistics and schedule list,
// without a reload and long before the statistics timer would run.
import test from 'node:test';
import assert from 'node:assert/strict';
import { leadSQL, openPage, seededHome, startWithPage } from './harness.mjs';

// Well under the 25 s of the statistics timer: only the other tab's message can be in time.
const SOON = { timeout: 5000 };

test('other tabs', async (t) => {
  const home = await seededHome(
    leadSQL({ name: '折り返し商事', phone: '03-2222-0001', status: '再架電', callback_at: '2020-01-06T09:00' })
    + leadSQL({ name: '次の会社', phone: '03-2222-0002' }),
  );
  const { app, browser, session: main } = await startWithPage(t, home);
  const page = main.page;
  const tab = await openPage(browser, app, { sameBrowserAs: main });
  t.after(() => tab.close());

  await page.click('#main-nav [data-view="call"]');
  await page.waitForSelector('#lead-name >> text="折り返し商事"');
  assert.equal(await page.textContent('#call-history'), '履歴はありません。');
  await tab.page.goto(app.url + '/index.html?callback_lead=1');
  await tab.page.waitForSelector('#lead-name >> text="折り返し商事"');

  await t.test('a save in the callback tab refreshes the main tab\'s lead card and statistics', async () => {
    await tab.page.click('[data-result="留守電"]');
    await tab.page.fill('#call-memo', '別タブで記録');
    await tab.page.click('#save-btn');
    await page.waitForSelector('#call-history li >> text=別タブで記録', SOON);
    await page.waitForFunction(() => document.getElementById('stat-calls').textContent === '1', null, SOON);
    await page.waitForFunction(() => document.getElementById('queue-today').textContent === '今日の架電 1件', null, SOON);
  });

  await t.test('a completed callback leaves the main tab\'s schedule list at once', async () => {
    await page.click('#main-nav [data-view="schedule"]');
    await page.waitForSelector('#schedule-rows >> text=折り返し商事');
    assert.equal(await page.textContent('#stat-due'), '1');
    await tab.page.waitForSelector('#call-history li >> text=留守電');
    await tab.page.click('[data-result="不通"]');
    await tab.page.selectOption('#callback-action', 'complete');
    await tab.page.click('#save-btn');
    await page.waitForSelector('#schedule-rows >> text=該当する予定はありません。', SOON);
    await page.waitForFunction(() => document.getElementById('stat-due').textContent === '0', null, SOON);
    await page.waitForFunction(() => document.getElementById('stat-calls').textContent === '2', null, SOON);
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(main.problems, []);
    assert.deepEqual(tab.problems, []);
  });
});
