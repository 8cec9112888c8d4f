// The phone link with a real browser on both sides: the PC page (laptop size) in
// the PC's namespace and a phone-sized, touch-enabled page in the phone's
// namespace of a private test LAN. The operator consents and starts the LAN
// link, the phone opens the QR link, the operator approves; the phone follows
// the lead the PC shows (a callback tab's over the main tab's), refuses to dial
// a number that the PC blocked meanwhile, hides a do-not-call number, and shows
// that it is cut off once the PC stops the link. The second test takes the
// phone page through pairing by code, used and malformed QR links, a reload,
// and the limits of the armed dial link. The third pairs over HTTPS, the phone's
// browser trusting the authority the PC made (as the operator would install it).
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  LAPTOP, expectToast, leadSQL, loadMainPage, openPage, screenshot, seededHome, startWithPage,
} from './harness.mjs';
import {
  PC_ADDRESS, PHONE_ADDRESS, insideTestLAN, launchPhoneBrowser, runInsideTestLAN,
} from './test_lan.mjs';

if (!insideTestLAN()) process.exit(await runInsideTestLAN(import.meta.url));

const LEADS = [
  { name: '株式会社テスト商事', phone: '03-1234-5678' },
  { name: '有限会社みどり工務店', phone: '06-2222-3333' },
  { name: '合同会社あさひ再架電', phone: '045-333-4444', status: '再架電' },
];
const PHONE_URL = `http://${PC_ADDRESS}:62105/mobile`;
const PHONE_UA = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Mobile Safari/537.36';
const CONSENT_REFUSAL = 'テレアポ画面で利用条件を確認・同意してから接続してください';
const PENDING_TOAST = '📱 スマホから接続要求が届きました。テレアポの「スマホ連携」で承認してください';

// The phone page, with everything that went wrong on it collected in `problems`.
// `allow` holds patterns of console errors that a step provokes on purpose.
async function openPhone(browser) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, userAgent: PHONE_UA,
    locale: 'ja-JP', timezoneId: 'Asia/Tokyo',
  });
  const page = await context.newPage();
  // The phone server serves the page, its script and style only: the browser's
  // own look for an icon is answered 404, which is no fault of the page.
  const phone = { page, context, problems: [], requests: [], allow: [/404 \(Not Found\) \S+\/favicon\.ico$/] };
  page.on('request', (req) => phone.requests.push(new URL(req.url()).pathname));
  page.on('pageerror', (err) => phone.problems.push('page error: ' + err.message));
  page.on('console', (msg) => {
    if (msg.type() !== 'error') return;
    const text = msg.text() + ' ' + (msg.location()?.url || '');
    if (!phone.allow.some((pattern) => pattern.test(text))) phone.problems.push('console error: ' + text);
  });
  page.on('requestfailed', (req) => {
    const text = `${req.url()} ${req.failure()?.errorText}`;
    if (!phone.allow.some((pattern) => pattern.test(text))) phone.problems.push('request failed: ' + text);
  });
  return phone;
}

const phoneText = (phone, id) => phone.page.textContent('#' + id);

async function waitPhoneText(phone, id, want, timeout = 8000) {
  await phone.page.waitForFunction(([key, text]) => document.getElementById(key)?.textContent === text, [id, want], { timeout })
    .catch(async () => {
      throw new Error(`#${id} shows "${await phoneText(phone, id)}", not "${want}"`);
    });
}

// Consent and a LAN start through the dialog (the easy LAN link unless another
// start button is named); answers the start's question.
async function startLANFromDialog(pc, button = '#mobile-start-lan-btn') {
  await pc.page.click('#mobile-preview-open');
  await pc.page.check('#mobile-consent-understood');
  await pc.page.click('#mobile-consent-accept');
  await pc.page.waitForSelector('#mobile-consented-controls', { state: 'visible' });
  // The other starts sit among the extended settings, folded away at first.
  if (!(await pc.page.isVisible(button))) await pc.page.click(`details:has(${button}) > summary`);
  const confirmed = pc.answerDialog(true);
  await pc.page.click(button);
  await expectToast(pc.page, '操作を受け付けました');
  return confirmed;
}

// Approves the pending phone in the open dialog; answers the question asked first.
async function approveOnPC(pc) {
  const confirmed = pc.answerDialog(true);
  await pc.page.click('#mobile-approve-btn');
  await expectToast(pc.page, 'スマホの接続を承認しました');
  return confirmed;
}

async function waitForPCLead(page, name) {
  await page.waitForSelector(`#lead-name >> text="${name}"`);
}

// Counts how often the PC's toast line is set to `text`.
async function countToasts(page, text) {
  await page.evaluate((wanted) => {
    window.__toastCount = 0;
    new MutationObserver(() => {
      if (document.getElementById('toast').textContent === wanted) window.__toastCount += 1;
    }).observe(document.getElementById('toast'), { childList: true, characterData: true, subtree: true });
  }, text);
}

// A call write-up with result 架電禁止, as the calling view posts it.
function doNotCallWriteUp(leadId) {
  return {
    lead_id: String(leadId), result: '架電禁止', contact_name: '', callback_at: null, callback_action: 'keep',
    expected_callback_at: '', expected_contact_name: '', appointment_at: null, memo: '',
    idempotency_key: 'phone-link-dnc-' + leadId,
  };
}

// Holds the phone's lead reads until release() is called, as a slow network
// would: the page keeps what it verified last, and requests reach the real
// server once released.
async function holdLeadReads(page) {
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  const handler = async (route) => {
    await released;
    await route.continue().catch(() => {});
  };
  await page.route('**/phone/current', handler);
  return async () => {
    release();
    await page.unroute('**/phone/current', handler);
  };
}

test('phone link between the PC page and a phone', async (t) => {
  const home = await seededHome(LEADS.map(leadSQL).join(''));
  const { app, browser, session: pc } = await startWithPage(t, home);
  const { page } = pc;
  const phoneBrowser = await launchPhoneBrowser();
  t.after(() => phoneBrowser.close());
  const phone = await openPhone(phoneBrowser);
  const shots = async (step) => {
    await screenshot(page, `phone-link-${step}-pc`);
    await screenshot(phone.page, `phone-link-${step}-phone`);
  };

  await page.click('#main-nav [data-view="call"]');
  await waitForPCLead(page, '株式会社テスト商事');

  await t.test('the dialog asks for consent before any mode can start', async () => {
    await page.click('#mobile-preview-open');
    assert.ok(await page.isVisible('#mobile-consent-stage'));
    assert.equal(await page.isVisible('#mobile-consented-controls'), false);
    assert.ok(await page.isDisabled('#mobile-consent-accept'));
    await page.check('#mobile-consent-understood');
    await page.click('#mobile-consent-accept');
    await expectToast(page, '注意事項への同意を受け付けました。連携はまだOFFです。');
    assert.ok(await page.isVisible('#mobile-consented-controls'));
    assert.equal(await page.evaluate(() => document.activeElement.id), 'mobile-start-lan-btn');
    assert.equal(await page.textContent('#mobile-state'), '連携OFF：まず「① スマホ連携をON」を押してください');
    assert.ok(await page.isDisabled('#mobile-off-btn'));
    assert.ok(await page.isDisabled('#mobile-code-btn'));
  });

  await t.test('a start the server refuses is shown, and the link stays off', async () => {
    // Consent given in the page but withdrawn on the server (as by a stop elsewhere).
    await app.api('/api/mobile/stop', { method: 'POST' });
    pc.expectFailure('/api/mobile/start-lan', 403);
    const confirmed = pc.answerDialog(true);
    await page.click('#mobile-start-lan-btn');
    assert.match(await confirmed, /HTTP非暗号化のLAN接続をONにします/);
    await expectToast(page, 'スマホ連携: ' + CONSENT_REFUSAL);
    assert.equal(await page.textContent('#mobile-connection-method'), 'スマホ連携：停止中');
    // The refusal itself is the one 403 this step provokes.
    const refused = pc.problems.filter((p) => p.includes('/api/mobile/start-lan') && p.includes(CONSENT_REFUSAL));
    assert.equal(refused.length, 1);
    pc.problems.splice(pc.problems.indexOf(refused[0]), 1);
    await app.api('/api/mobile/consent', { method: 'POST', body: { accepted: true, consent_version: 'http-lan-preview-v2' } });
  });

  await t.test('the LAN link starts with a QR code and a four-digit code', async () => {
    const confirmed = pc.answerDialog(true);
    await page.click('#mobile-start-lan-btn');
    await confirmed;
    await expectToast(page, '操作を受け付けました');
    assert.equal(await page.textContent('#mobile-url'), PHONE_URL);
    assert.equal(await page.textContent('#mobile-connection-method'),
      '⚠️ LANかんたん接続中（HTTP／暗号化なし）。信頼できるLAN・架空データ限定です。');
    assert.match(await page.textContent('#mobile-code'), /^[0-9]{4}$/);
    assert.match(await page.textContent('#mobile-code-expiry'), /^（[0-9]{2}:[0-9]{2}:[0-9]{2}まで）$/);
    assert.equal(await page.textContent('#mobile-state'), '⏳ QRコードを読み取るか、スマホで4桁コードを入力してください');
    assert.equal(await page.getAttribute('#mobile-state', 'class'), 'mobile-state waiting');
    for (const id of ['mobile-start-lan-btn', 'mobile-start-trusted-https-btn', 'mobile-start-safe-btn', 'mobile-start-btn']) {
      assert.ok(await page.isDisabled('#' + id), id + ' is disabled while a mode runs');
    }
    assert.ok(await page.isVisible('#mobile-qr-wrap'));
    assert.equal(await page.textContent('#mobile-qr-guide'), 'QRは1回限り・60秒有効。読取後はPC承認をお願いします。');
    // 6 px per module, 4 modules of white around, the first finder pattern's
    // corner dark: a QR symbol has 17 + 4·version modules a side.
    const qr = await page.evaluate(() => {
      const canvas = document.getElementById('mobile-qr');
      const pixel = (x, y) => [...canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)];
      return { side: canvas.width, height: canvas.height, corner: pixel(24, 24), quiet: pixel(23, 23) };
    });
    assert.equal(qr.side, qr.height);
    const modules = qr.side / 6 - 8;
    assert.ok(Number.isInteger(modules) && modules >= 21 && (modules - 17) % 4 === 0, `${modules} modules`);
    assert.deepEqual(qr.corner, [0x10, 0x18, 0x20]);
    assert.deepEqual(qr.quiet, [255, 255, 255]);
    await shots('1-started');
  });

  await t.test('the phone opens the QR link and the PC is asked to approve it', async () => {
    await countToasts(page, PENDING_TOAST);
    const state = (await app.api('/api/mobile/state')).body;
    assert.ok(state.qr_url.startsWith(PHONE_URL + '#pair='));
    await phone.page.goto(state.qr_url);
    await waitPhoneText(phone, 'pair-msg', 'PC側の青い承認案内を確認してください。');
    assert.equal(phone.page.url(), PHONE_URL, 'the secret left the address bar');
    await page.waitForSelector('#mobile-pending-banner', { state: 'visible' });
    assert.ok(await page.isVisible('#mobile-approval-box'));
    assert.equal(await page.isVisible('#mobile-no-pending'), false);
    assert.equal(await page.textContent('#mobile-request-source'), `要求方法：QRコード　接続端末IP：${PHONE_ADDRESS}`);
    assert.equal(await page.textContent('#mobile-request-expiry'), '残り約5分');
    assert.equal(await page.textContent('#mobile-state'),
      '🔔 承認待ち：スマホから接続要求が届きました。下の青いボタンで承認してください');
    await page.waitForTimeout(2500); // two more polls see the same request
    assert.equal(await page.evaluate(() => window.__toastCount), 1, 'the request is announced once');
    await shots('2-pending');
  });

  await t.test('after approval the phone shows the lead the PC shows', async () => {
    assert.match(await approveOnPC(pc), /この端末に架電先の表示を許可します/);
    assert.equal(await page.textContent('#mobile-state'), '✅ 接続完了：スマホとPCが連携中です');
    await page.waitForSelector('#mobile-pending-banner', { state: 'hidden' });
    await waitPhoneText(phone, 'company', '株式会社テスト商事');
    assert.equal(await phoneText(phone, 'number'), '03-1234-5678');
    assert.equal(await phoneText(phone, 'dial'), '① 最新の発信先を確認');
    assert.equal(await phone.page.isVisible('#pair'), false);
    await page.click('#mobile-quick-close');
    assert.equal(await page.isVisible('#mobile-quick-modal'), false);

    await page.click('#skip-btn');
    await waitForPCLead(page, '有限会社みどり工務店');
    await waitPhoneText(phone, 'company', '有限会社みどり工務店');
    assert.equal(await phoneText(phone, 'number'), '06-2222-3333');
    await shots('3-paired');
  });

  await t.test('the dial link is handed out only after a fresh check, and followed by the tap', async () => {
    await phone.page.tap('#dial');
    await phone.page.waitForSelector('#dial-link', { state: 'visible' });
    assert.equal(await phone.page.getAttribute('#dial-link', 'href'), 'tel:0622223333');
    await phone.page.waitForTimeout(1500); // a read of the lead passes meanwhile
    assert.equal(await phoneText(phone, 'status'),
      '有限会社みどり工務店／06-2222-3333 を確認しました。5秒以内に②をタップし、電話アプリでも番号を確認してください。');
    await shots('4-armed');
    // Note whether the page lets the tap follow the link; the browser here has
    // no dialler, so the navigation itself is stopped after the page decided.
    await phone.page.evaluate(() => {
      window.addEventListener('click', (e) => {
        if (!e.target.closest('#dial-link')) return;
        window.__followed = !e.defaultPrevented;
        e.preventDefault();
      });
    });
    await phone.page.tap('#dial-link');
    assert.equal(await phone.page.evaluate(() => window.__followed), true);
    await waitPhoneText(phone, 'status', '電話アプリで番号と発信先を最終確認してください。');
    await phone.page.waitForSelector('#dial-link', { state: 'hidden' });
  });

  await t.test('a number blocked on the PC after the phone verified it gets no dial link', async () => {
    const shownLead = '2';
    await phone.page.waitForResponse((r) => r.url().endsWith('/phone/current') && r.ok());
    const release = await holdLeadReads(phone.page);
    phone.allow.push(/dial-check.*409|409.*dial-check/, /phone\/current net::ERR_ABORTED/);
    const saved = await app.api('/api/call', { method: 'POST', body: doNotCallWriteUp(shownLead) });
    assert.equal(saved.status, 200, JSON.stringify(saved.body));
    await phone.page.tap('#dial');
    await waitPhoneText(phone, 'status',
      '発信前確認に失敗しました：番号変更・架電禁止・重複禁止のため発信できません。PCで確認してください');
    assert.equal(await phone.page.isVisible('#dial-link'), false);
    assert.equal(await phoneText(phone, 'number'), '―');
    await release();
    // At the next read the phone learns the lead is do-not-call and keeps its number hidden.
    await waitPhoneText(phone, 'dial', '架電禁止');
    assert.equal(await phoneText(phone, 'company'), '有限会社みどり工務店');
    assert.equal(await phoneText(phone, 'number'), '―');
    assert.equal(await phoneText(phone, 'status'), '架電禁止の企業です。発信できません。');
    assert.ok(await phone.page.isDisabled('#dial'));
    await shots('5-do-not-call');
  });

  await t.test("a callback tab's lead wins over the main tab's until the callback tab closes", async () => {
    const callbackTab = await openPage(browser, app, { viewport: LAPTOP });
    await loadMainPage(callbackTab, app, '?callback_lead=3');
    await waitForPCLead(callbackTab.page, '合同会社あさひ再架電');
    await waitPhoneText(phone, 'company', '合同会社あさひ再架電');
    await page.click('#prev-btn');
    await waitForPCLead(page, '株式会社テスト商事');
    await page.waitForTimeout(3000); // the phone reads twice meanwhile
    assert.equal(await phoneText(phone, 'company'), '合同会社あさひ再架電');
    await screenshot(callbackTab.page, 'phone-link-6-callback-tab-pc');
    await screenshot(phone.page, 'phone-link-6-callback-tab-phone');
    assert.deepEqual(callbackTab.problems, []);
    await callbackTab.close();
    await waitPhoneText(phone, 'company', '株式会社テスト商事');
  });

  await t.test('stopping the link on the PC shows the phone that it is cut off', async () => {
    phone.allow.push(/ERR_CONNECTION_REFUSED|ERR_CONNECTION_RESET|ERR_ABORTED|ERR_EMPTY_RESPONSE/);
    await page.click('#mobile-preview-open');
    await page.click('#mobile-off-btn');
    await expectToast(page, '操作を受け付けました');
    assert.ok(await page.isVisible('#mobile-consent-stage'), 'consent is asked for again');
    assert.equal(await page.isChecked('#mobile-consent-understood'), false);
    await waitPhoneText(phone, 'number', '―');
    await phone.page.waitForSelector('#disconnected', { state: 'visible', timeout: 16000 });
    assert.equal(await phoneText(phone, 'connection-badge'), '● 接続確認できません');
    assert.ok(await phone.page.isDisabled('#dial'));
    await shots('7-stopped');
    await phone.page.tap('#pair-again');
    assert.ok(await phone.page.isVisible('#pair'));
    assert.equal(await phoneText(phone, 'pair-msg'), 'PCで新しいQRまたは4桁コードを発行してください');
  });

  assert.deepEqual(pc.problems, []);
  assert.deepEqual(phone.problems, []);
});

test('phone page: pairing by code, used and broken QR links, the limits of the dial link, reload', async (t) => {
  const home = await seededHome(LEADS.slice(0, 2).map(leadSQL).join(''));
  const { app, session: pc } = await startWithPage(t, home);
  const { page } = pc;
  const phoneBrowser = await launchPhoneBrowser();
  t.after(() => phoneBrowser.close());
  const first = await openPhone(phoneBrowser);
  const phone = await openPhone(phoneBrowser);
  await page.click('#main-nav [data-view="call"]');
  await waitForPCLead(page, '株式会社テスト商事');
  await startLANFromDialog(pc);

  await t.test('a QR link opened a second time is refused, and its secret leaves the address bar', async () => {
    const link = (await app.api('/api/mobile/state')).body.qr_url;
    await first.page.goto(link);
    await waitPhoneText(first, 'pair-msg', 'PC側の青い承認案内を確認してください。');
    phone.allow.push(/403 \(Forbidden\) \S+\/phone\/request$/);
    await phone.page.goto(link);
    await waitPhoneText(phone, 'pair-msg', '接続要求に失敗：QRまたは4桁コードが無効・期限切れです');
    assert.equal(phone.page.url(), PHONE_URL);
    assert.ok(await phone.page.isEnabled('#pair-btn'));
  });

  await t.test('a malformed QR secret is not sent', async () => {
    const mark = phone.requests.length;
    await phone.page.goto('about:blank');
    await phone.page.goto(PHONE_URL + '#pair=0123');
    await waitPhoneText(phone, 'pair-msg', 'QRコードが無効です。PCで新しいQRを発行してください。');
    assert.equal(phone.page.url(), PHONE_URL);
    assert.deepEqual(phone.requests.slice(mark).filter((path) => path.startsWith('/phone/')), []);
  });

  await t.test('a typed code pairs once approved, and the request it replaced is told so', async () => {
    first.allow.push(/403 \(Forbidden\) \S+\/phone\/status$/);
    await page.click('#mobile-code-btn');
    await expectToast(page, '操作を受け付けました');
    await waitPhoneText(first, 'pair-msg', '認証期限が切れました。PCで新しい4桁を発行してください。');
    const code = await page.textContent('#mobile-code');
    await phone.page.fill('#pair-code', '12a');
    await phone.page.tap('#pair-btn');
    assert.equal(await phoneText(phone, 'pair-msg'), '4桁の数字を入力してください');
    await phone.page.fill('#pair-code', code);
    await phone.page.press('#pair-code', 'Enter');
    await waitPhoneText(phone, 'pair-msg', 'PC側の青い承認案内を確認してください。');
    await page.waitForFunction(() => document.getElementById('mobile-request-source').textContent.startsWith('要求方法：4桁コード'));
    await approveOnPC(pc);
    await waitPhoneText(phone, 'company', '株式会社テスト商事');
    await page.click('#mobile-quick-close');
  });

  await t.test('a reload keeps the session but shows no lead until the PC confirms it', async () => {
    phone.allow.push(/phone\/current net::ERR_ABORTED/);
    const release = await holdLeadReads(phone.page);
    await phone.page.reload();
    assert.equal(await phoneText(phone, 'company'), '―');
    assert.equal(await phoneText(phone, 'number'), '―');
    assert.equal(await phoneText(phone, 'status'), 'PCとの接続を確認しています。');
    assert.equal(await phone.page.isVisible('#pair'), false);
    await release();
    await waitPhoneText(phone, 'company', '株式会社テスト商事');
    assert.equal(await phoneText(phone, 'number'), '03-1234-5678');
  });

  await t.test('an armed link that nobody taps is gone after 5.2 seconds', async () => {
    await phone.page.tap('#dial');
    await phone.page.waitForSelector('#dial-link', { state: 'visible' });
    await phone.page.waitForSelector('#dial-link', { state: 'hidden', timeout: 7000 });
    await waitPhoneText(phone, 'status', '発信前確認の期限が切れました。もう一度①から操作してください。');
    await phone.page.waitForTimeout(1500); // the reads that follow leave the message up
    assert.equal(await phoneText(phone, 'status'), '発信前確認の期限が切れました。もう一度①から操作してください。');
  });

  await t.test('a lead switched on the PC between the two taps takes the link away', async () => {
    await phone.page.tap('#dial');
    await phone.page.waitForSelector('#dial-link', { state: 'visible' });
    await page.click('#skip-btn');
    await waitPhoneText(phone, 'company', '有限会社みどり工務店');
    assert.equal(await phone.page.isVisible('#dial-link'), false);
    assert.equal(await phone.page.getAttribute('#dial-link', 'href'), null);
    // A tap that still reaches the old link (one on its way as the screen changed) is refused.
    await phone.page.$eval('#dial-link', (link) => link.click());
    await waitPhoneText(phone, 'status', '番号の確認期限が切れました。もう一度①から操作してください。');
  });

  assert.deepEqual(pc.problems, []);
  assert.deepEqual(first.problems, []);
  assert.deepEqual(phone.problems, []);
});

test('the same pairing over HTTPS, the phone trusting the PC\'s own authority', async (t) => {
  const home = await seededHome(LEADS.map(leadSQL).join(''));
  const { app, session: pc } = await startWithPage(t, home);
  const { page } = pc;
  await page.click('#main-nav [data-view="call"]');
  await waitForPCLead(page, '株式会社テスト商事');
  await startLANFromDialog(pc, '#mobile-start-btn');
  const httpsURL = `https://${PC_ADDRESS}:62102/mobile`;
  assert.equal((await app.api('/api/mobile/state')).body.url, httpsURL);
  assert.equal(await page.textContent('#mobile-url'), httpsURL);

  // The phone's browser trusts the authority the PC made at this start, as the
  // operator would have it installed on the phone.
  const authority = join(home.dataDir, 'mobile_tls', 'Velmora_Kestova_Local_CA.crt');
  const phoneBrowser = await launchPhoneBrowser({ trustedAuthority: authority });
  t.after(() => phoneBrowser.close());
  const phone = await openPhone(phoneBrowser);
  await phone.page.goto(httpsURL);
  // This mode makes no code at its start: the operator asks for one.
  assert.equal(await page.textContent('#mobile-code'), '—');
  await page.click('#mobile-code-btn');
  await expectToast(page, '操作を受け付けました');
  await page.waitForFunction(() => /^[0-9]{4}$/.test(document.getElementById('mobile-code').textContent));
  await phone.page.fill('#pair-code', await page.textContent('#mobile-code'));
  await phone.page.press('#pair-code', 'Enter');
  await waitPhoneText(phone, 'pair-msg', 'PC側の青い承認案内を確認してください。');
  await page.waitForSelector('#mobile-pending-banner', { state: 'visible' });
  await approveOnPC(pc);
  await waitPhoneText(phone, 'company', '株式会社テスト商事');
  assert.equal(await phoneText(phone, 'number'), '03-1234-5678');
  await page.click('#mobile-quick-close');
  await page.click('#skip-btn');
  await waitForPCLead(page, '有限会社みどり工務店');
  await waitPhoneText(phone, 'company', '有限会社みどり工務店');
  await screenshot(page, 'phone-link-https-pc');
  await screenshot(phone.page, 'phone-link-https-phone');
  assert.deepEqual(phone.problems, []);
  assert.deepEqual(pc.problems, []);
});
