// Messages after a save sit in the status dock below the scrolling page, so at
// 1366x768 and 1920x1080, whatever the scroll position, no toast covers any part
// of an input that is in view. The page's fonts show Japanese text and the
// header's icons (emoji) instead of empty boxes.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  LAPTOP, WIDE, expectToast, leadSQL, screenshot, seededHome, startWithPage,
} from './harness.mjs';

// The parts of visible inputs, selects and text areas that a message box covers:
// each field's box is first cut to what its scrolling page shows.
function coveredFields(page) {
  return page.evaluate(() => {
    const cut = (a, b) => ({
      left: Math.max(a.left, b.left), top: Math.max(a.top, b.top),
      right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom),
    });
    const empty = (r) => r.right <= r.left || r.bottom <= r.top;
    const scroller = document.getElementById('page-scroll').getBoundingClientRect();
    const messages = ['toast', 'save-notice']
      .map((id) => document.getElementById(id))
      .filter((m) => m && m.getClientRects().length && getComputedStyle(m).opacity !== '0')
      .map((m) => [m.id, m.getBoundingClientRect()]);
    const covered = [];
    for (const field of document.querySelectorAll('input, select, textarea')) {
      if (!field.getClientRects().length) continue;
      const seen = cut(field.getBoundingClientRect(), scroller);
      if (empty(seen)) continue;
      for (const [id, box] of messages) {
        if (!empty(cut(seen, box))) covered.push(`${id} covers ${field.id || field.className || field.tagName}`);
      }
    }
    return { covered, messages: messages.map(([id]) => id) };
  });
}

async function saveAndCheck(page, where) {
  await page.click('[data-result="留守電"]');
  const saved = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/call');
  await page.click('#stay-btn');
  await saved;
  // The lead is shown again with fresh input once the save is through.
  await page.waitForSelector('#unsaved-indicator', { state: 'hidden' });
  await expectToast(page, '架電履歴を保存しました');
  await page.waitForSelector('#save-notice:not([hidden])');
  const { covered, messages } = await coveredFields(page);
  assert.deepEqual(messages, ['toast', 'save-notice'], where);
  assert.deepEqual(covered, [], where);
}

// Scrolls the page so that `selector` ends at the foot of the visible page.
async function scrollToFoot(page, selector) {
  await page.$eval(selector, (e) => e.scrollIntoView({ block: 'end' }));
}

test('status dock', async (t) => {
  const home = await seededHome(
    Array.from({ length: 5 }, (_, i) => leadSQL({ name: '表示確認' + (i + 1), phone: '03-7777-' + String(1000 + i), memo: '前回の申し送り\n'.repeat(3) })).join(''),
  );
  const { session: s } = await startWithPage(t, home);
  const { page } = s;
  await page.click('#main-nav [data-view="call"]');
  await page.waitForSelector('#lead-name >> text="表示確認1"');

  for (const [size, label] of [[LAPTOP, '1366x768'], [WIDE, '1920x1080']]) {
    await t.test(`at ${label} no message covers an input`, async () => {
      await page.setViewportSize(size);
      await page.$eval('#page-scroll', (e) => { e.scrollTop = 0; });
      await saveAndCheck(page, label + ' top');
      await screenshot(page, `calling-after-save-${label}`);
      for (const field of ['#call-memo', '#appointment-at', '#contact-name']) {
        await scrollToFoot(page, field);
        await saveAndCheck(page, `${label} ${field} at the foot`);
      }
      await page.$eval('#page-scroll', (e) => { e.scrollTop = e.scrollHeight; });
      await saveAndCheck(page, label + ' bottom');
    });
  }

  await t.test('Japanese text and the icons render with real glyphs', async () => {
    // Each character drawn in the page's fonts, beside a code point that no font
    // has (drawn as the empty box): a character without a font looks the same.
    const boxes = await page.evaluate(() => {
      const draw = (c) => {
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 40;
        const ctx = canvas.getContext('2d');
        ctx.font = '28px ' + getComputedStyle(document.body).fontFamily;
        ctx.textBaseline = 'top';
        ctx.fillText(c, 4, 4);
        return canvas.toDataURL();
      };
      const missing = draw('\u{10FFFD}');
      return ['🔔', '🔒', '⏻', '📌', '架', '電'].filter((c) => draw(c) === missing);
    });
    assert.deepEqual(boxes, []);
    assert.match(await page.evaluate(() => getComputedStyle(document.body).fontFamily), /Noto Sans CJK JP.*Noto Color Emoji/);
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
