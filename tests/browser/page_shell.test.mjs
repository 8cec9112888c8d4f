// The frame of the page: home view and its counters, switching views, the
// application menu and dialogs, the dial-mode choice with both dial buttons,
// and the single-lead callback tab.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  LAPTOP, WIDE, expectToast, leadSQL, loadMainPage, openPage, screenshot, seededHome,
  startWithPage,
} from './harness.mjs';

const VIEWS = ['search', 'schedule', 'deals', 'metrics'];
// 39 more leads, so that the queue has 41: one more than a page.
const FILLERS = Array.from({ length: 39 }, (_, i) => '架電先' + String(i + 3).padStart(2, '0'));

async function activeView(page) {
  return page.evaluate(() => [...document.querySelectorAll('main > .view')].filter((v) => getComputedStyle(v).display !== 'none').map((v) => v.id));
}

test('page shell', async (t) => {
  const home = await seededHome(
    leadSQL({ name: '株式会社テスト商事', phone: '03-1234-5678', address: '東京都千代田区丸の内1-1-1' })
    + leadSQL({ name: '再架電期限の会社', phone: '06-2222-3333', status: '再架電', callback_at: '2020-01-06T09:00' })
    + FILLERS.map((name, i) => leadSQL({ name, phone: '0120-000-' + String(100 + i) })).join(''),
  );
  const { app, browser, session: s } = await startWithPage(t, home);
  const { page } = s;

  await t.test('home view shows the counts and hides the statistics bar', async () => {
    assert.deepEqual(await activeView(page), ['view-home']);
    assert.equal(await page.isVisible('#stats-bar'), false);
    assert.equal(await page.textContent('#stat-leads'), '41');
    assert.equal(await page.textContent('#home-due-count'), '1件');
    assert.equal(await page.textContent('#home-appt-count'), '0件');
    assert.equal(await page.textContent('#reminder-counter'), '1');
    assert.ok(await page.$eval('#stat-due-card', (e) => e.classList.contains('due')));
    assert.equal(await page.getAttribute('#due-notice-open', 'aria-label'), '1件の期限到来再架電があります。別ウィンドウで一覧を確認');
    assert.equal(await page.textContent('#view-home h1'), '営業の一歩を、もっと確かに。');
    await screenshot(page, 'home-1366x768');
    await page.setViewportSize(WIDE);
    await screenshot(page, 'home-1920x1080');
    await page.setViewportSize(LAPTOP);
  });

  await t.test('navigation switches views', async () => {
    for (const name of ['call', ...VIEWS, 'home']) {
      await page.click(`#main-nav [data-view="${name}"]`);
      assert.deepEqual(await activeView(page), ['view-' + name]);
      assert.ok(await page.$eval(`#main-nav [data-view="${name}"]`, (b) => b.classList.contains('active')));
      assert.equal(await page.isVisible('#stats-bar'), name !== 'home');
    }
    await page.click('.quick-card[data-home-view="schedule"]');
    assert.deepEqual(await activeView(page), ['view-schedule']);
    await page.click('#main-nav [data-view="home"]');
  });

  await t.test('the application menu opens, closes and carries two views', async () => {
    const toggle = page.locator('#app-menu-toggle');
    await toggle.click();
    assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
    assert.ok(await page.isVisible('#app-menu'));
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#app-menu'), false);
    assert.equal(await toggle.getAttribute('aria-expanded'), 'false');

    await toggle.click();
    await page.click('#view-home .hero h1');
    assert.equal(await page.isVisible('#app-menu'), false);

    await toggle.click();
    await page.click('#app-menu [data-view="talkedit"]');
    assert.equal(await page.isVisible('#app-menu'), false);
    assert.deepEqual(await activeView(page), ['view-talkedit']);
    assert.ok(await page.$eval('#app-menu [data-view="talkedit"]', (b) => b.classList.contains('active')));

    await toggle.click();
    await page.click('#onboarding-open');
    assert.equal(await page.isVisible('#app-menu'), false);
    assert.equal(await page.textContent('#onboarding-modal h2'), 'はじめての方へ：4ステップ');
    assert.equal(await page.locator('#onboarding-modal ol > li').count(), 4);
    await page.click('#onboarding-close');
    assert.equal(await page.isVisible('#onboarding-modal'), false);

    await toggle.click();
    await page.click('#troubleshoot-open');
    assert.ok(await page.isVisible('#troubleshoot-modal'));
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#troubleshoot-modal'), false);
  });

  await t.test('the reminder launcher opens one named window', async () => {
    const [popup] = await Promise.all([s.context.waitForEvent('page'), page.click('#open-reminders')]);
    await popup.waitForLoadState();
    assert.equal(new URL(popup.url()).pathname, '/reminders.html');
    await popup.close();
  });

  await t.test('the dial mode is chosen in the settings and relabels the dial button', async () => {
    await page.click('#app-menu-toggle');
    await page.click('#app-menu [data-view="settings"]');
    await page.selectOption('#dial-mode-select', 'external');
    await expectToast(page, '発信方法の設定を保存しました');
    assert.equal(await page.textContent('#dial-mode-state'), '発信方法を保存しました。今後の起動時にも維持されます。');
    assert.deepEqual((await app.api('/api/dial-mode')).body, { mode: 'external' });

    // The hand-over runs in a tab of its own: a tel: navigation that no handler
    // takes leaves the automation's view of that tab unreliable afterwards.
    const d = await openPage(browser, app);
    await loadMainPage(d, app);
    await d.page.click('#main-nav [data-view="call"]');
    const dial = d.page.locator('#dial-placeholder');
    assert.equal(await dial.textContent(), '☎ 外部通話ソフトに番号を渡す');

    // Declining the hand-over asks the server nothing.
    let mark = d.apiRequests.length;
    let question = d.answerDialog(false);
    await dial.click();
    assert.match(await question, /^設定済みの外部通話ソフトに番号を渡しますか？[\s\S]*株式会社テスト商事[\s\S]*03-1234-5678/);
    assert.deepEqual(d.requestsSince(mark, '/api/dial-prepare'), []);

    // Accepting prepares the number; typed notes raise no leave warning and stay.
    await d.page.fill('#call-memo', '受付で不在と言われた');
    mark = d.apiRequests.length;
    question = d.answerDialog(true);
    await dial.click();
    await question;
    await expectToast(d.page, '対応する外部通話ソフトへ番号を引き渡しました。通話側の状態をご確認ください。');
    assert.deepEqual(d.requestsSince(mark, '/api/dial-prepare').map((r) => r.path), ['/api/dial-prepare?id=1']);
    assert.equal(await d.page.inputValue('#call-memo'), '受付で不在と言われた');
    assert.deepEqual(d.problems, []);
    await d.close();

    // Back to manual after a reload: the mode comes from the server.
    await app.api('/api/dial-mode', { method: 'POST', body: { mode: 'manual' } });
    await loadMainPage(s, app);
    await page.click('#main-nav [data-view="call"]');
    assert.equal(await page.textContent('#dial-placeholder'), '📋 電話番号をコピー');
    assert.equal(await page.inputValue('#dial-mode-select'), 'manual');
  });

  await t.test('an empty queue shows position 0 and a hint', async () => {
    await page.fill('#queue-search', '該当しない検索語');
    await page.press('#queue-search', 'Enter');
    await page.waitForSelector('#lead-slot .empty-card >> text=架電対象がありません。');
    assert.equal(await page.textContent('#queue-position'), '0 / 0件');
    assert.ok(await page.isDisabled('#save-btn'));
    assert.ok(await page.isDisabled('#skip-btn'));
  });

  await t.test('moving crosses page boundaries of 40 and stops at the end', async () => {
    const q = await openPage(browser, app);
    const { page: p } = q;
    await loadMainPage(q, app);
    await p.click('#main-nav [data-view="call"]');
    await p.waitForSelector('#lead-name >> text=株式会社テスト商事');
    await p.click('#lead-name');
    for (let i = 2; i <= 40; i++) {
      await p.keyboard.press('Control+ArrowRight');
      // A key press while the previous move still runs is ignored, so wait for it to end.
      await p.waitForFunction((n) => document.getElementById('queue-position').textContent === n + ' / 41件'
        && !document.getElementById('prev-btn').disabled, i);
    }
    assert.equal(await p.textContent('#lead-name'), '架電先40');
    let mark = q.apiRequests.length;
    await p.click('#skip-btn');
    await p.waitForSelector('#lead-name >> text=架電先41');
    assert.equal(await p.textContent('#queue-position'), '41 / 41件');
    assert.match(q.requestsSince(mark, '/api/leads')[0].path, /[?&]offset=40&/);
    assert.ok(await p.isDisabled('#skip-btn'));

    mark = q.apiRequests.length;
    await p.click('#prev-btn');
    await p.waitForSelector('#lead-name >> text=架電先40');
    assert.equal(await p.textContent('#queue-position'), '40 / 41件');
    assert.match(q.requestsSince(mark, '/api/leads')[0].path, /[?&]offset=0&/);

    await p.click('#skip-btn');
    await p.waitForSelector('#lead-name >> text=架電先41');
    await p.click('[data-result="留守電"]');
    await p.click('#save-btn');
    await expectToast(p, '対象リストの末尾です');
    await p.waitForSelector('#call-history li >> text=留守電');
    assert.equal(await p.textContent('#lead-name'), '架電先41');
    assert.equal(await p.isVisible('#unsaved-indicator'), false);
    assert.deepEqual(q.problems, []);
    await q.close();
  });

  await t.test('the callback tab shows one lead and nothing else', async () => {
    const tab = await openPage(browser, app);
    await tab.page.goto(app.url + '/index.html?callback_lead=2');
    await tab.page.waitForSelector('#lead-name >> text=再架電期限の会社');
    assert.equal(new URL(tab.page.url()).search, '?callback_lead=2');
    for (const hidden of ['#main-nav', '#header-actions', '#stats-bar', '#call-toolbar', '#prev-btn', '#skip-btn', '#stay-btn']) {
      assert.equal(await tab.page.isVisible(hidden), false, hidden);
    }
    assert.ok(await tab.page.isVisible('#callback-mode-banner'));
    assert.equal(await tab.page.textContent('#save-btn'), '履歴を保存');
    assert.equal(await tab.page.textContent('#current-callback'), '現在：2020-01-06 09:00');

    // Saving stays on the lead; completing the callback clears the due count.
    await tab.page.click('[data-result="担当者不在"]');
    await tab.page.selectOption('#callback-action', 'complete');
    await tab.page.click('#save-btn');
    await expectToast(tab.page, '架電履歴を保存しました');
    await tab.page.waitForSelector('#current-callback >> text=現在：予定なし');
    assert.equal(await tab.page.textContent('#lead-name'), '再架電期限の会社');
    await loadMainPage(s, app);
    assert.equal(await page.textContent('#stat-due'), '0');
    assert.equal(await page.textContent('#reminder-counter'), '0');
    assert.equal(await page.$eval('#stat-due-card', (e) => e.classList.contains('due')), false);
    assert.equal(await page.getAttribute('#due-notice-open', 'aria-label'), '再架電一覧を別ウィンドウで確認');

    await tab.page.click('#callback-close-btn');
    assert.equal(await tab.page.textContent('#callback-mode-banner'), '対応画面は終了しました。タブを閉じて元のテレアポ画面へ戻ってください。');
    assert.ok(await tab.page.isDisabled('#dial-placeholder'));
    assert.ok(await tab.page.isDisabled('#save-btn'));
    assert.deepEqual(tab.problems, []);
    await tab.close();

    for (const bad of ['12a', '1234567890123456789']) {
      const wrong = await openPage(browser, app);
      await wrong.page.goto(app.url + '/?callback_lead=' + bad);
      await expectToast(wrong.page, 'アプリを読み込めませんでした：企業IDが不正です');
      assert.deepEqual(wrong.problems, []);
      await wrong.close();
    }
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
