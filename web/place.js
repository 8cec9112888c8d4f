// Keeping the operator's place: the navigation state (lead, queue position,
// filters, orders, rules, search sequence, view) goes to this tab's session
// storage at once and to the server's work state after 350 ms of quiet, and once
// more, as a request that outlives the page, when the page closes. At start the
// newer of the two copies puts the operator back on the same lead. The callback
// tab never keeps its place, and a visit does not replace the calling place.
import { api } from './api.js';
import { page } from './page.js';
import { cutText, resolveRules, smartFactors } from './priority_rules.js';
import { freezeSearchContext } from './search_context.js';
import { showView } from './shell.js';
import { toast } from './toast.js';
import {
  callingState, currentRules, entryKey, fetchPlacePage, noteToolbarValues, setOrderSelectors, setRules, showPlace,
  startQueue,
} from './views/calling.js';

const TAB_KEY = 'velmora-kestova-navigation';
const SERVER_DELAY_MS = 350;
const MAX_START_OFFSET = 1000000;
const MAX_LIST_OFFSET = 1000000;
const LAST_INDEX = 39;
const REOPENED_VIEWS = ['search', 'schedule', 'deals', 'metrics', 'talkedit', 'settings'];
const QUEUE_ORDERS = ['normal', 'smart'];

const $ = (id) => document.getElementById(id);

// The search view's fields: the search view hands over how they are read and
// put back (it keeps its list offset itself).
const searchFields = {
  read: () => ({}),
  write: () => {},
};

export function extendSearchFields({ read, write } = {}) {
  if (read) searchFields.read = read;
  if (write) searchFields.write = write;
}

let ready = false; // nothing is stored before the stored copies were read
let serverTimer = 0;
let pending = null; // the last state with a lead that the server has not had yet

export function validLeadId(value) {
  return typeof value === 'string' && /^[0-9]{1,18}$/.test(value);
}

export function captureNavigationState() {
  const view = callingState();
  const rules = currentRules();
  const order = $('queue-order').value;
  return {
    leadId: view.shown ? String(view.shown.lead.id) : '',
    offset: view.offset,
    index: view.index,
    direct: view.direct,
    searchSequence: view.searchSequence,
    searchContext: view.searchSequence ? view.searchContext : null,
    // The shown lead's key in the smart order (blocked flag and score), so that
    // a reload can go on from its place after the scores moved.
    placeKey: view.shown && !view.direct ? entryKey(view.entry) : null,
    query: $('queue-search').value,
    status: $('queue-filter').value,
    order,
    listOrder: $('list-order')?.value || order,
    smartFactors: smartFactors(rules),
    smartRules: rules,
    due: $('due-only').checked,
    ...searchFields.read(),
    view: page.activeView,
    client_at: Date.now(),
  };
}

function keepsPlace() {
  return ready && !page.callbackMode && !page.shuttingDown && !callingState().visiting;
}

function writeTabCopy(state) {
  try {
    sessionStorage.setItem(TAB_KEY, JSON.stringify(state));
  } catch {
    // Storage full or disabled: the server copy still holds the place.
  }
}

function readTabCopy() {
  try {
    const state = JSON.parse(sessionStorage.getItem(TAB_KEY) || 'null');
    return state && typeof state === 'object' ? state : null;
  } catch {
    return null;
  }
}

function sendToServer(state, keepalive) {
  return api('/api/work-state', { method: 'POST', body: state, keepalive }).catch(() => {
    // The tab copy still holds the place; the next move sends it again.
  });
}

function flushToServer(keepalive) {
  clearTimeout(serverTimer);
  const state = pending;
  pending = null;
  if (state) sendToServer(state, keepalive);
}

function capture() {
  const state = captureNavigationState();
  writeTabCopy(state);
  pending = state.leadId ? state : null;
}

// After every lead shown, view change and filter input.
export function rememberPlace() {
  if (!keepsPlace()) return;
  capture();
  clearTimeout(serverTimer);
  serverTimer = setTimeout(() => flushToServer(false), SERVER_DELAY_MS);
}

// The page is closing: the last place, in a request that survives the unload.
export function sendPlaceOnUnload() {
  if (keepsPlace()) capture();
  flushToServer(true);
}

function wholeNumber(value, max) {
  const n = Math.trunc(Number(value));
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(n, max);
}

// Puts the fields, orders and rules of `state` back and answers where its lead
// stood: {leadId, offset, index, direct, context}, with the frozen search
// context of a search sequence (null for the normal queue).
export function applyNavigationState(state, { maxOffset }) {
  $('queue-search').value = cutText(state.query ?? '', 250);
  $('queue-filter').value = typeof state.status === 'string' ? state.status : '';
  $('due-only').checked = state.due === true;
  const order = QUEUE_ORDERS.includes(state.order) ? state.order : $('queue-order').value;
  const listOrder = QUEUE_ORDERS.includes(state.listOrder) ? state.listOrder : order;
  setOrderSelectors(order, listOrder);
  setRules(resolveRules(state.smartRules, state.smartFactors));
  noteToolbarValues();
  searchFields.write({
    listQuery: cutText(state.listQuery ?? '', 250),
    listStatus: String(state.listStatus ?? ''),
    listIndustry: String(state.listIndustry ?? ''),
    listSource: String(state.listSource ?? ''),
    listResearch: cutText(state.listResearch ?? '', 100),
    listOffset: wholeNumber(state.listOffset, MAX_LIST_OFFSET),
  });
  const inSequence = state.searchSequence === true && state.searchContext && typeof state.searchContext === 'object';
  return {
    leadId: state.leadId,
    key: validPlaceKey(state.placeKey),
    offset: wholeNumber(state.offset, maxOffset),
    index: wholeNumber(state.index, LAST_INDEX),
    direct: state.direct === true,
    context: inSequence ? freezeSearchContext(state.searchContext) : null,
  };
}

function validPlaceKey(key) {
  if (!key || typeof key !== 'object' || typeof key.blocked !== 'boolean') return null;
  if (key.score === undefined) return { blocked: key.blocked };
  return Number.isInteger(key.score) ? { blocked: key.blocked, score: key.score } : null;
}

const REREAD_IN_PLACE = '優先順位のスコアが変わったため、架電リストを読み直しました。保存した企業から続けます';
const REREAD_ALONE = '優先順位のスコアが変わったため、架電リストを読み直しました。'
  + 'この企業は現在の条件から外れたため単独で表示しています。「次へ」で保存した位置の続きから架電できます';
const MOVED_ALONE = '架電リストの内容が変わったため、保存した企業だけを表示しています';

// In smart order the scores of the leads already called have moved since the
// place was stored, so its index no longer holds its lead. The list is read
// again from the stored lead's key: the lead and what follows it. When the lead
// itself no longer matches, it is shown alone, but as the entry the next page
// follows, so that 次へ goes on from there without skipping anyone.
async function resumeSmartPlace(place) {
  const from = { id: place.leadId, from: true, key: place.key };
  const fetched = await fetchPlacePage(0, place.context, from);
  if (String(fetched.items[0]?.id) === place.leadId) {
    await showPlace({ context: place.context, fetched, index: 0 });
    toast(REREAD_IN_PLACE);
    return;
  }
  const entry = { id: place.leadId, key: place.key || {} }; // {}: the server takes the lead's own key
  const alone = { items: [entry], offset: fetched.offset, total: Math.max(fetched.total, fetched.offset + 1) };
  await showPlace({ context: place.context, fetched: alone, index: 0 });
  toast(REREAD_ALONE);
}

function isSmartPlace(place) {
  return (place.context ? place.context.order : $('queue-order').value) === 'smart';
}

// The server copy wins when it names a lead and is not older than the tab's.
function chooseState(tabCopy, serverCopy) {
  if (serverCopy && validLeadId(serverCopy.leadId)
    && (!tabCopy || !(Number(serverCopy.client_at) < Number(tabCopy.client_at)))) {
    return serverCopy;
  }
  return tabCopy && validLeadId(tabCopy.leadId) ? tabCopy : null;
}

async function showStoredPlace(state) {
  const place = applyNavigationState(state, { maxOffset: MAX_START_OFFSET });
  const fetched = place.direct ? null : await fetchPlacePage(place.offset, place.context);
  const item = fetched?.items[place.index];
  if (item && String(item.id) === place.leadId) {
    await showPlace({ context: place.context, fetched, index: place.index });
  } else if (fetched && isSmartPlace(place)) {
    await resumeSmartPlace(place);
  } else {
    await showPlace({ leadId: place.leadId });
    if (fetched) toast(MOVED_ALONE);
  }
}

// At start: the stored place, or the queue from its start. A view the operator
// opened while the copies were being read stays open.
export async function restorePlaceAtStart() {
  const startView = page.activeView;
  const tabCopy = readTabCopy();
  let serverCopy = null;
  try {
    serverCopy = await api('/api/work-state');
  } catch {
    serverCopy = null;
  }
  ready = true;
  const state = chooseState(tabCopy, serverCopy);
  if (!state) {
    await startQueue();
    return;
  }
  try {
    await showStoredPlace(state);
  } catch {
    await startQueue();
  }
  if (REOPENED_VIEWS.includes(state.view) && page.activeView === startView) showView(state.view);
}

// Filter input in the calling toolbar and in the search view moves the place too.
export function bindPlaceKeeping() {
  for (const id of ['call-toolbar', 'view-search']) {
    const area = $(id);
    area?.addEventListener('input', rememberPlace);
    area?.addEventListener('change', rememberPlace);
  }
}
