// The reminder window on a controlled browser clock: due callbacks listed with
// their details, snoozed for ten minutes and back after them, completed, and the
// window closing itself after the last one; a callback tab opened from it calls
// one lead while the main tab keeps its place; more than 100 due callbacks; a
// server that went away; and the old call page's forwarding.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  expectToast, leadSQL, loadMainPage, openPage, screenshot, seededHome, startWithPage,
} from './harness.mjs';

// A window opened by the page: its dialogs are accepted and noted, its errors collected.
function watchWindow(win) {
  const watched = { dialogs: [], problems: [] };
  win.on('dialog', async (dialog) => {
    watched.dialogs.push(dialog.message());
    await dialog.accept();
  });
  win.on('pageerror', (err) => watched.problems.push('page error: ' + err.message));
  win.on('console', (msg) => {
    if (msg.type() === 'error') watched.problems.push('console error: ' + msg.text());
  });
  return watched;
}

const cards = (win) => win.$$eval('#reminders-list .reminder-name', (n) => n.map((x) => x.textContent));
const card = (win, name) => win.locator('.reminder-card', { has: win.locator('.reminder-name', { hasText: name }) });

async function start(t, seedSQL) {
  return startWithPage(t, await seededHome(seedSQL), { load: false });
}

test('reminder window and callback tab', async (t) => {
  const { app, session: main } = await start(t,
    leadSQL({ name: '一番目の会社', phone: '03-1000-0001' })
    + leadSQL({ name: '二番目の会社', phone: '03-1000-0002' })
    + leadSQL({
      name: '折り返し商事', phone: '03-1000-0003', status: '再架電', callback_at: '2020-01-06T09:00',
      address: '東京都港区1-1', contact_name: '山田', memo: '午後が良い',
    })
    + leadSQL({ name: '禁止の会社', phone: '03-1000-0004', status: '再架電', callback_at: '2020-01-06T10:00', do_not_call: 1 }));
  const page = main.page;
  // The browser's clock runs on its own and can be moved on: the snooze is ten minutes of it.
  await main.context.clock.install();
  await loadMainPage(main, app);

  await page.click('#main-nav [data-view="call"]');
  await page.waitForSelector('#lead-name');
  await page.click('#skip-btn');
  await page.waitForFunction(() => document.getElementById('queue-position').textContent.startsWith('2 / '));
  const mainLead = await page.textContent('#lead-name');
  const mainURL = page.url();

  const [win] = await Promise.all([main.context.waitForEvent('page'), page.click('#open-reminders')]);
  const w = watchWindow(win);
  await win.waitForSelector('#reminders-count >> text=未対応 2件（表示 2件）');

  await t.test('the due callbacks are listed, a blocked one with its warning', async () => {
    assert.deepEqual(await cards(win), ['折り返し商事', '禁止の会社']);
    assert.equal(await card(win, '折り返し商事').locator('.reminder-at').textContent(), '2020-01-06 09:00　期限到来');
    assert.equal(await card(win, '折り返し商事').locator('.reminder-line').textContent(), '03-1000-0003　再架電');
    assert.equal(await card(win, '折り返し商事').locator('.reminder-blocked').count(), 0);
    assert.equal(await card(win, '禁止の会社').locator('.reminder-blocked').textContent(), '架電禁止番号：発信しないでください');
    assert.match(await win.textContent('#reminders-status'), /^最終更新：\d{1,2}:\d{2}:\d{2}$/);
    await screenshot(win, 'reminder-window');
  });

  await t.test('details show the address, contact, memo and an empty history', async () => {
    const c = card(win, '折り返し商事');
    await c.locator('button', { hasText: '内容・履歴を確認' }).click();
    await c.locator('.reminder-details >> text=履歴なし').waitFor();
    assert.deepEqual(await c.locator('.reminder-details p, .reminder-details h3, .reminder-details li').allTextContents(),
      ['住所：東京都港区1-1　担当者：山田', 'メモ：午後が良い', '直近の架電履歴', '履歴なし']);
    await c.locator('button', { hasText: '内容・履歴を確認' }).click();
    assert.equal(await c.locator('.reminder-details').isVisible(), false);
  });

  await t.test('a snoozed callback leaves the list but still counts', async () => {
    await card(win, '禁止の会社').locator('button', { hasText: '10分間通知を保留' }).click();
    assert.deepEqual(await cards(win), ['折り返し商事']);
    assert.equal(await win.textContent('#reminders-count'), '未対応 2件（表示 1件）');
    await win.click('#reminders-reload');
    await win.waitForSelector('#reminders-status >> text=/^最終更新/');
    assert.deepEqual(await cards(win), ['折り返し商事'], 'a reload within ten minutes keeps it hidden');
  });

  let callbackTab;
  await t.test('the callback tab calls one lead while the main tab keeps its place', async () => {
    [callbackTab] = await Promise.all([
      main.context.waitForEvent('page'),
      card(win, '折り返し商事').locator('button', { hasText: 'この企業を別タブで架電' }).click(),
    ]);
    const c = watchWindow(callbackTab);
    await callbackTab.waitForSelector('#lead-name >> text=折り返し商事');
    assert.match(callbackTab.url(), /\?callback_lead=3$/);
    await callbackTab.click('[data-result="留守電"]');
    await callbackTab.fill('#call-memo', '別タブから記録');
    await callbackTab.click('#save-btn');
    await expectToast(callbackTab, '架電履歴を保存しました');
    assert.equal(await callbackTab.textContent('#lead-name'), '折り返し商事', 'saving never moves on');

    assert.equal(page.url(), mainURL);
    assert.equal(await page.textContent('#lead-name'), mainLead);
    assert.match(await page.textContent('#queue-position'), /^2 \/ /);
    assert.deepEqual(c.problems, []);

    const details = card(win, '折り返し商事');
    await details.locator('button', { hasText: '内容・履歴を確認' }).click();
    await details.locator('.reminder-details li >> text=/留守電/').waitFor();
    assert.match(await details.locator('.reminder-details li').textContent(),
      /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[^ ]* \/ 留守電 \/ 別タブから記録$/);
  });

  await t.test('completing one while another is snoozed keeps the window open', async () => {
    const mark = main.apiRequests.length;
    await card(win, '折り返し商事').locator('button', { hasText: '対応完了' }).click();
    await win.waitForSelector('#reminders-count >> text=未対応 1件（表示 0件）');
    assert.equal(w.dialogs.at(-1), 'この企業の再架電予定を「対応完了」にしますか？\n現在の架電画面は移動しません。架電履歴は追加しません。');
    assert.equal(await win.textContent('#reminders-list'), '現在、未対応の再架電アラートはありません。');
    assert.equal(win.isClosed(), false);
    // The main tab hears of it at once.
    await page.waitForFunction(() => document.getElementById('stat-due').textContent === '1', null, { timeout: 5000 });
    assert.equal(main.requestsSince(mark, '/api/schedule/update').length, 0, 'the main tab sent nothing');
  });

  await t.test('ten minutes later the snoozed callback is back', async () => {
    await main.context.clock.fastForward('10:01');
    await win.waitForSelector('#reminders-count >> text=未対応 1件（表示 1件）');
    assert.deepEqual(await cards(win), ['禁止の会社']);
  });

  await t.test('a blocked callback opens in the same callback tab, which refuses to dial it', async () => {
    await card(win, '禁止の会社').locator('button', { hasText: 'この企業を別タブで架電' }).click();
    await callbackTab.waitForSelector('#lead-name >> text=禁止の会社');
    assert.match(callbackTab.url(), /\?callback_lead=4$/);
    assert.equal(await callbackTab.textContent('#dial-placeholder'), '⛔ 架電禁止');
    assert.ok(await callbackTab.isDisabled('#dial-placeholder'));
  });

  await t.test('completing the last due callback closes the window', async () => {
    const closed = win.waitForEvent('close');
    await card(win, '禁止の会社').locator('button', { hasText: '対応完了' }).click();
    await closed;
    assert.equal((await app.api('/api/alerts?limit=100')).body.total, 0);
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(main.problems, []);
    assert.deepEqual(w.problems, []);
  });
});

test('reminder window limits, a lost server and the old call page', async (t) => {
  const due = Array.from({ length: 120 }, (_, i) => leadSQL({
    name: '期限の会社' + String(i + 1).padStart(3, '0'), phone: '03-2000-' + String(i).padStart(4, '0'),
    status: '再架電', callback_at: '2020-02-01T09:' + String(i % 60).padStart(2, '0'),
  }));
  const { app, browser, session } = await start(t, due.join(''));
  const { page } = session;

  await t.test('120 due callbacks show as 100 cards with the over-100 note', async () => {
    await page.goto(app.url + '/reminders.html');
    await page.waitForSelector('#reminders-count >> text=未対応 120件（表示 100件）');
    assert.equal(await page.locator('.reminder-card').count(), 100);
    assert.equal(await page.textContent('#reminders-status'),
      '100件を超える期限到来予定があります。「再架電・アポ」画面でも確認してください。');
  });

  await t.test('the old call page forwards a valid id to the callback tab and refuses others', async () => {
    const tab = await openPage(browser, app);
    await tab.page.goto(app.url + '/reminder-call.html?lead=5');
    await tab.page.waitForSelector('#lead-name >> text=期限の会社005');
    assert.equal(new URL(tab.page.url()).search, '?callback_lead=5');
    assert.ok(await tab.page.isVisible('#callback-mode-banner'));
    for (const query of ['', '?lead=12a', '?lead=1234567890123456789']) {
      await tab.page.goto(app.url + '/reminder-call.html' + query);
      assert.equal(await tab.page.textContent('#reminder-call-message'), '正しい企業IDが指定されていません。アラートから開き直してください。');
      assert.equal(new URL(tab.page.url()).pathname, '/reminder-call.html');
    }
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  await t.test('a server that went away is reported and the list stays', async () => {
    await app.stop();
    await page.click('#reminders-reload');
    await page.waitForSelector('#reminders-status >> text=接続を確認できません：サーバーに接続できません');
    assert.equal(await page.locator('.reminder-card').count(), 100);
    // The refused connection is the point of this case.
    session.problems.splice(0, session.problems.length,
      ...session.problems.filter((p) => !p.includes('ERR_CONNECTION_REFUSED')));
  });

  await t.test('nothing logged an error', () => {
    assert.deepEqual(session.problems, []);
  });
});
