// The panels of the lead card against the real program: names and contact
// details edited without a call record, refused when a second tab changed them
// first (nothing overwritten), research notes saved against their revision and
// refused the same way, the lookup links, and the talk texts beside the card.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  WIDE, expectToast, leadSQL, loadMainPage, openPage, screenshot, seededHome, startWithPage,
} from './harness.mjs';

const LEADS = [
  { name: '株式会社テスト商事', phone: '03-1234-5678', address: '丸の内1-1-1', city: '千代田区', contact_name: '山田', email: 'info@test.example' },
  { name: '有限会社みどり工務店', phone: '06-2222-3333', address: '大阪府大阪市北区梅田2-2-2', city: '北区' },
  { name: '住所なし商会', phone: '052-333-4444', city: '名古屋市' },
];

async function showCalling(page, name) {
  await page.click('#main-nav [data-view="call"]');
  await page.waitForSelector(`#lead-name >> text="${name}"`);
}

async function storedLead(app, id) {
  return (await app.api('/api/lead/' + id)).body.lead;
}

test('lead detail panels', async (t) => {
  const home = await seededHome(LEADS.map(leadSQL).join(''));
  const { app, browser, session: s } = await startWithPage(t, home);
  const { page } = s;
  const other = await openPage(browser, app, { sameBrowserAs: s });
  t.after(() => other.close());
  await showCalling(page, '株式会社テスト商事');
  await loadMainPage(other, app);
  await showCalling(other.page, '株式会社テスト商事');

  await t.test('lookup links open a new tab without opener or referrer', async () => {
    const search = page.locator('.lead-name-row a');
    assert.equal(await search.getAttribute('href'), 'https://www.google.com/search?q=' + encodeURIComponent('株式会社テスト商事'));
    const map = page.locator('.address-row a');
    assert.equal(await map.getAttribute('href'),
      'https://www.google.com/maps/search/?api=1&query=' + encodeURIComponent('千代田区 丸の内1-1-1'));
    for (const link of [search, map]) {
      assert.equal(await link.getAttribute('target'), '_blank');
      assert.equal(await link.getAttribute('rel'), 'noopener noreferrer');
    }
  });

  await t.test('names are saved without a call; a second save sends what the first stored', async () => {
    assert.equal(await page.textContent('#lead-people-save-status'), '架電履歴を増やさず氏名を修正できます。');
    await page.fill('#lead-representative-name', '  田中 一郎 ');
    await page.fill('#lead-contact-person-name', '佐藤');
    const mark = s.apiRequests.length;
    await page.click('#lead-people-save');
    await expectToast(page, '代表者名・担当者名を保存しました');
    assert.equal(await page.textContent('#lead-people-save-status'), '保存済み（変更履歴に記録）');
    assert.equal(await page.inputValue('#contact-name'), '佐藤');
    assert.equal(await page.isVisible('#unsaved-indicator'), false);

    await page.fill('#lead-contact-person-name', '鈴木');
    await page.click('#lead-people-save');
    await expectToast(page, '代表者名・担当者名を保存しました');
    const bodies = s.requestsSince(mark, '/api/lead-people').map((r) => JSON.parse(r.body));
    assert.deepEqual(bodies[0], {
      lead_id: '1',
      expected: { representative_name: '', contact_name: '山田' },
      next: { representative_name: '田中 一郎', contact_name: '佐藤' },
    });
    assert.deepEqual(bodies[1].expected, { representative_name: '田中 一郎', contact_name: '佐藤' });
    const lead = await storedLead(app, 1);
    assert.equal(lead.contact_name, '鈴木');
    assert.equal((await app.api('/api/lead/1')).body.history.length, 0);
  });

  await t.test('a name change from a second tab is refused in the first, and nothing is overwritten', async () => {
    // The other tab still shows the names it loaded: its save is the one refused.
    other.expectFailure('/api/lead-people', 409);
    await other.page.fill('#lead-representative-name', '別タブの代表');
    await other.page.click('#lead-people-save');
    await expectToast(other.page, '氏名保存に失敗：別の操作で氏名が変更されました。画面を読み直してください');
    assert.equal(await other.page.textContent('#lead-people-save-status'), '保存失敗：別の操作で氏名が変更されました。画面を読み直してください');
    assert.equal(await other.page.inputValue('#lead-representative-name'), '別タブの代表');
    assert.equal((await storedLead(app, 1)).representative_name, '田中 一郎');
    await screenshot(other.page, 'lead-people-conflict-1366x768');
  });

  await t.test('contact details are saved apart; a change from the second tab is refused', async () => {
    await page.click('#contact-info-panel summary');
    assert.equal(await page.inputValue('#contact-email'), 'info@test.example');
    assert.equal(await page.textContent('#contact-save-status'), '架電履歴・再架電予定は変更しません');
    await page.fill('#contact-fax', '03-1234-5679');
    assert.ok(await page.isVisible('#unsaved-indicator'));
    await page.click('#contact-save');
    await expectToast(page, '企業連絡先を保存しました');
    assert.equal(await page.textContent('#contact-save-status'), '連絡先を保存しました');
    assert.equal(await page.isVisible('#unsaved-indicator'), false);

    other.expectFailure('/api/contact-details', 409);
    await other.page.click('#contact-info-panel summary');
    await other.page.fill('#contact-website', 'https://other.example');
    await other.page.click('#contact-save');
    await other.page.waitForFunction(() => document.getElementById('contact-save-status').textContent.startsWith('保存できません：'));
    const lead = await storedLead(app, 1);
    assert.equal(lead.fax, '03-1234-5679');
    assert.equal(lead.website, '');
    await screenshot(page, 'lead-contact-panel-1366x768');
  });

  await t.test('research is saved against its revision; an overtaken save is refused and keeps the text', async () => {
    await page.click('#research-panel > summary');
    await page.waitForSelector('#research-panel .research-status >> text=未登録');
    assert.equal(await page.textContent('#research-panel .research-sections'), '未登録');
    await page.selectOption('#research-panel .research-picker', 'preset:複合機');
    await page.click('#research-panel >> text=＋ 商材を追加');
    const section = page.locator('#research-panel .research-section').first();
    assert.equal(await section.locator('.research-label').count(), 6);
    await section.locator('.research-value').first().fill('A社 MX-100');
    assert.equal(await page.textContent('#research-panel .research-badge'), '未保存');
    assert.match(await section.locator('summary').textContent(), /1\/6項目入力/);
    const mark = s.apiRequests.length;
    await page.click('#research-panel .research-save');
    await page.waitForSelector('#research-panel .research-status >> text=情報収集項目を保存しました。架電履歴は変更していません。');
    assert.equal(await page.textContent('#research-panel .research-sections'), '1商材を登録中');
    const [put] = s.requestsSince(mark, '/api/research/1');
    assert.equal(JSON.parse(put.body).revision, 0);
    await screenshot(page, 'lead-research-1366x768');

    // The second tab reads the saved document and overtakes the first.
    await other.page.click('#research-panel > summary');
    await other.page.click('#research-panel .research-reload');
    await other.page.waitForSelector('#research-panel .research-section');
    await other.page.click('#research-panel .research-section summary');
    await other.page.locator('#research-panel .research-value').first().fill('B社 C-300');
    await other.page.click('#research-panel .research-save');
    await other.page.waitForSelector('#research-panel .research-status >> text=情報収集項目を保存しました。架電履歴は変更していません。');

    s.expectFailure('/api/research/1', 409);
    await section.locator('.research-value').nth(1).fill('リース');
    await page.click('#research-panel .research-save');
    await page.waitForSelector('#research-panel .research-badge >> text=競合を検知');
    assert.equal(await page.textContent('#research-panel .research-status'),
      '情報収集項目が別画面で更新されています。最新情報を読み込んでから再編集してください　入力内容は残っています。必要ならコピーしてから最新情報を読み込んでください。');
    assert.equal(await section.locator('.research-value').nth(1).inputValue(), 'リース');
    const stored = (await app.api('/api/research/1')).body;
    assert.equal(stored.revision, 2);
    assert.equal(stored.sections[0].fields[0].value, 'B社 C-300');
    assert.equal(stored.sections[0].fields[1].value, '');
  });

  await t.test('moving to another lead with unsaved research asks; answering no keeps the lead', async () => {
    const question = s.answerDialog(false);
    await page.click('#skip-btn');
    assert.equal(await question, '情報収集項目に未保存の変更があります。保存せずに別の企業へ移動しますか？');
    assert.equal(await page.textContent('#lead-name'), '株式会社テスト商事');

    const reload = s.answerDialog(true);
    await page.click('#research-panel .research-reload');
    await reload;
    await page.waitForSelector('#research-panel .research-badge >> text=保存済み');
    await page.click('#research-panel .research-section summary');
    assert.equal(await page.locator('#research-panel .research-value').first().inputValue(), 'B社 C-300');
  });

  await t.test('a lead whose address contains its city links the address alone; none without address', async () => {
    await page.click('#skip-btn');
    await page.waitForSelector('#lead-name >> text="有限会社みどり工務店"');
    assert.equal(await page.getAttribute('.address-row a', 'href'),
      'https://www.google.com/maps/search/?api=1&query=' + encodeURIComponent('大阪府大阪市北区梅田2-2-2'));
    await page.click('#skip-btn');
    await page.waitForSelector('#lead-name >> text="住所なし商会"');
    assert.equal(await page.locator('.address-row a').count(), 0);
    assert.equal(await page.locator('.lead-name-row a').count(), 1);
  });

  await t.test('the talk panel switches texts and the card previews the appointment talk', async () => {
    assert.match(await page.textContent('#talk-content'), /^お世話になっております。/);
    await page.click('#talk-tabs [data-index="3"]');
    assert.match(await page.textContent('#talk-content'), /^詳細をご説明するお時間を15分ほど/);
    assert.equal(await page.getAttribute('#talk-tabs [data-index="3"]', 'aria-selected'), 'true');
    assert.equal(await page.locator('#talk-tabs .talk-tab.active').count(), 1);
    assert.match(await page.textContent('#appointment-talk-quick'), /詳細をご説明するお時間を15分ほど/);
    await page.setViewportSize(WIDE);
    await screenshot(page, 'lead-card-1920x1080');
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
    assert.deepEqual(other.problems, []);
  });
});
