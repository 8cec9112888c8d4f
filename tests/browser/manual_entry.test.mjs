// One company typed in by hand from a business card, against the real program
// and the real Tesseract: the card picture is chosen as a file, read on this
// PC, its candidates applied to the form (asking before overwriting), the
// existing-company check answered, a possible duplicate overridden, and the card
// stored with the new lead and shown in its gallery.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  UNDER_WINE, WIDE, expectToast, leadSQL, screenshot, seededHome, startWithPage,
} from './harness.mjs';

const CARD_LINES = [
  '株式会社青空テクノロジー',
  '営業部 部長',
  '山田 太郎',
  '〒105-0011 東京都港区芝公園1-2-3',
  'TEL 03-1234-5678',
  'FAX 03-1234-5679',
  'yamada@aozora-tech.co.jp',
];
const FONT = '/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf';

// A Japanese business card drawn by ImageMagick (installed with the test tools).
function renderCard(path, width = 2000, height = 1150) {
  assert.ok(existsSync('/usr/bin/convert') && existsSync(FONT), 'ImageMagick and the IPA font come with scripts/install-deps --test');
  const size = Math.floor((height * 6) / 100);
  const args = ['-size', `${width}x${height}`, 'xc:white', '-font', FONT, '-pointsize', String(size), '-fill', 'black'];
  let y = size * 2;
  for (const line of CARD_LINES) {
    args.push('-annotate', `+${Math.floor((size * 3) / 2)}+${y}`, line);
    y += Math.floor((size * 17) / 10);
  }
  execFileSync('/usr/bin/convert', [...args, path]);
}

const candidate = (page, key) => page.locator(`#business-card-candidates [data-key="${key}"] .card-candidate-value`);

// Under Wine the program has no card engine: Wine has no Windows OCR, and the
// Tesseract here is a Linux program.
const noEngine = UNDER_WINE && 'no card engine for the Windows program under Wine';

test('manual entry with a business card', { skip: noEngine }, async (t) => {
  const home = await seededHome(leadSQL({ name: 'あおぞら販売', phone: '03-1234-5678', address: '東京都港区芝1-1' }));
  const card = join(home.root, 'meishi.png');
  renderCard(card);
  const { app, session: s } = await startWithPage(t, home);
  const { page } = s;

  await t.test('the search view opens the folded panel at the name input', async () => {
    await page.click('#main-nav [data-view="search"]');
    await page.click('#search-manual-open');
    assert.ok(await page.isVisible('#view-settings'));
    assert.equal(await page.getAttribute('#manual-lead-panel', 'open'), '');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'manual-name');
  });

  await t.test('the card is read on this PC and its candidates fill the form', async () => {
    assert.equal(await page.textContent('#business-card-status'), '');
    await page.click('#business-card-recognize');
    assert.equal(await page.textContent('#business-card-status'), '名刺のJPEG／PNG画像を選んでください。');
    await page.setInputFiles('#business-card-file', card);
    assert.ok(await page.isVisible('#business-card-preview'));
    assert.ok(await page.isHidden('#business-card-preview-placeholder'));
    await page.click('#business-card-recognize');
    await page.waitForSelector('#business-card-result:not([hidden])', { timeout: 60000 });
    assert.match(await page.textContent('#business-card-status'), /^読取候補が表示されました。/);
    assert.equal(await candidate(page, 'phone').inputValue(), '03-1234-5678');
    assert.equal(await candidate(page, 'fax').inputValue(), '03-1234-5679');
    assert.equal(await candidate(page, 'email').inputValue(), 'yamada@aozora-tech.co.jp');
    assert.match(await page.textContent('#business-card-raw'), /yamada@aozora-tech\.co\.jp/);
    await screenshot(page, 'manual-card-candidates-1366x768');

    await page.fill('#manual-name', '株式会社青空テクノロジー');
    await page.fill('#manual-phone', '03-0000-0000');
    // The operator keeps the typed name: its candidate (when one was read) is unticked.
    const nameRow = page.locator('#business-card-candidates [data-key="name"] .card-candidate-use');
    if (await nameRow.count()) await nameRow.uncheck();
    const rows = await page.locator('#business-card-candidates .card-candidate').count() - (await nameRow.count());
    const overwrite = s.answerDialog(true);
    await page.click('#business-card-apply');
    assert.equal(await overwrite, '電話番号には既に入力があります。OCR候補で上書きしますか？');
    assert.equal(await page.inputValue('#manual-phone'), '03-1234-5678');
    assert.equal(await page.inputValue('#manual-fax'), '03-1234-5679');
    assert.equal(await page.inputValue('#manual-email'), 'yamada@aozora-tech.co.jp');
    assert.equal(await page.inputValue('#manual-name'), '株式会社青空テクノロジー');
    assert.equal(await page.textContent('#business-card-status'),
      rows + '項目を手入力欄へ反映しました。内容を確認し「この1社を登録」から登録前の確認を行ってください。まだ登録されていません。');
  });

  await t.test('the existing company with the same number is offered first; a new company is confirmed', async () => {
    await page.fill('#manual-address', '東京都港区芝公園1-2-3');
    const mark = s.apiRequests.length;
    await page.click('#manual-save');
    await page.waitForSelector('#business-card-existing:not([hidden])');
    assert.equal(await page.textContent('#business-card-status'), '既存企業候補があります。登録する前に、企業IDと情報を確認してください。');
    assert.equal(await page.textContent('#business-card-matches .card-match'),
      '既存企業へ紐づけ：あおぞら販売（ID 1）／03-1234-5678／東京都港区芝1-1［電話番号一致］');
    assert.deepEqual(s.requestsSince(mark, '/api/leads/manual'), []);
    await screenshot(page, 'manual-card-match-1366x768');

    const sure = s.answerDialog(true);
    await page.click('#business-card-matches .card-match-new');
    assert.equal(await sure, '既存企業候補と同一企業・支店ではないことを確認しましたか？\n別会社ならもう一度「この1社を登録」を押してください。');
    assert.equal(await page.textContent('#business-card-status'), '別会社の確認を受け付けました。再度「この1社を登録」を押してください。入力変更時は再照合します。');
  });

  await t.test('the possible duplicate is stored only after the operator overrides it, with its card', async () => {
    const duplicate = s.answerDialog(true);
    s.expectFailure('/api/leads/manual', 409);
    const mark = s.apiRequests.length;
    await page.click('#manual-save');
    const question = await duplicate;
    assert.match(question, /^重複の可能性があります：既存企業「あおぞら販売」/);
    assert.match(question, /\n別拠点などで新規登録が必要な場合だけ「OK」を押してください。既存企業は変更しません。$/);
    await page.waitForSelector('#manual-result >> text=/^登録完了：/');
    assert.match(await page.textContent('#manual-result'),
      /^登録完了：株式会社青空テクノロジー（企業ID 2）。検索・一覧とテレアポで利用できます。/);
    await expectToast(page, '1社を登録しました');
    const posts = s.requestsSince(mark, '/api/leads/manual').map((r) => JSON.parse(r.body));
    assert.equal(posts.length, 2);
    assert.equal(posts[0].confirm_possible_duplicate, undefined);
    assert.equal(posts[1].confirm_possible_duplicate, true);
    assert.equal(posts[1].fax, '03-1234-5679');
    await page.waitForSelector('#business-card-linked >> text=/^企業ID 2に名刺を紐づけました。/');
    assert.equal(await page.textContent('#business-card-status'), '企業取込と名刺の紐づけを確認しました。');
    assert.equal(await page.inputValue('#manual-name'), '');
    assert.equal(await page.inputValue('#business-card-file'), '');
    assert.equal(home.sql('SELECT lead_id, original_name FROM lead_card_images;').trim(), '2|meishi.png');
    await page.waitForFunction(() => document.getElementById('stat-leads').textContent === '2');
    await screenshot(page, 'manual-registered-1366x768');
  });

  await t.test('declining a possible duplicate stores nothing', async () => {
    await page.fill('#manual-name', 'あおぞら販売');
    await page.fill('#manual-address', '別の住所');
    const decline = s.answerDialog(false);
    await page.click('#manual-save');
    await decline;
    await page.waitForSelector('#manual-result >> text=重複の可能性があるため保存を取り消しました。');
    assert.equal(home.sql('SELECT count(*) FROM leads;').trim(), '2');
    await page.click('#manual-reset');
  });

  await t.test('the stored card opens in the new lead\'s gallery', async () => {
    await page.click('#main-nav [data-view="call"]');
    await page.waitForSelector('#lead-name');
    if (await page.textContent('#lead-name') !== '株式会社青空テクノロジー') {
      await page.click('#skip-btn');
      await page.waitForSelector('#lead-name >> text="株式会社青空テクノロジー"');
    }
    await page.waitForSelector('#lead-card-toggle >> text="名刺 1"');
    await page.click('#lead-card-toggle');
    await page.waitForSelector('#lead-card-gallery figure img');
    assert.equal(await page.textContent('#lead-card-gallery figcaption'), 'meishi.png');
    assert.equal(await page.getAttribute('#lead-card-gallery figure a', 'title'), '名刺画像を拡大');
    assert.equal(await page.inputValue('#contact-fax'), '03-1234-5679');
    await page.setViewportSize(WIDE);
    await screenshot(page, 'lead-card-gallery-1920x1080');
    await page.click('#lead-card-toggle');
    assert.ok(await page.isHidden('#lead-card-gallery'));
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
    void app;
  });
});
