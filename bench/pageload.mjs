// Page load to the first lead shown, in Debian's chromium at 1366x768: a first
// load in a fresh browser context (empty cache) and a reload in the same one,
// several runs each, medians printed; beside them the baseline of the same
// browser loading one small static file of the same server in a fresh context.
//
// Usage: node bench/pageload.mjs <url> <runs> <label>
import { chromium } from 'playwright-core';

const [url, runsText = '9', label = ''] = process.argv.slice(2);
const runs = Number(runsText);
const VIEWPORT = { width: 1366, height: 768 };

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

// Until the calling view has rendered its lead (the page restores it at start,
// behind the home view) and the statistics bar has its first figures.
async function untilFirstLead(page, navigate) {
  const t0 = performance.now();
  await navigate();
  await page.waitForFunction(() => document.getElementById('lead-name')?.textContent
    && document.getElementById('stat-leads')?.textContent !== '—', null, { polling: 'raf', timeout: 30000 });
  return performance.now() - t0;
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const first = [];
const reload = [];
const baseline = [];
try {
  for (let i = 0; i < runs + 1; i++) {
    const context = await browser.newContext({ viewport: VIEWPORT, locale: 'ja-JP' });
    const page = await context.newPage();
    const t0 = performance.now();
    await page.goto(url + '/brand-icon.png', { waitUntil: 'load' });
    const floor = performance.now() - t0;
    const cold = await untilFirstLead(page, () => page.goto(url + '/'));
    const warm = await untilFirstLead(page, () => page.reload());
    await context.close();
    if (i === 0) continue; // the browser's own first start
    baseline.push(floor);
    first.push(cold);
    reload.push(warm);
  }
} finally {
  await browser.close();
}
const f = median(first);
const r = median(reload);
const b = median(baseline);
console.log(`page load to the first lead shown, chromium 1366x768${label ? ', ' + label : ''} (median of ${runs}):`);
console.log(`  first load (empty cache): ${f.toFixed(1)} ms   reload: ${r.toFixed(1)} ms`);
console.log(`  baseline, one static file in a fresh tab: ${b.toFixed(1)} ms   ratio first load / baseline: ${(f / b).toFixed(1)}, reload / baseline: ${(r / b).toFixed(1)}`);
