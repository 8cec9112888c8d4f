// Browser-test harness: the real program in a temporary home, a database seeded
// with the sqlite3 tool before the program starts, and Debian's Chromium driven
// by playwright-core. Every page opened through openPage() fails the test on a
// console error, a page error, or any request that the access guard or the
// token check refused.
//
// With KESTOVA_TEST_WINE_PREFIX set (scripts/windows/run-tests does this), the program
// is KESTOVA_TEST_BINARY (kestova.exe) run under Wine: each home holds its own copy
// of that prepared prefix, and the data folder is its user's roaming folder.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtemp, mkdir, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const BINARY = process.env.KESTOVA_BINARY || new URL('../../build/kestova', import.meta.url).pathname;
export const SCREENSHOTS = process.env.KESTOVA_SCREENSHOTS || new URL('../../build/screenshots', import.meta.url).pathname;

export const LAPTOP = { width: 1366, height: 768 };
export const WIDE = { width: 1920, height: 1080 };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const WINE_PREFIX = process.env.KESTOVA_TEST_WINE_PREFIX || '';
// Whether the program under test is kestova.exe under Wine.
export const UNDER_WINE = WINE_PREFIX !== '';
const PROGRAM = WINE_PREFIX ? process.env.KESTOVA_TEST_BINARY : BINARY;
// Under Wine a start or an exit also starts or ends a Wine server: waits are longer.
const stretched = (ms) => (WINE_PREFIX ? 4 * ms : ms);

// A copy of the prepared prefix: hard links for Windows' own files, real copies of
// what Wine writes to (the registry, the user profiles).
function copyWinePrefix(to) {
  execFileSync('sh', ['-c', 'cp -al "$1" "$2" && cd "$2" && rm -r *.reg drive_c/users && ' +
    'cp "$1"/*.reg . && cp -a "$1/drive_c/users" drive_c/', 'sh', WINE_PREFIX, to]);
}

// A temporary home with the configuration and runtime folders the program uses.
export class TempHome {
  static async create() {
    const home = new TempHome();
    home.root = await mkdtemp(join(tmpdir(), 'kestova-browser-'));
    if (WINE_PREFIX) copyWinePrefix(home.winePrefix);
    await mkdir(home.configDir, { recursive: true, mode: 0o700 });
    await mkdir(home.runtimeDir, { recursive: true, mode: 0o700 });
    return home;
  }

  get winePrefix() { return join(this.root, 'wine-prefix'); }
  get configDir() {
    if (!WINE_PREFIX) return join(this.root, 'config');
    return join(this.winePrefix, 'drive_c', 'users', process.env.USER, 'AppData', 'Roaming');
  }
  get runtimeDir() { return join(this.root, 'runtime'); }
  get dataDir() { return join(this.configDir, 'VelmoraKestovaMondrel'); }
  get databasePath() { return join(this.dataDir, 'kestova.sqlite3'); }

  // Runs SQL on the database file directly (the program should be stopped).
  sql(statements) {
    return execFileSync('sqlite3', ['-bail', this.databasePath], { input: statements, encoding: 'utf8' });
  }

  async remove() {
    if (WINE_PREFIX) execFileSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: this.winePrefix } });
    await rm(this.root, { recursive: true, force: true });
  }
}

// The program, started in `home`; resolves once current_ui.json names its URL.
export class AppProcess {
  static async start(home) {
    const app = new AppProcess();
    app.home = home;
    app.stderr = '';
    const [command, args] = WINE_PREFIX ? ['wine', [PROGRAM]] : [PROGRAM, []];
    app.child = spawn(command, args, {
      env: {
        ...process.env,
        ...(WINE_PREFIX ? { WINEPREFIX: home.winePrefix } : {}),
        HOME: home.root,
        XDG_CONFIG_HOME: home.configDir,
        XDG_RUNTIME_DIR: home.runtimeDir,
        BROWSER: 'true',
        ASAN_OPTIONS: 'detect_leaks=0',
      },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    app.child.stderr.on('data', (chunk) => { app.stderr += chunk; });
    app.exited = new Promise((resolve) => app.child.on('exit', (code) => resolve(code)));
    app.exitCode = null;
    app.exited.then((code) => { app.exitCode = code; });
    await app.waitReady();
    return app;
  }

  async waitReady() {
    const record = join(this.home.dataDir, 'current_ui.json');
    const deadline = Date.now() + stretched(30000);
    while (Date.now() < deadline) {
      if (this.exitCode !== null) throw new Error('program ended during start-up: ' + this.stderr);
      if (existsSync(record)) {
        try {
          const info = JSON.parse(await readFile(record, 'utf8'));
          const config = await (await fetch(info.url + '/api/config')).json();
          this.url = info.url;
          this.token = config.token;
          return;
        } catch {
          // Written but not yet serving, or a stale record: try again.
        }
      }
      await sleep(50);
    }
    throw new Error(`program did not start within ${stretched(30000) / 1000} s`);
  }

  // A request as the page would send it (same origin, with the token).
  async api(path, options = {}) {
    const res = await fetch(this.url + path, {
      method: options.method || 'GET',
      headers: { 'X-Preview-Token': this.token, ...(options.body ? { 'Content-Type': 'application/json' } : {}) },
      body: options.body ? JSON.stringify(options.body) : undefined,
    });
    return { status: res.status, body: await res.json() };
  }

  running() {
    return this.exitCode === null;
  }

  // Waits for the process to end; answers its exit code, or null after `ms`.
  async waitExit(ms = 10000) {
    return Promise.race([this.exited, sleep(stretched(ms)).then(() => null)]);
  }

  async stop() {
    if (!this.running()) return;
    try {
      await this.api('/api/app/shutdown', { method: 'POST' });
    } catch {
      // Already going away.
    }
    if ((await this.waitExit(8000)) === null) {
      this.child.kill('SIGKILL');
      await this.exited;
    }
  }
}

// Starts the program once so that the schema exists, then stops it, so that
// `seed` SQL can be written into the file before the real start.
export async function seededHome(seedSQL) {
  const home = await TempHome.create();
  const first = await AppProcess.start(home);
  await first.stop();
  if (seedSQL) home.sql(seedSQL);
  return home;
}

function quote(text) {
  return "'" + String(text).replaceAll("'", "''") + "'";
}

// One INSERT for a lead; `fields` holds lead columns (name and phone at least).
export function leadSQL(fields) {
  const row = { status: '未架電', address: '', ...fields };
  row.import_key = row.import_key ?? `${row.name}|${String(row.phone || '').replace(/\D/g, '')}|${row.address}`;
  const columns = Object.keys(row);
  const values = columns.map((c) => (typeof row[c] === 'number' ? String(row[c]) : quote(row[c])));
  return `INSERT INTO leads(${columns.join(', ')}) VALUES (${values.join(', ')});\n`;
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// A page whose problems are collected in `problems`; `expectFailure(path, status)`
// declares an error answer the test provokes on purpose. With `sameBrowserAs` (a
// session) the page is another tab of that session's browser profile, where tabs
// share storage and can talk to each other.
export async function openPage(browser, app, { viewport = LAPTOP, sameBrowserAs = null } = {}) {
  const context = sameBrowserAs ? sameBrowserAs.context
    : await browser.newContext({ viewport, locale: 'ja-JP', timezoneId: 'Asia/Tokyo' });
  if (!sameBrowserAs) await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.url });
  const page = await context.newPage();
  const problems = [];
  const expected = [];
  const apiRequests = [];
  const dialogAnswers = [];
  page.on('dialog', async (dialog) => {
    const answer = dialogAnswers.shift();
    if (!answer) {
      problems.push(`unexpected ${dialog.type()} dialog: ${dialog.message()}`);
      await dialog.dismiss();
      return;
    }
    answer.seen(dialog.message());
    if (answer.accept) await dialog.accept(answer.text);
    else await dialog.dismiss();
  });
  page.on('pageerror', (err) => problems.push('page error: ' + err.message));
  page.on('console', (msg) => {
    if (msg.type() !== 'error') return;
    const url = msg.location()?.url || '';
    const text = msg.text();
    const failedLoad = /Failed to load resource: the server responded with a status of (\d+)/.exec(text);
    if (failedLoad && expected.some((e) => url.includes(e.path) && Number(failedLoad[1]) === e.status)) return;
    problems.push('console error: ' + text + (url ? ' (' + url + ')' : ''));
  });
  page.on('request', (req) => {
    const url = new URL(req.url());
    if (url.pathname.startsWith('/api/')) {
      apiRequests.push({ method: req.method(), path: url.pathname + url.search, body: req.postData() });
    }
  });
  page.on('response', async (res) => {
    if (res.status() !== 403) return;
    let body = '';
    try { body = await res.text(); } catch { /* gone with the page */ }
    problems.push(`refused by the guard or the token check: ${res.url()} ${body.trim()}`);
  });
  return {
    page,
    context,
    problems,
    apiRequests,
    expectFailure(path, status) { expected.push({ path, status }); },
    // Answers the next dialog (accept or dismiss, a prompt with `text`);
    // resolves with its message.
    answerDialog(accept, text = undefined) {
      return new Promise((resolve) => dialogAnswers.push({ accept, text, seen: resolve }));
    },
    // The API requests sent since `mark` (an index into apiRequests).
    requestsSince(mark, path) {
      return apiRequests.slice(mark).filter((r) => !path || r.path.startsWith(path));
    },
    async close() {
      if (sameBrowserAs) await page.close();
      else await context.close();
    },
  };
}

// Opens the main page and waits until the shell has its token and first figures.
export async function loadMainPage(session, app, query = '') {
  await session.page.goto(app.url + '/' + query);
  await session.page.waitForFunction(() => document.getElementById('stat-leads')?.textContent !== '—');
}

// Starts the program on `home`, a browser, and one tab with the main page
// loaded (with `load` false, left blank for the test to prepare first); all
// three are closed and the home removed when `t` ends.
export async function startWithPage(t, home, { load = true } = {}) {
  const app = await AppProcess.start(home);
  const browser = await launchBrowser();
  t.after(async () => {
    await browser.close();
    await app.stop();
    await home.remove();
  });
  const session = await openPage(browser, app);
  if (load) await loadMainPage(session, app);
  return { app, browser, session };
}

export async function screenshot(page, name) {
  await mkdir(SCREENSHOTS, { recursive: true });
  const path = join(SCREENSHOTS, name + '.png');
  await page.screenshot({ path });
  return path;
}

// Waits until the toast line shows `text` (exactly, or a RegExp).
export async function expectToast(page, text) {
  const toast = page.locator('#toast');
  await toast.waitFor();
  const want = text instanceof RegExp ? text : new RegExp('^' + text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '$');
  await page.waitForFunction(
    ([source, flags]) => new RegExp(source, flags).test(document.getElementById('toast')?.textContent || ''),
    [want.source, want.flags],
    { timeout: 8000 },
  ).catch(async () => {
    throw new Error(`toast "${await toast.textContent()}" is not ${want}`);
  });
}

// `text` in the Japanese Windows code page, as spreadsheet programs save CSV.
export function shiftJIS(text) {
  return execFileSync('iconv', ['-f', 'UTF-8', '-t', 'CP932'], { input: Buffer.from(text, 'utf8') });
}

// Records every value that the elements `ids` show (text, or value for
// progress bars and disabled flags of buttons) into window.__seen[id], so a
// test can check states that pass too quickly to catch.
export async function watchElements(page, ids) {
  await page.evaluate((list) => {
    window.__seen = {};
    for (const id of list) {
      const node = document.getElementById(id);
      const seen = (window.__seen[id] = []);
      const note = () => {
        const value = node.tagName === 'PROGRESS' ? String(node.value)
          : node.tagName === 'BUTTON' ? (node.disabled ? 'disabled' : 'enabled') : node.textContent;
        if (seen[seen.length - 1] !== value) seen.push(value);
      };
      new MutationObserver(note).observe(node, { attributes: true, childList: true, subtree: true, characterData: true });
      note();
    }
  }, ids);
}

export async function seenValues(page, id) {
  return page.evaluate((key) => window.__seen[key], id);
}
