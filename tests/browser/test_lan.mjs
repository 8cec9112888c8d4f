// A private LAN for the phone-link browser tests, built from two network
// namespaces joined by a veth pair: the PC (192.168.79.1/24) and the phone
// (192.168.79.2/24). The test file runs itself again inside the PC namespace,
// so the program, its loopback page and the PC's browser all live there; the
// phone's browser is started inside the phone namespace. No socket is opened in
// the machine's own namespace, and everything is removed afterwards (what a
// killed earlier run left behind is removed when the next one starts).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const PC_ADDRESS = '192.168.79.1';
export const PHONE_ADDRESS = '192.168.79.2';
const PREFIX = 'kbl';
const INSIDE = 'KESTOVA_TEST_LAN_PHONE';

function ip(args) {
  return spawnSync('ip', args, { stdio: 'ignore' }).status === 0;
}

function mustIP(args) {
  if (!ip(args)) throw new Error('failed: ip ' + args.join(' '));
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// Namespaces "kbl-<pid>-pc" / "kbl-<pid>-ph" and links "kbl<pid>a" whose run is gone.
function removeLeftovers() {
  let names = [];
  try {
    names = readdirSync('/var/run/netns');
  } catch {
    // No namespace was ever made here.
  }
  for (const name of names) {
    const match = new RegExp(`^${PREFIX}-(\\d+)-(pc|ph)$`).exec(name);
    if (match && !alive(Number(match[1]))) ip(['netns', 'del', name]);
  }
  for (const name of readdirSync('/sys/class/net')) {
    const match = new RegExp(`^${PREFIX}(\\d+)[ab]$`).exec(name);
    if (match && !alive(Number(match[1]))) ip(['link', 'del', name]);
  }
}

function names() {
  return {
    pc: `${PREFIX}-${process.pid}-pc`,
    phone: `${PREFIX}-${process.pid}-ph`,
    pcLink: `${PREFIX}${process.pid}a`,
    phoneLink: `${PREFIX}${process.pid}b`,
  };
}

function build(lan) {
  mustIP(['netns', 'add', lan.phone]);
  mustIP(['link', 'add', lan.pcLink, 'type', 'veth', 'peer', 'name', lan.phoneLink]);
  mustIP(['link', 'set', lan.pcLink, 'netns', lan.pc]);
  mustIP(['link', 'set', lan.phoneLink, 'netns', lan.phone]);
  for (const [ns, link, address] of [[lan.pc, lan.pcLink, PC_ADDRESS], [lan.phone, lan.phoneLink, PHONE_ADDRESS]]) {
    mustIP(['-n', ns, 'link', 'set', 'lo', 'up']);
    mustIP(['-n', ns, 'addr', 'add', address + '/24', 'dev', link]);
    mustIP(['-n', ns, 'link', 'set', link, 'up']);
  }
}

function remove(lan) {
  // Removing a namespace removes the veth end inside it, and with it the pair.
  ip(['netns', 'del', lan.phone]);
  ip(['netns', 'del', lan.pc]);
  ip(['link', 'del', lan.pcLink]);
}

export function insideTestLAN() {
  return Boolean(process.env[INSIDE]);
}

// Builds the LAN, runs the test file `fileURL` again inside the PC namespace and
// answers its exit status. Where namespaces cannot be made (no root), says why
// and answers 0: the test is skipped.
export async function runInsideTestLAN(fileURL) {
  removeLeftovers();
  const lan = names();
  if (!ip(['netns', 'add', lan.pc])) {
    console.log('# SKIP: ip netns is not permitted here (network namespaces need root)');
    return 0;
  }
  const cleanUp = () => remove(lan);
  const onSignal = () => {
    cleanUp();
    process.exit(1);
  };
  process.once('SIGINT', onSignal);
  process.once('SIGTERM', onSignal);
  try {
    build(lan);
    const child = spawn('ip', ['netns', 'exec', lan.pc, process.execPath, fileURLToPath(fileURL)], {
      stdio: 'inherit',
      env: { ...process.env, [INSIDE]: lan.phone },
    });
    return await new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ? 1 : code)));
  } finally {
    cleanUp();
  }
}

// Debian's chromium, started inside the phone namespace through a small
// wrapper (playwright talks to it over inherited pipes, which `ip netns exec`
// keeps open).
// Chromium in the phone's namespace. With `trustedAuthority` (a PEM file), its
// user's certificate store trusts that authority, as a phone would once the
// operator installed it there.
export async function launchPhoneBrowser({ trustedAuthority } = {}) {
  const folder = await mkdtemp(join(tmpdir(), 'kestova-phone-'));
  const wrapper = join(folder, 'chromium-in-phone-netns');
  let home = '';
  if (trustedAuthority) {
    home = join(folder, 'home');
    const store = 'sql:' + join(home, '.pki', 'nssdb');
    await mkdir(join(home, '.pki', 'nssdb'), { recursive: true });
    execFileSync('certutil', ['-d', store, '-N', '--empty-password']);
    execFileSync('certutil', ['-d', store, '-A', '-t', 'C,,', '-n', 'phone link test authority', '-i', trustedAuthority]);
  }
  const setHome = home ? `env HOME='${home}' ` : '';
  await writeFile(wrapper, `#!/bin/sh\nexec ${setHome}ip netns exec '${process.env[INSIDE]}' /usr/bin/chromium "$@"\n`);
  await chmod(wrapper, 0o700);
  const browser = await chromium.launch({
    executablePath: wrapper,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  browser.on('disconnected', () => rm(folder, { recursive: true, force: true }));
  return browser;
}
