// Each tab's claim on the phone link, seen from the page alone (no link is
// started, so this runs on loopback): the claim is made before any lead is
// shown and reported, a tab whose claim is refused does not start, and a page
// that goes away gives its claim up.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  expectToast, leadSQL, loadMainPage, openPage, startWithPage, seededHome,
} from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Asks `check` until it answers true, for at most `ms`.
async function eventually(check, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) return false;
    await sleep(100);
  }
  return true;
}

const LEADS = [
  { name: '株式会社テスト商事', phone: '03-1234-5678' },
  { name: '有限会社みどり工務店', phone: '06-2222-3333' },
];

test('tab watch', async (t) => {
  const home = await seededHome(LEADS.map(leadSQL).join(''));
  const { app, browser, session: s } = await startWithPage(t, home);
  const { page } = s;

  await t.test('the tab claims its place before it reports a lead, and reports each lead shown', async () => {
    await page.click('#main-nav [data-view="call"]');
    await page.waitForSelector('#lead-name >> text="株式会社テスト商事"');
    await page.click('#skip-btn');
    await page.waitForSelector('#lead-name >> text="有限会社みどり工務店"');
    const paths = s.apiRequests.map((r) => r.path);
    const watch = paths.findIndex((p) => p.startsWith('/api/mobile/tab-watch?kind=main&tab='));
    const firstLead = paths.findIndex((p) => p.startsWith('/api/lead/'));
    assert.ok(watch >= 0 && watch < firstLead, 'the watch opens before any lead is read');
    const tab = new URLSearchParams(paths[watch].split('?')[1]).get('tab');
    assert.match(tab, /^[0-9a-f-]{36}$/);
    const reports = () => s.requestsSince(0, '/api/mobile/current').map((r) => JSON.parse(r.body));
    await eventually(() => reports().some((r) => r.id === '2'));
    assert.deepEqual(reports().slice(-2), [{ id: '1', tab, kind: 'main' }, { id: '2', tab, kind: 'main' }]);
  });

  await t.test('a callback tab whose claim is refused does not start', async () => {
    const tab = await openPage(browser, app);
    tab.expectFailure('/api/mobile/tab-watch', 404);
    await tab.page.goto(app.url + '/?callback_lead=999');
    await expectToast(tab.page, 'アプリを読み込めませんでした：タブの接続を確認できません');
    assert.deepEqual(tab.requestsSince(0, '/api/lead/'), []);
    assert.deepEqual(tab.problems, []);
    await tab.close();
  });

  await t.test('a callback tab that is closed gives its claim up', async () => {
    const tab = await openPage(browser, app);
    await loadMainPage(tab, app, '?callback_lead=2');
    await tab.page.waitForSelector('#lead-name >> text="有限会社みどり工務店"');
    const watch = tab.requestsSince(0, '/api/mobile/tab-watch')[0].path;
    const id = new URLSearchParams(watch.split('?')[1]).get('tab');
    await tab.page.close({ runBeforeUnload: true });
    // Once the claim is gone the same tab id may register as a main tab.
    const registersAsMain = async () => {
      const res = await fetch(`${app.url}/api/mobile/tab-watch?kind=main&tab=${id}&lead=`, {
        headers: { 'X-Preview-Token': app.token },
      });
      await res.body.cancel();
      return res.status === 200;
    };
    assert.ok(await eventually(registersAsMain));
    assert.deepEqual(tab.problems, []);
  });

  assert.deepEqual(s.problems, []);
});
