// From an appointment to a deal and its visits, against the real program: the
// deal opened from the calling view, moved through its stages in the deals
// view, a planned visit recorded and then corrected with its earlier version
// kept, the lead's visit history in the calling view, the visited company opened
// in visit mode, and the talk scripts edited and shown beside the lead card.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  LAPTOP, WIDE, expectToast, leadSQL, screenshot, seededHome, startWithPage,
} from './harness.mjs';

const LEADS = [
  { name: '株式会社アポ商事', phone: '03-5555-0001', address: '東京都港区芝1-1', status: 'アポ取得', appointment_at: '2030-06-01T10:00' },
  { name: '次の候補株式会社', phone: '03-5555-0002' },
];

async function saveDealAs(page, { stage, amount }) {
  await page.click('#deal-rows >> text=案件編集');
  assert.equal(await page.textContent('#deal-modal-title'), '案件を編集');
  await page.selectOption('#deal-stage', stage);
  if (amount !== undefined) await page.fill('#deal-amount', String(amount));
  await page.click('#deal-submit');
  await expectToast(page, '営業案件を保存しました');
  await page.waitForSelector(`#deal-rows td >> text="${stage}"`);
}

const STAGE_NOTE = ' 案件の段階は自動変更されません。必要なら案件編集で更新してください。';

test('deals, visits and talk scripts', async (t) => {
  const home = await seededHome(LEADS.map(leadSQL).join(''));
  const { app, session: s } = await startWithPage(t, home);
  const { page } = s;
  await page.click('#main-nav [data-view="call"]');
  await page.waitForSelector('#lead-name >> text="株式会社アポ商事"');

  await t.test('a deal is created from the appointment in the calling view; an empty amount is 0', async () => {
    await page.click('#quick-new-deal');
    assert.equal(await page.textContent('#deal-modal-title'), '新規営業案件');
    assert.equal(await page.textContent('#deal-lead-name'), '株式会社アポ商事');
    assert.equal(await page.inputValue('#deal-stage'), '見込み');
    assert.equal(await page.inputValue('#deal-amount'), '0');
    await page.fill('#deal-title', 'Web制作提案');
    await page.fill('#deal-amount', '');
    await screenshot(page, 'deal-dialog-1366x768');
    const mark = s.apiRequests.length;
    await page.click('#deal-submit');
    await expectToast(page, '営業案件を保存しました');
    assert.ok(await page.isHidden('#deal-modal'));
    const [post] = s.requestsSince(mark, '/api/deals');
    assert.deepEqual(JSON.parse(post.body), { id: 0, lead_id: '1', title: 'Web制作提案', stage: '見込み', amount: 0, memo: '' });
  });

  await t.test('the deal moves through its stages in the deals view', async () => {
    await page.click('#main-nav [data-view="deals"]');
    await page.waitForSelector('#deal-rows >> text=Web制作提案');
    assert.equal(await page.textContent('#deal-summary'), '案件1件／最大100件を表示');
    await saveDealAs(page, { stage: '商談中', amount: 1200000 });
    assert.equal(await page.textContent('#deal-rows td.num'), '1,200,000');
    await saveDealAs(page, { stage: '見積提出' });
    await saveDealAs(page, { stage: '受注' });
    await page.selectOption('#deal-filter', '失注');
    await page.waitForSelector('#deal-rows >> text=営業案件はありません。');
    await page.selectOption('#deal-filter', '受注');
    await page.waitForSelector('#deal-rows >> text=Web制作提案');
    await screenshot(page, 'deals-view-1366x768');
  });

  await t.test('a result without an actual visit time is stopped before any request', async () => {
    await page.click('#deal-rows >> text=訪問予定・結果');
    await page.waitForSelector('#visit-history >> text=この案件の訪問記録はまだありません。');
    assert.equal(await page.textContent('#visit-deal-name'), '株式会社アポ商事 ／ Web制作提案');
    assert.equal(await page.inputValue('#visit-result'), '未実施');
    const mark = s.apiRequests.length;
    await page.selectOption('#visit-result', '受注');
    await page.click('#visit-save');
    await expectToast(page, '実際の訪問結果を記録するには「訪問実施日時」を入力してください');
    assert.deepEqual(s.requestsSince(mark, '/api/sales-visits').filter((r) => r.method === 'POST'), []);
  });

  await t.test('a planned visit is recorded; its card offers no earlier version', async () => {
    await page.selectOption('#visit-result', '未実施');
    await page.fill('#visit-appointment-owner', '架電 花子');
    await page.fill('#visit-owner', '営業 太郎');
    await page.fill('#visit-scheduled', '2030-06-01T10:00');
    await page.click('#visit-save');
    await page.waitForSelector('#visit-save-state >> text=訪問予定を登録しました。' + STAGE_NOTE);
    await page.waitForSelector('#visit-history .visit-card');
    assert.match(await page.textContent('#visit-history .visit-card summary'), /^訪問予定・未実施 2030\/06\/01 10:00 Web制作提案（詳細を開く）$/);
    assert.equal(await page.locator('#visit-history .visit-versions-toggle').count(), 0);
    assert.equal(await page.inputValue('#visit-owner'), '');
  });

  await t.test('correcting the visit keeps the earlier version, numbered 1', async () => {
    await page.click('#visit-history .visit-card summary');
    await page.click('#visit-history >> text=この記録を訂正');
    assert.equal(await page.textContent('#visit-save'), '訂正内容を保存');
    assert.equal(await page.inputValue('#visit-owner'), '営業 太郎');
    await page.fill('#visit-visited', '2030-06-01T10:30');
    await page.selectOption('#visit-result', '受注');
    await page.fill('#visit-memo', '複合機2台で受注');
    const question = s.answerDialog(true);
    await page.click('#visit-save');
    assert.equal(await question, '以前の訪問記録を訂正します。訂正前の内容は履歴として保存されます。よろしいですか？');
    await page.waitForSelector('#visit-save-state >> text=訂正内容を保存しました。訂正前の内容も履歴に残ります。' + STAGE_NOTE);
    assert.equal(await page.textContent('#visit-save'), '訪問記録を保存');
    // The list reloads after the save's message.
    await page.waitForSelector('#visit-history .visit-card summary >> text=/^訪問実施・受注 2030\\/06\\/01 10:30/');
    const card = page.locator('#visit-history .visit-card').first();
    await card.locator('summary').click();
    await card.locator('.visit-versions-toggle').click();
    await card.locator('.visit-version').waitFor();
    assert.equal(await card.locator('.visit-version').count(), 1);
    assert.match(await card.locator('.visit-version strong').textContent(), /^第1版（.+ に訂正）$/);
    assert.match(await card.locator('.visit-version').textContent(), /予定2030\/06\/01 10:00実施—結果未実施/);
    await screenshot(page, 'visit-dialog-1366x768');
    await page.setViewportSize(WIDE);
    await screenshot(page, 'visit-dialog-1920x1080');
    await page.setViewportSize(LAPTOP);
    await page.click('#visit-close');
    assert.ok(await page.isHidden('#visit-modal'));
  });

  await t.test('the calling view shows the lead\'s visits and opens the visited company in visit mode', async () => {
    const offer = s.answerDialog(false);
    await page.click('#deal-rows >> text=訪問企業の情報を入力');
    assert.match(await offer, /^現在の検索条件と架電途中の位置を保存して、訪問企業を開きますか？/);
    await expectToast(page, '訪問企業の情報収集項目に入力できます。保存した架電位置へは専用ボタンから戻れます');
    assert.ok(await page.isVisible('#visit-mode-bar'));
    assert.equal(await page.textContent('#lead-name'), '株式会社アポ商事');
    assert.equal(await page.textContent('#call-visit-history'), '履歴を確認するにはここを開いてください。');
    await page.click('#call-visit-panel summary');
    await page.waitForSelector('#call-visit-history .visit-card');
    assert.match(await page.textContent('#call-visit-history .visit-card summary'), /^訪問実施・受注/);
    await page.click('#call-visit-history .visit-card summary');
    await page.click('#call-visit-history >> text=訪問管理で開く');
    await page.waitForSelector('#visit-history .visit-card');
    assert.equal(await page.textContent('#visit-deal-name'), '株式会社アポ商事 ／ Web制作提案');
    await page.click('#visit-close');
    await screenshot(page, 'calling-visit-history-1366x768');
  });

  await t.test('talk scripts are edited in their view and shown in the calling view', async () => {
    await page.click('#app-menu-toggle');
    await page.click('#app-menu [data-view="talkedit"]');
    assert.match(await page.inputValue('#talk-edit-body'), /^お世話になっております。/);
    await page.selectOption('#talk-select', '3');
    assert.match(await page.inputValue('#talk-edit-body'), /^詳細をご説明するお時間/);
    await page.fill('#talk-edit-body', '');
    await page.click('#talk-save');
    await expectToast(page, '営業トークを保存しました');
    assert.equal(await page.textContent('#talk-save-state'), '保存しました（再起動後も残ります）');
    await page.selectOption('#talk-select', '0');
    await page.fill('#talk-edit-body', 'はじめまして、ベルモラの者です。\n担当者様をお願いします。');
    await page.click('#talk-save');
    await expectToast(page, '営業トークを保存しました');
    await screenshot(page, 'talk-editor-1366x768');

    await page.click('#main-nav [data-view="call"]');
    assert.equal(await page.textContent('#talk-content'), 'はじめまして、ベルモラの者です。\n担当者様をお願いします。');
    assert.equal(await page.textContent('#appointment-talk-body'), 'アポトークは未登録です。営業トーク編集から登録できます。');
    const stored = (await app.api('/api/scripts')).body.items;
    assert.equal(stored[0], 'はじめまして、ベルモラの者です。\n担当者様をお願いします。');
    assert.equal(stored[3], '');
    await page.setViewportSize(WIDE);
    await screenshot(page, 'calling-talk-1920x1080');
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
