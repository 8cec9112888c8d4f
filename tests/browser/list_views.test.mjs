// The search, schedule and metrics views against the real program: paging and
// filtering the lead list, a filter value that disappeared, smart order with
// its reasons, opening a result in the calling view; moving, completing and
// cancelling schedules with the overdue mark on a fixed browser clock; the
// dashboard before and after the valid-call definition, and two windows
// saving it at once.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  LAPTOP, WIDE, expectToast, leadSQL, loadMainPage, openPage, screenshot, seededHome,
  startWithPage,
} from './harness.mjs';

const FILLERS = Array.from({ length: 35 }, (_, i) => ({
  name: '検索先' + String(i + 1).padStart(2, '0'),
  phone: '03-0000-' + String(1000 + i),
  industry: i % 2 ? '製造業' : '建設業',
  list_source: i < 10 ? 'リストA' : '',
}));
const SPECIAL = [
  { name: '消える業種の会社', phone: '06-1000-0001', industry: '廃止業種' },
  { name: '期限到来の会社', phone: '06-1000-0002', status: '再架電', callback_at: '2020-01-06T09:00' },
  { name: '来月の会社', phone: '06-1000-0003', status: '再架電', callback_at: '2030-05-01T10:00' },
  { name: '少し前の会社', phone: '06-1000-0004', status: '再架電', callback_at: '2030-05-01T09:59' },
  { name: 'アポの会社', phone: '06-1000-0005', status: 'アポ取得', appointment_at: '2030-06-01T14:00' },
];
const idOf = (name) => String(FILLERS.length + SPECIAL.findIndex((l) => l.name === name) + 1);

const rowNames = (page, body) => page.$$eval(`${body} .col-name`, (c) => c.map((x) => x.textContent));

async function waitText(page, selector, text) {
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent === want, [selector, text])
    .catch(async () => {
      throw new Error(`${selector} shows "${await page.textContent(selector)}", not "${text}"`);
    });
}

test('search, schedule and metrics views', async (t) => {
  const home = await seededHome([...FILLERS, ...SPECIAL].map(leadSQL).join(''));
  const { app, browser, session: s } = await startWithPage(t, home);
  const { page } = s;

  await t.test('the search view pages through all leads, 30 at a time', async () => {
    await page.click('#main-nav [data-view="search"]');
    await waitText(page, '#list-result-summary', '検索結果：40件（通常順）');
    assert.equal(await page.textContent('#list-page'), '1〜30件目 / 全40件');
    assert.equal(await page.locator('#list-rows tr').count(), 30);
    assert.ok(await page.isDisabled('#list-prev'));
    assert.deepEqual(await page.$$eval('#list-source option', (o) => o.map((x) => x.textContent)), ['すべてのリスト', 'リストA（10件）']);
    assert.deepEqual(await page.$$eval('#list-industry option', (o) => o.map((x) => x.textContent)), ['すべての業種', '廃止業種', '建設業', '製造業']);
    await screenshot(page, 'search-1366x768');

    const mark = s.apiRequests.length;
    await page.click('#list-next');
    await waitText(page, '#list-page', '31〜40件目 / 全40件');
    assert.match(s.requestsSince(mark, '/api/leads')[0].path, /[?&]offset=30&limit=30$/);
    assert.ok(await page.isDisabled('#list-next'));
    await page.click('#list-prev');
    await waitText(page, '#list-page', '1〜30件目 / 全40件');
  });

  await t.test('filters: free text on Enter, list at once, status only on 検索', async () => {
    await page.fill('#list-search', '検索先0');
    await page.press('#list-search', 'Enter');
    await waitText(page, '#list-result-summary', '検索結果：9件（通常順）');
    await page.fill('#list-search', '');

    await page.selectOption('#list-source', 'リストA');
    await waitText(page, '#list-result-summary', '検索結果：10件（通常順）');

    const mark = s.apiRequests.length;
    await page.selectOption('#list-status', '再架電');
    await page.selectOption('#list-industry', '建設業');
    await page.waitForTimeout(200);
    assert.deepEqual(s.requestsSince(mark, '/api/leads'), [], 'status and industry wait for 検索');
    await page.selectOption('#list-source', '');
    await page.selectOption('#list-industry', '');
    await page.click('#list-search-btn');
    await waitText(page, '#list-result-summary', '検索結果：3件（通常順）');
    assert.deepEqual(await rowNames(page, '#list-rows'), ['期限到来の会社', '来月の会社', '少し前の会社']);
    assert.equal(await page.textContent('#list-rows tr:first-child td:nth-child(5)'), '2020-01-06 09:00');
    assert.equal(await page.$eval('#list-rows tr:first-child .chip', (c) => c.className), 'chip follow-up');
    await page.selectOption('#list-status', '');
  });

  await t.test('an industry that disappeared stays selected and matches nothing', async () => {
    await page.selectOption('#list-industry', '廃止業種');
    await page.click('#list-search-btn');
    await waitText(page, '#list-result-summary', '検索結果：1件（通常順）');
    home.sql("UPDATE leads SET industry='' WHERE name='消える業種の会社';");
    await page.click('#main-nav [data-view="home"]');
    await page.click('#main-nav [data-view="search"]');
    await waitText(page, '#list-result-summary', '検索結果：0件（通常順）');
    assert.equal(await page.inputValue('#list-industry'), '廃止業種');
    assert.equal(await page.$eval('#list-industry', (sel) => sel.selectedOptions[0].textContent), '廃止業種（現在のリストにはありません）');
    assert.equal(await page.textContent('#list-rows'), '対象がありません');
    assert.equal(await page.textContent('#list-page'), '0〜0件目 / 全0件');
    assert.ok(await page.isDisabled('#list-next'));
    await page.selectOption('#list-industry', '');
  });

  await t.test('smart order sends the calling view\'s rules and shows the reasons', async () => {
    await page.selectOption('#list-order', 'smart');
    const mark = s.apiRequests.length;
    await page.click('#list-search-btn');
    await waitText(page, '#list-result-summary', '検索結果：40件（スマート優先）');
    const params = new URL(app.url + s.requestsSince(mark, '/api/leads')[0].path).searchParams;
    assert.equal(params.get('order'), 'smart');
    assert.equal(params.get('smart_factors'), 'due,new,warm');
    assert.deepEqual(JSON.parse(params.get('smart_rules')), [{ key: 'due', weight: 100 }, { key: 'new', weight: 40 }, { key: 'warm', weight: 20 }]);
    assert.equal((await rowNames(page, '#list-rows'))[0], '期限到来の会社');
    assert.equal(await page.textContent('#list-rows tr:first-child .row-note'), '優先理由：再架電期限到来（+100）・見込みあり・再架電（+20）');
    await page.setViewportSize(WIDE);
    await screenshot(page, 'search-1920x1080');
    await page.setViewportSize(LAPTOP);
  });

  await t.test('架電画面へ opens that result in the calling view', async () => {
    await page.fill('#list-search', '検索先12');
    await page.press('#list-search', 'Enter');
    await waitText(page, '#list-result-summary', '検索結果：1件（スマート優先）');
    await page.click('#list-rows button >> text=架電画面へ');
    await page.waitForSelector('#lead-name >> text=検索先12');
    assert.ok(await page.isVisible('#view-call'));
    assert.equal(await page.textContent('#lead-phone'), '03-0000-1011');
  });

  await t.test('the manual-entry button leads to the settings view', async () => {
    await page.click('#main-nav [data-view="search"]');
    await page.click('#search-manual-open');
    assert.ok(await page.isVisible('#view-settings'));
  });

  // A second tab on a fixed clock: 2030-05-01 10:00 in Tokyo.
  const c = await openPage(browser, app);
  await c.context.clock.setFixedTime(new Date('2030-05-01T10:00:00+09:00'));
  const cp = c.page;
  await loadMainPage(c, app);

  await t.test('the schedule view lists due callbacks; overdue means before this minute', async () => {
    await cp.click('#main-nav [data-view="schedule"]');
    await waitText(cp, '#schedule-summary', '該当1件／最大1件を表示');
    assert.deepEqual(await rowNames(cp, '#schedule-rows'), ['期限到来の会社']);
    assert.ok(await cp.isVisible('#schedule-callback-note'));

    await cp.selectOption('#schedule-mode', 'all');
    await waitText(cp, '#schedule-summary', '該当3件／最大3件を表示');
    assert.deepEqual(await rowNames(cp, '#schedule-rows'), ['期限到来の会社', '少し前の会社', '来月の会社']);
    assert.deepEqual(await cp.$$eval('#schedule-rows tr', (r) => r.map((x) => x.classList.contains('overdue'))), [true, true, false]);
    assert.deepEqual(await cp.$$eval('#schedule-rows time', (r) => r.map((x) => x.textContent)), ['2020-01-06 09:00', '2030-05-01 09:59', '2030-05-01 10:00']);
    assert.equal(await cp.inputValue('#schedule-rows tr:nth-child(3) input'), '2030-05-01T10:00');
    await screenshot(cp, 'schedule-1366x768');
  });

  await t.test('a callback is moved, and an empty date is refused in the browser', async () => {
    const row = (name) => cp.locator('#schedule-rows tr', { hasText: name });
    let mark = c.apiRequests.length;
    await row('少し前の会社').locator('input').fill('');
    await row('少し前の会社').locator('button >> text=日時変更').click();
    await expectToast(cp, '変更後の日時を入力してください');
    assert.deepEqual(c.requestsSince(mark, '/api/schedule/update'), []);

    mark = c.apiRequests.length;
    await row('来月の会社').locator('input').fill('2030-05-02T11:30');
    await row('来月の会社').locator('button >> text=日時変更').click();
    await expectToast(cp, '予定を更新しました');
    await cp.waitForSelector('#schedule-rows time >> text=2030-05-02 11:30');
    assert.deepEqual(JSON.parse(c.requestsSince(mark, '/api/schedule/update')[0].body),
      { kind: 'callback', lead_id: idOf('来月の会社'), action: 'set', at: '2030-05-02T11:30' });
    assert.equal(home.sql(`SELECT callback_at FROM leads WHERE id=${idOf('来月の会社')};`).trim(), '2030-05-02T11:30');
  });

  await t.test('対応画面を開く opens the callback tab for the lead', async () => {
    const [popup] = await Promise.all([
      c.context.waitForEvent('page'),
      cp.locator('#schedule-rows tr', { hasText: '来月の会社' }).locator('button >> text=対応画面を開く ↗').click(),
    ]);
    await popup.waitForSelector('#lead-name >> text=来月の会社');
    assert.equal(new URL(popup.url()).search, '?callback_lead=' + idOf('来月の会社'));
    assert.ok(await popup.isVisible('#callback-mode-banner'));
    await popup.close();
  });

  await t.test('completing a due callback asks first and clears the due count', async () => {
    const done = cp.locator('#schedule-rows tr', { hasText: '期限到来の会社' }).locator('button >> text=対応完了');
    let question = c.answerDialog(false);
    const mark = c.apiRequests.length;
    await done.click();
    assert.equal(await question, 'この予定を終了／取消にしますか？（架電履歴は追加されません）');
    assert.deepEqual(c.requestsSince(mark, '/api/schedule/update'), []);
    assert.equal(await cp.textContent('#stat-due'), '1');

    question = c.answerDialog(true);
    await done.click();
    await question;
    await expectToast(cp, '予定を更新しました');
    await waitText(cp, '#schedule-summary', '該当2件／最大2件を表示');
    await waitText(cp, '#stat-due', '0');
    assert.equal(home.sql(`SELECT callback_at, status FROM leads WHERE id=${idOf('期限到来の会社')};`).trim(), '|再架電');
    assert.equal(home.sql('SELECT count(*) FROM calls;').trim(), '0');
  });

  await t.test('appointments are cancelled with 予定取消', async () => {
    await cp.selectOption('#schedule-kind', 'appointment');
    await waitText(cp, '#schedule-summary', '該当1件／最大1件を表示');
    assert.equal(await cp.isVisible('#schedule-callback-note'), false);
    assert.equal(await cp.locator('#schedule-rows button >> text=対応画面を開く ↗').count(), 0);
    await cp.setViewportSize(WIDE);
    await screenshot(cp, 'schedule-1920x1080');
    await cp.setViewportSize(LAPTOP);
    const question = c.answerDialog(true);
    await cp.click('#schedule-rows button >> text=予定取消');
    await question;
    await waitText(cp, '#schedule-rows', '該当する予定はありません。');
    assert.equal(await cp.textContent('#schedule-summary'), '該当0件／最大0件を表示');
    assert.equal(home.sql("SELECT kind, before_at, after_at, action FROM schedule_changes ORDER BY id;"),
      'callback|2030-05-01T10:00|2030-05-02T11:30|set\ncallback|2020-01-06T09:00||clear\nappointment|2030-06-01T14:00||clear\n');
  });

  await t.test('the metrics view shows no valid-call figures until they are defined', async () => {
    const calls = [['1', '不通'], ['2', '見込みあり'], ['3', 'アポ取得']];
    for (const [lead, result] of calls) {
      const answer = await app.api('/api/call', {
        method: 'POST',
        body: {
          lead_id: lead, result, contact_name: '', callback_at: null, callback_action: 'keep', expected_callback_at: '',
          expected_contact_name: '', appointment_at: result === 'アポ取得' ? '2030-07-01T10:00' : null, memo: '',
          idempotency_key: 'metrics-seed-' + lead,
        },
      });
      assert.equal(answer.status, 200);
    }
    await page.click('#main-nav [data-view="metrics"]');
    await waitText(page, '#metrics-figures [data-metric="calls"] .metric-value', '3');
    const values = (grid) => page.$$eval(`${grid} .metric-card`, (cards) => cards.map((x) => x.textContent));
    assert.deepEqual(await values('#metrics-figures'), ['総コール数3', '有効コール数—', 'アポ数1', '訪問数0', '受注数0']);
    assert.deepEqual(await values('#metrics-rates'), ['有効率—', 'アポ率—', '訪問率0.0%', '受注率—']);
    assert.equal(await page.textContent('#metrics-notice'),
      '有効コールが未設定です。以下の「有効コールの定義」で対象の営業結果を選択してください。未設定の率は表示されません。');
    assert.ok(await page.$eval('#metrics-settings', (d) => d.open));
    assert.deepEqual(await page.$$eval('#metrics-results input', (b) => b.map((x) => x.value)),
      ['不通', '留守電', '受付NG', '担当者不在', '再架電', '見込みあり', 'アポ取得', '対象外', '架電禁止']);

    const mark = s.apiRequests.length;
    await page.click('#metrics-save');
    await expectToast(page, '少なくとも1つの結果を選んでください');
    assert.deepEqual(s.requestsSince(mark, '/api/metrics-config'), []);
    await screenshot(page, 'metrics-1366x768');
  });

  await t.test('saving the definition fills in the valid calls and rates', async () => {
    await page.check('#metrics-results input[value="見込みあり"]');
    await page.check('#metrics-results input[value="アポ取得"]');
    await page.click('#metrics-save');
    await expectToast(page, '有効コールの定義を更新しました');
    assert.equal(await page.textContent('#metrics-save-state'), '設定を保存しました。再起動後も引き継がれます。');
    await waitText(page, '#metrics-figures [data-metric="valid_calls"] .metric-value', '2');
    assert.equal(await page.textContent('#metrics-rates [data-metric="valid_rate"] .metric-value'), '66.7%');
    assert.equal(await page.textContent('#metrics-rates [data-metric="appointment_rate"] .metric-value'), '50.0%');
    assert.equal(await page.textContent('#metrics-notice'),
      '有効コールの判定条件：見込みあり、アポ取得。当月・本日は発生日時基準の件数です。訪問率・受注率は同じ案件を追跡した転換率ではありません。');
    await page.selectOption('#metrics-period', 'all');
    await waitText(page, '#metrics-figures [data-metric="calls"] .metric-value', '3');
    await page.setViewportSize(WIDE);
    await screenshot(page, 'metrics-1920x1080');
    await page.setViewportSize(LAPTOP);
  });

  await t.test('of two windows saving the definition, the second is refused', async () => {
    await cp.click('#main-nav [data-view="metrics"]');
    await cp.waitForSelector('#metrics-results input[value="見込みあり"]:checked', { state: 'attached' });
    assert.equal(await cp.$eval('#metrics-settings', (d) => d.open), false, 'a configured definition stays folded');
    await cp.click('#metrics-settings summary');

    await page.check('#metrics-results input[value="不通"]');
    let question = s.answerDialog(true);
    await page.click('#metrics-save');
    assert.equal(await question, '有効コールの定義を変更すると過去の集計値も再計算されます。元の架電履歴は変更されません。続けますか？');
    await expectToast(page, '有効コールの定義を更新しました');

    c.expectFailure('/api/metrics-config', 409);
    await cp.check('#metrics-results input[value="担当者不在"]');
    question = c.answerDialog(true);
    await cp.click('#metrics-save');
    await question;
    await waitText(cp, '#metrics-save-state', '保存に失敗：有効コールの定義が別画面で変更されました。画面を更新してから再設定してください');
    const stored = (await app.api('/api/metrics-config')).body;
    assert.deepEqual([stored.valid_results, stored.revision], [['不通', '見込みあり', 'アポ取得'], 2]);
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
    assert.deepEqual(c.problems, []);
  });
});
