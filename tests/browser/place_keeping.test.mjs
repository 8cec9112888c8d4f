// Queue ordering and place keeping in the calling view, against the real
// program: the priority editor reorders the queue with its reasons, a search
// result is walked in the search's order, the place survives a reload and a
// restart of the program, a checkpoint brings the operator back (also from a
// visited company), and a stale stored place opens its lead alone.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  AppProcess, expectToast, launchBrowser, leadSQL, loadMainPage, openPage, screenshot, seededHome,
} from './harness.mjs';

// Ten named leads, then 41 of another industry, so that a search crosses a page.
const NAMED = [
  ['A商事', '卸売業'], ['Bテック', 'IT'], ['C工務店', '建設業'], ['Dソフト', 'IT'], ['E物産', '卸売業'],
  ['Fシステム', 'IT'], ['G建設', '建設業'], ['Hネット', 'IT'], ['I商店', '小売業'], ['J食品', '小売業'],
];
const FACTORIES = Array.from({ length: 41 }, (_, i) => '製作所' + String(i + 1).padStart(2, '0'));
const TOTAL = NAMED.length + FACTORIES.length;
const IT_SEARCH = { query: '', status: '', research_query: '', industry: 'IT', source: '', order: 'normal', smart_factors: 'none', smart_rules: '' };

const leadName = (page) => page.textContent('#lead-name');

async function waitForLead(page, name) {
  await page.waitForSelector(`#lead-name >> text="${name}"`);
}

async function waitForPosition(page, text) {
  await page.waitForFunction((t) => document.getElementById('queue-position').textContent === t, text);
}

async function openCallView(page) {
  await page.click('#main-nav [data-view="call"]');
}

// Polls the server's work state until its lead is `leadId` and it has the
// values of `fields`.
async function waitForWorkState(app, leadId, fields = {}) {
  const want = { leadId, ...fields };
  const matches = (state) => Object.entries(want).every(([key, value]) => state[key] === value);
  const deadline = Date.now() + 5000;
  let state = {};
  while (Date.now() < deadline) {
    state = (await app.api('/api/work-state')).body;
    if (matches(state)) return state;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`work state ${JSON.stringify(state)} does not match ${JSON.stringify(want)}`);
}

function openSearchResult(page, args) {
  return page.evaluate((a) => import('/views/calling.js').then((m) => m.openSearchResult(a)), args);
}

function openVisitLead(page, leadId) {
  return page.evaluate((id) => import('/views/calling.js').then((m) => m.openVisitLead(id))
    .then((shown) => ({ shown }), (e) => ({ error: e.message })), leadId);
}

function postCall(app, leadId, key) {
  return app.api('/api/call', { method: 'POST', body: { lead_id: leadId, result: '不通', idempotency_key: key } });
}

test('queue ordering and place keeping', async (t) => {
  const home = await seededHome(
    NAMED.map(([name, industry], i) => leadSQL({ name, industry, phone: '03-0000-' + String(1000 + i) })).join('')
    + FACTORIES.map((name, i) => leadSQL({ name, industry: '製造業', phone: '06-0000-' + String(1000 + i) })).join(''),
  );
  let app = await AppProcess.start(home);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await app.stop();
    await home.remove();
  });

  let s = await openPage(browser, app);
  let { page } = s;
  await loadMainPage(s, app);

  await t.test('without a stored place the queue starts at its first lead', async () => {
    await openCallView(page);
    await waitForLead(page, 'A商事');
    assert.equal(await page.textContent('#queue-position'), `1 / ${TOTAL}件`);
    assert.equal(await page.textContent('#checkpoint-status'), '保存した架電位置はありません');
    assert.ok(await page.isDisabled('#checkpoint-restore-btn'));
    assert.equal(await page.isVisible('#search-sequence-bar'), false);
    assert.equal(await page.isVisible('#visit-mode-bar'), false);
  });

  await t.test('a checkpoint cannot be saved while no lead is shown', async () => {
    await page.fill('#queue-search', '該当しない検索語');
    await page.press('#queue-search', 'Enter');
    await page.waitForSelector('#lead-slot .empty-card');
    const mark = s.apiRequests.length;
    await page.click('#checkpoint-save-btn');
    await expectToast(page, '保存できる架電先がありません');
    assert.deepEqual(s.requestsSince(mark, '/api/call-checkpoint').filter((r) => r.method === 'POST'), []);
    await page.fill('#queue-search', '');
    await page.press('#queue-search', 'Enter');
    await waitForLead(page, 'A商事');
  });

  await t.test('the priority editor checks its rows and reorders the queue with the reasons', async () => {
    await page.click('#priority-toggle');
    assert.ok(await page.isVisible('#priority-options'));
    const rows = () => page.$$eval('#priority-rules .priority-rule', (list) => list.map((row) => [
      row.querySelector('.rule-key').value, row.querySelector('.rule-weight').value, !row.querySelector('.rule-value').hidden,
    ]));
    assert.deepEqual(await rows(), [['due', '100', false], ['new', '40', false], ['warm', '20', false]]);
    assert.deepEqual(await page.$$eval('#priority-rules .priority-rule:first-child .rule-key option', (o) => o.map((x) => x.textContent)),
      ['期限到来の再架電', '未架電', '見込みあり・再架電', '今後のアポあり', '担当者名登録済み', '担当者不在', '不通', '受付NG',
        '電話番号登録あり', '業種が一致', 'リスト入手元が一致']);

    // A weight out of range stops adding and applying.
    await page.fill('#priority-rules .priority-rule:nth-child(3) .rule-weight', '501');
    await page.click('#priority-add');
    await expectToast(page, '現在の入力を修正してから追加してください。');
    assert.equal((await rows()).length, 3);
    await page.fill('#priority-rules .priority-rule:nth-child(3) .rule-weight', '20');
    await page.click('#priority-add');
    assert.deepEqual((await rows())[3], ['absent', '10', false]);

    // An industry rule needs its name.
    const added = '#priority-rules .priority-rule:nth-child(4)';
    await page.selectOption(added + ' .rule-key', 'industry');
    assert.equal(await page.getAttribute(added + ' .rule-value', 'placeholder'), '一致させる業種・リスト名');
    let mark = s.apiRequests.length;
    await page.click('#priority-apply');
    await expectToast(page, '点数は -500〜500 の整数です。業種・リスト条件には一致する名称を指定してください。');
    assert.deepEqual(s.requestsSince(mark, '/api/leads'), []);

    await page.fill(added + ' .rule-value', '  IT ');
    await page.fill(added + ' .rule-weight', '200');

    // Up to twelve rows.
    for (let n = 5; n <= 12; n++) await page.click('#priority-add');
    assert.equal((await rows()).length, 12);
    assert.ok(await page.isDisabled('#priority-add'));
    for (let n = 12; n > 4; n--) await page.click(`#priority-rules .priority-rule:nth-child(${n}) .rule-delete`);
    assert.ok(await page.isEnabled('#priority-add'));
    mark = s.apiRequests.length;
    await page.click('#priority-apply');
    await expectToast(page, '条件を保存しました。新しいスコアで並べ替えました。');
    await waitForLead(page, 'Bテック');
    assert.equal(await page.inputValue('#queue-order'), 'smart');
    assert.equal(await page.textContent('.smart-reason'), '優先理由：未架電（+40）・業種=IT（+200）（240点・目安）');
    const query = new URLSearchParams(s.requestsSince(mark, '/api/leads')[0].path.split('?')[1]);
    assert.equal(query.get('order'), 'smart');
    assert.equal(query.get('smart_factors'), 'due,new,warm');
    assert.deepEqual(JSON.parse(query.get('smart_rules')), [
      { key: 'due', weight: 100 }, { key: 'new', weight: 40 }, { key: 'warm', weight: 20 },
      { key: 'industry', value: 'IT', weight: 200 }]);
    for (const name of ['Dソフト', 'Fシステム', 'Hネット', 'A商事']) {
      await page.click('#skip-btn');
      await waitForLead(page, name);
    }
    assert.equal(await page.textContent('.smart-reason'), '優先理由：未架電（+40）（40点・目安）');
    await screenshot(page, 'priority-editor-1366x768');

    // Back to the defaults: shown, not applied.
    const question = s.answerDialog(true);
    await page.click('#priority-reset');
    assert.match(await question, /^優先条件を初期設定/);
    assert.equal((await rows()).length, 3);
    await page.click('#priority-close');
    assert.equal(await page.isVisible('#priority-options'), false);
    await page.click('#priority-toggle');
    assert.equal((await rows()).length, 4); // the applied rules, not the discarded draft
    await page.click('#priority-close');
  });

  await t.test('after a reload the stored order, rules, view and lead come back', async () => {
    await page.selectOption('#queue-order', 'normal'); // A商事 is shown in both orders
    await waitForPosition(page, `1 / ${TOTAL}件`);
    for (const name of ['Bテック', 'C工務店']) {
      await page.click('#skip-btn');
      await waitForLead(page, name);
    }
    await page.click('#main-nav [data-view="schedule"]');
    const state = await waitForWorkState(app, '3', { view: 'schedule' });
    assert.equal(state.index, 2);
    assert.equal(state.order, 'normal');

    await loadMainPage(s, app);
    await page.waitForFunction(() => document.getElementById('view-schedule').classList.contains('active'));
    await openCallView(page);
    await waitForLead(page, 'C工務店');
    assert.equal(await page.textContent('#queue-position'), `3 / ${TOTAL}件`);
    assert.equal(await page.inputValue('#queue-order'), 'normal');
    await page.click('#priority-toggle');
    assert.equal(await page.$$eval('#priority-rules .priority-rule', (r) => r.length), 4);
    await page.click('#priority-close');
  });

  await t.test('the place reaches the server once things are quiet, and once more on closing', async () => {
    // Five inputs in one go make one request, carrying the last of them.
    const mark = s.apiRequests.length;
    await page.evaluate(() => {
      const search = document.getElementById('queue-search');
      for (const text of ['a', 'ab', 'abc', 'abcd', '']) {
        search.value = text;
        search.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    await page.waitForTimeout(1000);
    const posts = s.requestsSince(mark, '/api/work-state').filter((r) => r.method === 'POST');
    assert.equal(posts.length, 1);
    assert.equal(JSON.parse(posts[0].body).query, '');

    for (const name of ['Dソフト', 'E物産', 'Fシステム']) {
      await page.click('#skip-btn');
      await waitForLead(page, name);
    }
    await waitForWorkState(app, '6');

    const other = await openPage(browser, app);
    await loadMainPage(other, app);
    await openCallView(other.page);
    await waitForLead(other.page, 'Fシステム'); // the server copy: a new tab has none of its own
    await other.page.click('#prev-btn');
    await waitForLead(other.page, 'E物産');
    await other.page.close({ runBeforeUnload: true });
    await waitForWorkState(app, '5');
    assert.deepEqual(other.problems, []);
    await other.close();
  });

  await t.test('a saved checkpoint brings the operator back after moving elsewhere', async () => {
    // Reloading sends this tab's place once more, so it wins over the other tab's.
    await loadMainPage(s, app);
    await openCallView(page);
    await waitForLead(page, 'Fシステム');
    await page.click('#checkpoint-save-btn');
    await expectToast(page, '検索条件・並び順・架電位置を保存しました');
    await page.waitForFunction(() => /^保存済みの架電位置あり（.+）$/.test(document.getElementById('checkpoint-status').textContent));
    assert.ok(await page.isEnabled('#checkpoint-restore-btn'));
    const saved = (await app.api('/api/call-checkpoint')).body;
    assert.equal(saved.state.leadId, '6');
    assert.equal(saved.state.index, 5);
    assert.equal(saved.state.view, undefined);

    await page.fill('#queue-search', '工務店');
    await page.press('#queue-search', 'Enter');
    await waitForLead(page, 'C工務店');
    await page.click('#main-nav [data-view="deals"]');
    await openCallView(page);
    await page.fill('#call-memo', '途中のメモ');
    const question = s.answerDialog(true);
    await page.click('#checkpoint-restore-btn');
    assert.equal(await question, '現在の企業に未保存の架電入力があります。保存せず架電途中へ戻りますか？');
    await waitForLead(page, 'Fシステム');
    await expectToast(page, '保存した架電位置から再開しました');
    assert.equal(await page.inputValue('#queue-search'), '');
    assert.equal(await page.textContent('#queue-position'), `6 / ${TOTAL}件`);
  });

  await t.test('a visited company opens alone, without dialling, and the checkpoint leads back', async () => {
    assert.deepEqual(await openVisitLead(page, '12a'), { error: '訪問企業の番号が不正です' });
    await page.click('#skip-btn');
    await waitForLead(page, 'G建設');
    await waitForWorkState(app, '7');
    const offer = s.answerDialog(true);
    const opened = openVisitLead(page, '9');
    assert.equal(await offer, '現在の検索条件と架電途中の位置を保存して、訪問企業を開きますか？（保存しなくても訪問情報は入力できます）');
    assert.deepEqual(await opened, { shown: true });
    await waitForLead(page, 'I商店');
    await expectToast(page, '訪問企業の情報収集項目に入力できます。保存した架電位置へは専用ボタンから戻れます');
    assert.equal((await app.api('/api/call-checkpoint')).body.state.leadId, '7');
    assert.ok(await page.isVisible('#visit-mode-bar'));
    assert.equal(await page.textContent('#dial-placeholder'), '訪問情報入力中（発信停止）');
    assert.ok(await page.isDisabled('#dial-placeholder'));
    assert.ok(await page.isDisabled('#save-btn'));
    assert.equal(await page.$$eval('#result-buttons .result-btn:not([disabled])', (b) => b.length), 0);
    await page.click('#checkpoint-save-btn');
    await expectToast(page, '訪問企業の情報入力中です。元の架電位置を保存するには先に戻ってください');
    await page.waitForTimeout(500);
    assert.equal((await app.api('/api/work-state')).body.leadId, '7'); // a visit is not the calling place
    await screenshot(page, 'visit-mode-1366x768');

    await page.click('#visit-return-btn');
    await waitForLead(page, 'G建設');
    await expectToast(page, '保存した架電位置から再開しました');
    assert.equal(await page.isVisible('#visit-mode-bar'), false);
    assert.equal(await page.textContent('#dial-placeholder'), '📋 電話番号をコピー');
  });

  await t.test('a checkpoint whose lead left the list shows the stored position instead', async () => {
    await page.selectOption('#queue-filter', '未架電');
    await waitForLead(page, 'A商事');
    await page.click('#skip-btn');
    await waitForLead(page, 'Bテック');
    await page.click('#checkpoint-save-btn');
    await expectToast(page, '検索条件・並び順・架電位置を保存しました');
    assert.equal((await postCall(app, '2', 'moved-away-key-1')).status, 200);
    await page.selectOption('#queue-filter', '');
    await waitForLead(page, 'A商事');
    await page.click('#checkpoint-restore-btn');
    await waitForLead(page, 'C工務店');
    await expectToast(page, '検索条件・並び順を復元しました。対象企業が移動したため、現在の候補位置を表示します');
    assert.equal(await page.inputValue('#queue-filter'), '未架電');
  });

  await t.test('a search result opened in the calling view walks the search order', async () => {
    await page.click('#main-nav [data-view="search"]');
    await page.waitForFunction(() => document.getElementById('list-result-summary').textContent !== '検索結果：—');
    let mark = s.apiRequests.length;
    assert.equal(await openSearchResult(page, { position: 1, leadId: '4', context: IT_SEARCH }), true);
    await waitForLead(page, 'Dソフト');
    assert.ok(await page.isVisible('#view-call'));
    assert.equal(await page.textContent('#queue-position'), '2 / 4件');
    assert.equal(await page.textContent('#search-sequence-text'),
      '検索結果の順番で架電中（通常順）。「前へ」「次へ」「保存して次へ」は検索結果内を移動します。');
    const query = new URLSearchParams(s.requestsSince(mark, '/api/leads')[0].path.split('?')[1]);
    assert.equal(query.get('industry'), 'IT');
    assert.equal(query.get('offset'), '0');
    assert.equal(query.get('smart_factors'), 'none');

    await page.click('#skip-btn');
    await waitForLead(page, 'Fシステム');
    await page.click('[data-result="留守電"]');
    await page.click('#save-btn');
    await waitForLead(page, 'Hネット');
    assert.equal(await page.textContent('#queue-position'), '4 / 4件');
    assert.ok(await page.isDisabled('#skip-btn'));

    // The queue order does not reorder a walked search.
    mark = s.apiRequests.length;
    await page.selectOption('#queue-order', 'smart');
    await expectToast(page, '検索結果の現在の順番は維持されます。再検索すると新しい優先順を適用します。');
    assert.deepEqual(s.requestsSince(mark, '/api/leads'), []);
    await page.click('#priority-toggle');
    await page.click('#priority-apply');
    await expectToast(page, '条件を保存しました。検索結果の架電位置は保護しています。検索・一覧から再検索すると新しい順番になります。');
    await page.click('#priority-close');

    // A reload goes on in the same search.
    await waitForWorkState(app, '8');
    await loadMainPage(s, app);
    await openCallView(page);
    await waitForLead(page, 'Hネット');
    assert.ok(await page.isVisible('#search-sequence-bar'));
    await page.click('#prev-btn');
    await waitForLead(page, 'Fシステム');
    assert.equal(await page.textContent('#queue-position'), '3 / 4件');

    // Leaving the search restarts the queue, now in smart order.
    await page.click('#search-sequence-exit');
    await waitForLead(page, 'Dソフト');
    assert.equal(await page.isVisible('#search-sequence-bar'), false);
    assert.equal(await page.inputValue('#queue-filter'), '未架電');
    await page.selectOption('#queue-order', 'normal');
    await waitForLead(page, 'A商事');
  });

  await t.test('a search result beyond the first page loads the page that holds it', async () => {
    const mark = s.apiRequests.length;
    const context = { ...IT_SEARCH, industry: '製造業' };
    assert.equal(await openSearchResult(page, { position: 40, leadId: String(TOTAL), context }), true);
    await waitForLead(page, '製作所41');
    assert.equal(await page.textContent('#queue-position'), '41 / 41件');
    assert.match(s.requestsSince(mark, '/api/leads')[0].path, /[?&]offset=40&limit=40$/);
    await page.click('#prev-btn');
    await waitForLead(page, '製作所40');

    // A position that now holds another lead: the search changed.
    assert.equal(await openSearchResult(page, { position: 0, leadId: '1', context: IT_SEARCH }), false);
    await expectToast(page, '検索結果が更新されています。もう一度検索してください。');
    assert.equal(await leadName(page), '製作所40');
    await page.click('#search-sequence-exit');
    await waitForLead(page, 'A商事');
  });

  await t.test('a stored place whose lead is no longer at its index reopens that lead alone', async () => {
    assert.equal(await page.inputValue('#queue-filter'), '未架電');
    assert.equal(await leadName(page), 'A商事');
    await page.click('#skip-btn');
    await waitForLead(page, 'C工務店');
    await page.click('#skip-btn');
    await waitForLead(page, 'Dソフト');
    await waitForWorkState(app, '4');
    assert.equal((await postCall(app, '1', 'moved-away-key-2')).status, 200); // A leaves the list
    await loadMainPage(s, app);
    await openCallView(page);
    await waitForLead(page, 'Dソフト');
    await waitForPosition(page, '1 / 1件');
    assert.ok(await page.isDisabled('#prev-btn'));
    assert.ok(await page.isDisabled('#skip-btn'));
    await waitForWorkState(app, '4', { direct: true, index: 0 });
  });

  await t.test('after a restart of the program the calling view resumes on the same lead', async () => {
    await page.selectOption('#queue-filter', '');
    await waitForLead(page, 'A商事');
    await page.click('#lead-name');
    await page.keyboard.press('Control+ArrowRight');
    await waitForLead(page, 'Bテック');
    await page.keyboard.press('Control+ArrowRight');
    await waitForLead(page, 'C工務店');
    await waitForWorkState(app, '3');
    assert.deepEqual(s.problems, []);
    await s.close();
    await app.stop();

    app = await AppProcess.start(home);
    s = await openPage(browser, app);
    page = s.page;
    await loadMainPage(s, app);
    await openCallView(page);
    await waitForLead(page, 'C工務店');
    assert.equal(await page.textContent('#queue-position'), `3 / ${TOTAL}件`);
    await page.waitForFunction(() => document.getElementById('checkpoint-status').textContent.startsWith('保存済みの架電位置あり（'));
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
