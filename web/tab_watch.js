// This tab's claim on the linked phone. The tab holds a watch request open on
// the server for as long as it lives: the claim lasts exactly as long as that
// request, so a tab that crashes or loses its connection gives the phone up even
// without a farewell. The tab reports the lead it shows separately, and only
// while its watch is open (a report without a claim is refused).
import { api, tokenHeader } from './api.js';
import { page } from './page.js';

const REOPEN_DELAY_MS = 1200;

const tab = {
  id: newTabId(),
  kind: 'main',
  lead: '', // the callback lead, passed when registering
  shown: '', // the lead the tab shows now ('' for none)
  ready: false,
  closing: false,
  controller: null,
};

function newTabId() {
  if (window.crypto && typeof window.crypto.randomUUID === 'function') return window.crypto.randomUUID();
  const bytes = window.crypto.getRandomValues(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

export function pcTab() {
  return { id: tab.id, kind: tab.kind };
}

// Opens the watch and resolves once the server holds the claim; rejects with
// "タブの接続を確認できません" when it refuses. The stream is then read in the
// background until it ends.
async function openWatch() {
  const controller = new AbortController();
  tab.controller = controller;
  const params = new URLSearchParams({ kind: tab.kind, tab: tab.id, lead: tab.lead });
  let res;
  try {
    res = await fetch('/api/mobile/tab-watch?' + params, {
      headers: tokenHeader(), cache: 'no-store', credentials: 'same-origin', signal: controller.signal,
    });
  } catch {
    throw new Error('タブの接続を確認できません');
  }
  if (!res.ok || !res.body) {
    controller.abort();
    throw new Error('タブの接続を確認できません');
  }
  tab.ready = true;
  readUntilEnd(res.body.getReader(), controller);
}

async function readUntilEnd(reader, controller) {
  try {
    for (;;) {
      const { done } = await reader.read();
      if (done) break;
    }
  } catch {
    // Dropped or aborted: both end the claim.
  }
  if (tab.controller !== controller) return; // a newer watch took over
  tab.ready = false;
  if (!tab.closing) setTimeout(reopen, REOPEN_DELAY_MS);
}

// One reopening per ended stream; when it fails the tab stays unregistered
// until the page is loaded again.
async function reopen() {
  if (tab.closing || tab.ready) return;
  try {
    await openWatch();
  } catch {
    return;
  }
  publishCurrent();
}

// At page start: kind and lead from the page's mode, then the first watch.
export async function startTabWatch() {
  tab.kind = page.callbackMode ? 'callback' : 'main';
  tab.lead = page.callbackMode ? page.callbackLead : '';
  await openWatch();
}

// Tells the server which lead this tab shows; nothing while unregistered.
export function publishCurrent(leadId = tab.shown) {
  tab.shown = leadId === undefined || leadId === null ? '' : String(leadId);
  if (!tab.ready || tab.closing) return;
  api('/api/mobile/current', { method: 'POST', body: { id: tab.shown, tab: tab.id, kind: tab.kind } })
    .catch(() => {});
}

// Ends the watch from this side (the program is shutting down, or the tab
// goes): a stream cut by the server would be reported as a broken load.
export function endTabWatch() {
  tab.closing = true;
  tab.ready = false;
  if (tab.controller) tab.controller.abort();
}

// The page goes away (or the callback tab is closed): give the phone up now,
// by a request that may outlive the page.
export function releaseTab() {
  endTabWatch();
  api('/api/mobile/tab-close', { method: 'POST', body: { kind: tab.kind, tab: tab.id }, keepalive: true })
    .catch(() => {});
}

// Shown again from the back-forward cache: claim the phone again.
export function resumeTab() {
  if (page.callbackClosed) return;
  tab.closing = false;
  reopen();
}

// The lead this tab last reported ('' for none).
export function shownLead() {
  return tab.shown;
}
