// The review list of import differences speaks the operator's words: a
// do-not-call difference reads 架電禁止 / なし instead of the stored true and
// false, and every field has its Japanese name.
import test from 'node:test';
import assert from 'node:assert/strict';
import { leadSQL, seededHome, startWithPage } from './harness.mjs';

test('review wording', async (t) => {
  const home = await seededHome(
    leadSQL({ name: '差異商事', phone: '03-3333-0001', address: '東京都港区1-1', email: 'info@sai.example' })
    + leadSQL({ name: '禁止済み商事', phone: '03-3333-0002', address: '東京都港区2-2', do_not_call: 1, status: '架電禁止' }),
  );
  const { app, session: s } = await startWithPage(t, home);
  const { page } = s;

  const csv = '会社名,電話番号,住所,架電禁止,メールアドレス\n'
    + '差異商事,03-3333-0001,東京都港区1-1,はい,sales@sai.example\n'
    + '禁止済み商事,03-3333-0002,東京都港区2-2,,\n';
  const res = await fetch(app.url + '/api/import', {
    method: 'POST',
    headers: { 'X-Preview-Token': app.token, 'Content-Type': 'text/csv; charset=utf-8', 'X-File-Name': 'list.csv' },
    body: csv,
  });
  assert.equal(res.status, 200);

  await t.test('each difference reads in words', async () => {
    await page.click('#app-menu-toggle');
    await page.click('#app-menu [data-view="settings"]');
    await page.click('#import-review-load');
    await page.waitForSelector('#import-review-count >> text=要確認：3項目（既存値は未変更）');
    const rows = await page.$$eval('#import-review-rows tr', (list) => list.map((row) => [...row.querySelectorAll('td')].slice(1, 4).map((c) => c.textContent)));
    assert.deepEqual(rows.sort(), [
      ['メール', 'info@sai.example', 'sales@sai.example'],
      ['架電禁止', 'なし', '架電禁止'],
      ['架電禁止', '架電禁止', 'なし'],
    ]);
  });

  await t.test('no request failed the guard or the token check, and nothing logged an error', () => {
    assert.deepEqual(s.problems, []);
  });
});
