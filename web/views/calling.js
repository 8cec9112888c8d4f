// The calling view: the operator works through the queue one lead at a time,
// dials, picks one of the nine results, writes a memo, sets or clears the
// callback and the appointment, and saves. Each lead shown gets a fresh save
// request id, which the server uses to store a write-up once however often it
// is posted. Panels of the lead card that other parts of the page own (people,
// contact details, cards, research, talk preview, visits, phone link) are
// mounted into the card's slots through the hooks below.
//
// Besides the normal queue the view walks a frozen search in its order (opened
// from the search view) and shows a visited company alone in visit mode (opened
// from the deals view), where dialling and saving are off.
//
// A page after the first follows the last lead of the one before (not an
// offset), so that saves which take leads out of the filter skip nobody. Results
// and saving work from the keyboard, each save can be taken back for a minute,
// and other tabs hear of every save.
import { api } from '../api.js';
import {
  el, formatCount, formatLocalMinute, formatRecordedAt, statusChip,
} from '../format.js';
import { page, research } from '../page.js';
import { setDialTarget, dialLead } from '../panels/dial.js';
import { defaultRules, smartFactors } from '../priority_rules.js';
import { loadPrioritySettings, storePrioritySettings } from '../priority_settings.js';
import { freezeSearchContext, searchContextParams, searchOrderLabel } from '../search_context.js';
import { confirmDiscardCallInput, anyModalOpen, showView } from '../shell.js';
import { onStats, refreshStats } from '../stats.js';
import { announceChange, onChange } from '../tab_sync.js';
import { toast } from '../toast.js';
import { DATE_PRESETS, isPastMinute, presetValue } from '../date_presets.js';
import { offerUndo } from '../undo.js';

export { smartFactors };

const PAGE_SIZE = 40;
export const CALL_RESULTS = ['不通', '留守電', '受付NG', '担当者不在', '再架電', '見込みあり', 'アポ取得', '対象外', '架電禁止'];
const DO_NOT_CALL = '架電禁止';
const LEAD_ID = /^[0-9]{1,18}$/;
const SEARCH_GONE = '検索結果が更新されています。もう一度検索してください。';
const TALK_FOLDED_KEY = 'velmora-kestova-talk-folded';

// Hooks for the panels and the place keeping that join the view later.
const hooks = {
  // Fills the card's slots for the lead now shown: slots is {name: element}.
  renderLeadPanels: (slots, shown) => {},
  // Unsaved contact details (they must be saved on their own before a call).
  contactDetailsUnsaved: () => false,
  // Unsaved people or contact-person inputs.
  leadPanelsUnsaved: () => false,
  // Tells the phone link which lead this tab shows ('' for none).
  announce: (leadId) => {},
  // Keeps the operator's place (navigation state).
  rememberPlace: () => {},
  // Before a visited company is shown: offers to save the calling checkpoint;
  // answers false when the visit should not go ahead.
  offerCheckpoint: async () => true,
  // The visit bar's way back: restores the calling checkpoint.
  restoreCheckpoint: () => {},
  // Releases this tab's phone priority (callback tab closing).
  releasePhone: () => {},
};

export function extendCallingView(values) {
  Object.assign(hooks, values);
}

const view = {
  items: [],
  total: 0,
  offset: 0,
  index: 0,
  entry: null, // the queue entry of the lead shown (smart score and reason)
  shown: null, // the /api/lead/ answer: {lead, history, blocked_number, blocked_other}
  result: '',
  saveRequestId: '',
  direct: false, // one lead shown outside any queue (callback tab, visit, moved lead)
  searchSequence: false,
  searchContext: null, // the frozen search while searchSequence
  visiting: false,
  saving: false,
  moving: false,
  leadSeq: 0,
  rules: defaultRules(),
};

const $ = (id) => document.getElementById(id);

export function callingState() {
  return view;
}

function newRequestId() {
  if (crypto.randomUUID) return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function isBlocked() {
  const s = view.shown;
  return Boolean(s && (s.lead.do_not_call || s.blocked_number));
}

// ---- Queue ------------------------------------------------------------------

export function currentRules() {
  return view.rules.map((r) => ({ ...r }));
}

export function setRules(rules) {
  view.rules = rules.map((r) => ({ ...r }));
}

// Sets the queue's and the search view's order selectors together.
export function setOrderSelectors(order, listOrder = order) {
  $('queue-order').value = order;
  const list = $('list-order');
  if (list) list.value = listOrder;
}

export function storeOrderAndRules() {
  storePrioritySettings($('queue-order').value, view.rules);
}

// The stored order and rules, applied once at start.
function restorePrioritySettings() {
  const { order, rules } = loadPrioritySettings();
  if (order) setOrderSelectors(order);
  setRules(rules);
}

// The /api/leads parameters of a page of the frozen search `context`, or of the
// normal queue as the toolbar sets it when `context` is null. With `place` the
// page starts right after that queue entry (or, `from`, at it) instead of at the
// offset, so that leads which left the filter meanwhile (the ones just called)
// cannot shift the rest past the operator.
function pageParams(offset, context, place) {
  const p = context ? searchContextParams(context, offset, PAGE_SIZE) : queueParams(offset);
  if (place) {
    p.set(place.from ? 'from_id' : 'after_id', String(place.id));
    const key = p.get('order') === 'smart' ? place.key : null;
    if (key && key.blocked !== undefined) p.set('place_blocked', key.blocked ? '1' : '0');
    if (key && key.score !== undefined) p.set('place_score', String(key.score));
  }
  return p;
}

// An entry's key in the smart order as its page showed it: the blocked flag and
// the score. A blocked entry's page shows no real score, so the server takes the
// lead's own.
export function entryKey(entry) {
  if (!entry) return null;
  if (entry.key) return entry.key;
  if (entry.do_not_call || entry.status === DO_NOT_CALL) return { blocked: true };
  return { blocked: false, score: Number(entry.smart_score) || 0 };
}

function placeAfter(entry) {
  return { id: entry.id, key: entryKey(entry) };
}

function queueParams(offset) {
  const p = new URLSearchParams();
  p.set('query', $('queue-search').value.trim());
  p.set('status', $('queue-filter').value);
  p.set('only_due', $('due-only').checked ? '1' : '0');
  p.set('order', $('queue-order').value);
  p.set('smart_factors', smartFactors(view.rules));
  p.set('smart_rules', JSON.stringify(view.rules));
  p.set('offset', String(offset));
  p.set('limit', String(PAGE_SIZE));
  return p;
}

// One page of the queue or of a frozen search; changes nothing on screen.
export async function fetchPlacePage(offset, context = null, place = null) {
  const answer = await api('/api/leads?' + pageParams(offset, context, place).toString());
  return {
    items: Array.isArray(answer.items) ? answer.items : [],
    total: Number(answer.total) || 0,
    offset: Number(answer.offset) || 0,
  };
}

function adoptPage(fetched, index) {
  const freshPage = fetched.items !== view.items;
  view.items = fetched.items;
  view.total = fetched.total;
  view.offset = fetched.offset;
  view.index = index;
  view.direct = false;
  if (freshPage) refreshQueueProgress();
}

function adoptMode(context) {
  view.searchSequence = Boolean(context);
  view.searchContext = context;
  view.visiting = false;
}

// Shows a place: the lead at `index` of the `fetched` page walked in the order
// of `context` (null: the normal queue), or, without a page, `leadId` alone.
// The mode changes only once the lead has loaded.
export async function showPlace({ context = null, fetched = null, index = 0, leadId = '' }) {
  if (!fetched) {
    return switchToLead(leadId, null, () => {
      adoptMode(null);
      becomeAlone();
    });
  }
  const entry = fetched.items[index];
  return switchToLead(entry.id, entry, () => {
    adoptMode(context);
    adoptPage(fetched, index);
  });
}

// The first lead of the queue or of the frozen search `context`, or the empty card.
export async function showPlaceStart(context = null) {
  if (page.callbackMode) return;
  const fetched = await fetchPlacePage(0, context);
  if (fetched.items.length) {
    await showPlace({ context, fetched, index: 0 });
    return;
  }
  showEmptyPage(context, fetched);
}

function showEmptyPage(context, fetched) {
  view.leadSeq++; // an answer still on its way must not replace the empty card
  adoptMode(context);
  adoptPage(fetched, 0);
  updateModeBars();
  showEmpty();
  refreshQueueProgress();
}

// Moves within the mode in force: the page at `offset` (or after `place`), the
// lead at `index` (clamped to the page), or the empty card. Answers 'end' when
// nothing follows `place`: the list ran out while the operator worked.
async function showPage(offset, index, place = null) {
  const context = view.searchSequence ? view.searchContext : null;
  const fetched = await fetchPlacePage(offset, context, place);
  if (!fetched.items.length) {
    if (place) return 'end';
    showEmptyPage(context, fetched);
    return 'shown';
  }
  await showPlace({ context, fetched, index: Math.min(Math.max(index, 0), fetched.items.length - 1) });
  return 'shown';
}

// Loads the normal queue from its start (start-up, filters, reload).
export async function startQueue() {
  await showPlaceStart(null);
}

// Restarts the queue after the leave questions; false when the operator stayed.
// Moves wait until the new queue is there, so that they cannot land in the old one.
async function restartQueue() {
  if (!confirmLeaveLead()) return false;
  view.moving = true;
  updateControls();
  try {
    await startQueue();
  } catch (e) {
    toast(e.message);
  } finally {
    view.moving = false;
    updateControls();
  }
  return true;
}

export function confirmLeaveLead({ afterSave = false } = {}) {
  if (!view.shown) return true;
  if (!research().confirmLeave()) return false;
  return afterSave || confirmDiscardCallInput();
}

// Where a move of `step` (+1 or -1) leads: an index on this page, another page,
// the end of the list, or nowhere. The next page follows the last entry of this
// one; the previous page ends just before this one's first entry (pages that
// followed an entry need not start at a multiple of the page size).
function moveTarget(step) {
  if (step > 0) {
    if (view.offset + view.index + 1 >= view.total) return { end: true };
    if (view.index + 1 < view.items.length) return { index: view.index + 1 };
    const last = view.items[view.items.length - 1];
    return { offset: view.offset + view.items.length, index: 0, place: last ? placeAfter(last) : null };
  }
  if (view.index > 0) return { index: view.index - 1 };
  if (view.offset <= 0) return null;
  const offset = Math.max(0, view.offset - PAGE_SIZE);
  return { offset, index: view.offset - 1 - offset };
}

const END_OF_LIST = '対象リストの末尾です';

// Moves through the queue; answers 'moved', 'end' (nothing follows; the toast
// says so) or 'stayed'.
async function move(step, { afterSave = false } = {}) {
  if (page.callbackMode || view.moving || !view.shown) return 'stayed';
  const target = moveTarget(step);
  if (!target) return 'stayed';
  if (target.end) {
    toast(END_OF_LIST);
    return 'end';
  }
  if (!confirmLeaveLead({ afterSave })) return 'stayed';
  view.moving = true;
  updateControls();
  try {
    if (target.offset === undefined) {
      const context = view.searchSequence ? view.searchContext : null;
      const shownPage = { items: view.items, total: view.total, offset: view.offset };
      await showPlace({ context, fetched: shownPage, index: target.index });
      return 'moved';
    }
    if ((await showPage(target.offset, target.index, target.place)) === 'end') {
      view.total = view.offset + view.items.length; // the rest left the list meanwhile
      toast(END_OF_LIST);
      return 'end';
    }
    return 'moved';
  } catch (e) {
    toast(e.message);
    return 'stayed';
  } finally {
    view.moving = false;
    updateControls();
  }
}

// ---- Showing a lead ---------------------------------------------------------

async function showLead(id, entry) {
  await switchToLead(id, entry, () => {});
}

// Fetches a lead and only then changes the view (`commit`), so that a failed
// fetch leaves everything as it was. Answers false when a later show won.
async function switchToLead(id, entry, commit) {
  const seq = ++view.leadSeq;
  const answer = await api('/api/lead/' + encodeURIComponent(id));
  if (seq !== view.leadSeq) return false;
  commit();
  updateModeBars();
  presentLead(answer, entry);
  return true;
}

function presentLead(answer, entry) {
  view.shown = answer;
  view.entry = entry;
  view.result = '';
  view.saveRequestId = newRequestId();
  hooks.announce(view.visiting ? '' : answer.lead.id);
  renderLead();
  updateControls();
  hooks.rememberPlace();
}

function becomeAlone() {
  view.direct = true;
  view.items = [];
  view.total = 1;
  view.offset = 0;
  view.index = 0;
  refreshQueueProgress();
}

// The callback tab: this one lead, nothing else.
export async function openCallbackLead(id) {
  becomeAlone();
  await showLead(id, null);
}

// ---- Search sequence and visit mode ------------------------------------------

function validPosition(position) {
  const n = Number(position);
  return Number.isInteger(n) && n >= 0 ? n : -1;
}

// Opens the result at absolute `position` of the search `context` and walks
// that search from there. `leadId` is the row the operator chose: when another
// lead stands there now, the search has changed and nothing moves. Answers
// whether the lead is shown; failures are toasted.
export async function openSearchResult({ position, leadId, context } = {}) {
  if (page.callbackMode) return false;
  const at = validPosition(position);
  const wanted = leadId === undefined || leadId === null ? '' : String(leadId);
  if (at < 0 || (wanted !== '' && !LEAD_ID.test(wanted))) {
    toast(SEARCH_GONE);
    return false;
  }
  if (!confirmLeaveLead()) return false;
  const frozen = freezeSearchContext(context);
  const offset = at - (at % PAGE_SIZE);
  try {
    const fetched = await fetchPlacePage(offset, frozen);
    const item = fetched.items[at - offset];
    if (!item || (wanted !== '' && String(item.id) !== wanted)) {
      toast(SEARCH_GONE);
      return false;
    }
    if (!(await showPlace({ context: frozen, fetched, index: at - offset }))) return false;
  } catch (e) {
    toast(e.message);
    return false;
  }
  showView('call');
  return true;
}

// Opens a visited company alone for research entry: no dialling, no results, no
// saving, and the phone link is told that no lead is shown. Answers false when
// the operator stayed; rejects with a message the caller shows.
export async function openVisitLead(leadId) {
  const id = leadId === undefined || leadId === null ? '' : String(leadId);
  if (!LEAD_ID.test(id)) throw new Error('訪問企業の番号が不正です');
  if (page.callbackMode) return false;
  if (view.shown) {
    if (!research().confirmLeave()) return false;
    if (hasUnsavedCallInput()
      && !window.confirm('現在の企業に未保存の架電入力があります。訪問企業を開くと破棄されます。続けますか？')) return false;
    if (!view.visiting && !(await hooks.offerCheckpoint())) return false;
  }
  const shown = await switchToLead(id, null, () => {
    adoptMode(null);
    view.visiting = true;
    becomeAlone();
  });
  if (!shown) return false;
  showView('call');
  toast('訪問企業の情報収集項目に入力できます。保存した架電位置へは専用ボタンから戻れます');
  return true;
}

function updateModeBars() {
  const inSequence = view.searchSequence && !page.callbackMode;
  $('search-sequence-bar').hidden = !inSequence;
  if (inSequence) {
    $('search-sequence-text').textContent = '検索結果の順番で架電中（' + searchOrderLabel(view.searchContext)
      + '）。「前へ」「次へ」「保存して次へ」は検索結果内を移動します。';
  }
  $('visit-mode-bar').hidden = !view.visiting;
}

function showEmpty() {
  view.shown = null;
  view.entry = null;
  view.result = '';
  hooks.announce('');
  setDialTarget({ button: null });
  $('lead-slot').replaceChildren(el('div', { class: 'empty-card' },
    el('strong', { text: '架電対象がありません。' }),
    el('p', { text: 'CSVで営業リストを取り込むか、上の絞り込み条件（状況・検索語・期限到来のみ）を変更してください。' })));
  updateControls();
  hooks.rememberPlace();
}

function chip(text, kind) {
  return el('span', { class: 'chip ' + kind, text });
}


function fullAddress(lead) {
  const address = (lead.address || '').trim();
  const city = (lead.city || '').trim();
  if (!city) return address;
  if (!address) return city;
  return address.includes(city) ? address : city + ' ' + address;
}

function externalLink(href, text, title) {
  return el('a', { href, text, title, target: '_blank', rel: 'noopener noreferrer', class: 'ext-link' });
}

function slot(name) {
  return el('div', { class: 'panel-slot', dataset: { slot: name } });
}

function renderCompanyColumn(shown, blocked, slots) {
  const lead = shown.lead;
  const entry = view.entry;
  const col = el('section', { class: 'lead-col', 'aria-label': '企業情報・発信先' },
    el('h3', { class: 'col-title', text: '企業情報・発信先' }));

  const name = el('div', { class: 'lead-name-row' }, el('h2', { class: 'lead-name', id: 'lead-name', text: lead.name }));
  if (lead.name) {
    name.append(externalLink('https://www.google.com/search?q=' + encodeURIComponent(lead.name), '↗ Google検索', '企業名でGoogle検索（新しいタブ）'));
  }
  col.append(name);
  if (lead.trade_name) col.append(el('div', { class: 'trade-name', text: '屋号：' + lead.trade_name }));

  if (entry && entry.smart_reason) {
    col.append(el('div', { class: 'smart-reason', text: '優先理由：' + entry.smart_reason + '（' + (Number(entry.smart_score) || 0) + '点・目安）' }));
  }
  if (blocked) {
    col.append(el('div', { class: 'blocked-warning', id: 'blocked-warning', role: 'alert',
      text: shown.blocked_other
        ? '同じ電話番号が別企業の架電禁止リストに登録されています。発信しないでください。'
        : '架電禁止：発信しないでください。' }));
  }

  const chips = el('div', { class: 'chips' },
    statusChip(lead.status),
    chip(lead.industry || '業種未設定', 'neutral'));
  if (blocked) chips.append(chip(DO_NOT_CALL, 'blocked strong'));
  col.append(chips);

  const address = fullAddress(lead);
  const addressRow = el('div', { class: 'address-row' }, el('span', { text: address || '住所未登録' }));
  // The map needs a street address; a city alone would only show the whole city.
  if ((lead.address || '').trim()) {
    addressRow.append(externalLink('https://www.google.com/maps/search/?api=1&query=' + encodeURIComponent(address), '↗ Googleマップ', '住所をGoogleマップで開く（新しいタブ）'));
  }
  col.append(addressRow);

  const dialButton = el('button', { type: 'button', id: 'dial-placeholder', class: 'dial-btn' });
  dialButton.addEventListener('click', () => dialLead(dialableLead));
  col.append(el('div', { class: 'phone-row' },
    el('div', { class: 'phone-number', id: 'lead-phone', text: lead.phone || '電話番号なし' }),
    el('div', { class: 'phone-actions' }, dialButton, slots['mobile-link'])));
  setDialTarget({ button: dialButton, blocked, visiting: view.visiting, closed: page.callbackClosed });

  col.append(slots['lead-people'], slots['contact-details'], slots['card-gallery']);

  const details = el('details', { class: 'fold-panel company-details' },
    el('summary', { text: '法人番号・リスト取得元（詳細）' }),
    el('dl', {},
      el('dt', { text: '法人番号' }), el('dd', { text: lead.corporate_number || '未登録' }),
      el('dt', { text: 'リスト入手元' }), el('dd', { text: lead.list_source || '未登録' }),
      el('dt', { text: 'リスト取得日' }), el('dd', { text: lead.list_acquired_on || '未登録' })),
    el('p', { class: 'note', text: '法人番号が一致しても別の拠点は自動統合しません。差異の確認は「設定・データ管理」で行えます。' }));
  col.append(details, slots['appointment-talk']);
  return col;
}

function renderResultColumn(shown, blocked, slots) {
  const lead = shown.lead;
  const buttons = el('div', { class: 'result-buttons', id: 'result-buttons', role: 'group', 'aria-label': '架電結果' });
  for (const result of CALL_RESULTS) {
    const button = el('button', {
      type: 'button',
      class: 'result-btn' + (result === DO_NOT_CALL ? ' danger' : ''),
      'data-result': result,
      'data-key': String(CALL_RESULTS.indexOf(result) + 1),
      'aria-pressed': 'false',
      text: result,
      disabled: view.visiting || (blocked && result !== DO_NOT_CALL) || page.callbackClosed,
    });
    button.addEventListener('click', () => selectResult(result));
    buttons.append(button);
  }

  const action = el('select', { id: 'callback-action' },
    el('option', { value: 'keep', text: '保存しても維持する（標準）' }),
    el('option', { value: 'complete', text: '対応完了にして解除' }),
    el('option', { value: 'reschedule', text: '日時を変更（上の欄へ入力）' }));

  const locked = view.visiting || page.callbackClosed;
  return el('section', { class: 'lead-col', 'aria-label': '架電結果・次回対応' },
    el('h3', { class: 'col-title', text: '架電結果・次回対応' }),
    buttons,
    keyLegend(),
    el('div', { class: 'form-grid' },
      el('label', { class: 'field' }, el('span', { text: '担当者名' }),
        el('input', { type: 'text', id: 'contact-name', maxlength: 150, value: lead.contact_name || '', autocomplete: 'off' })),
      el('div', { class: 'field' }, el('label', { for: 'callback-at', text: '次回再架電日時' }),
        el('input', { type: 'datetime-local', id: 'callback-at' }),
        datePresets('callback-at', '次回再架電日時', locked)),
      el('label', { class: 'field' }, el('span', { text: '再架電予定の扱い' }), action,
        el('small', { class: 'current-callback', id: 'current-callback', text: '現在：' + (formatLocalMinute(lead.callback_at) || '予定なし') })),
      el('div', { class: 'field' }, el('label', { for: 'appointment-at', text: 'アポ日時' }),
        el('input', { type: 'datetime-local', id: 'appointment-at' }),
        datePresets('appointment-at', 'アポ日時', locked))),
    el('div', { class: 'field' }, el('span', { class: 'field-label', text: '企業メモ（これまで）' }),
      el('div', { class: 'lead-memo', id: 'lead-memo', text: lead.memo || '未登録' })),
    el('label', { class: 'field' }, el('span', { text: '今回の架電メモ' }),
      el('textarea', { id: 'call-memo', rows: 3, maxlength: 10000, placeholder: '話した内容・次回への申し送りなど' })),
    slots['visit-history']);
}

// One-click values for a date-time field; the field then reports its change as
// typing would (the unsaved-input mark, the callback action).
function datePresets(inputId, label, disabled) {
  const row = el('div', { class: 'date-presets', role: 'group', 'aria-label': label + 'の候補' });
  for (const [name] of DATE_PRESETS) {
    const button = el('button', { type: 'button', class: 'preset-btn', text: name, disabled, dataset: { preset: name, target: inputId } });
    button.addEventListener('click', () => {
      const input = $(inputId);
      input.value = presetValue(name);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    row.append(button);
  }
  return row;
}

function keyLegend() {
  const save = page.callbackMode ? '履歴を保存' : '保存して次へ';
  return el('p', { class: 'key-legend', id: 'key-legend', title: '数字キーは入力欄の外で、Altと数字は入力中でも結果を選びます。IMEで変換中のキーは使いません。' },
    el('kbd', { text: '1' }), '〜', el('kbd', { text: '9' }), ' 結果・入力中は ',
    el('kbd', { text: 'Alt' }), '+', el('kbd', { text: '1〜9' }), '・',
    el('kbd', { text: 'Ctrl' }), '+', el('kbd', { text: 'Enter' }), ' ' + save);
}

function renderHistoryColumn(shown, slots) {
  const list = el('ol', { class: 'history-list', id: 'call-history' });
  for (const call of shown.history || []) {
    const item = el('li', {},
      el('div', { class: 'history-head' }, el('strong', { text: call.result }), el('time', { text: formatRecordedAt(call.called_at) })));
    if (call.memo) item.append(el('div', { class: 'history-memo', text: call.memo }));
    list.append(item);
  }
  const history = (shown.history || []).length ? list : el('p', { class: 'muted', id: 'call-history', text: '履歴はありません。' });
  return el('section', { class: 'lead-col', 'aria-label': '商材情報・架電履歴' },
    el('h3', { class: 'col-title', text: '商材情報・架電履歴' }),
    slots.research,
    el('h4', { class: 'sub-title', text: '直近の架電履歴' }),
    history);
}

function renderLead() {
  const shown = view.shown;
  const blocked = isBlocked();
  const names = ['mobile-link', 'lead-people', 'contact-details', 'card-gallery', 'appointment-talk', 'visit-history', 'research'];
  const slots = Object.fromEntries(names.map((n) => [n, slot(n)]));
  const card = el('div', { class: 'lead-card' + (blocked ? ' is-blocked' : ''), dataset: { leadId: shown.lead.id } },
    renderCompanyColumn(shown, blocked, slots),
    renderResultColumn(shown, blocked, slots),
    renderHistoryColumn(shown, slots));
  $('lead-slot').replaceChildren(card);
  hooks.renderLeadPanels(slots, shown);
}

// What the dial button may use: the lead on screen, unless dialling is off.
function dialableLead() {
  if (!view.shown || view.visiting || page.callbackClosed || isBlocked()) return null;
  const lead = view.shown.lead;
  return { id: lead.id, name: lead.name, phone: lead.phone };
}

function selectResult(result) {
  view.result = result;
  for (const button of document.querySelectorAll('#result-buttons .result-btn')) {
    const on = button.dataset.result === result;
    button.classList.toggle('selected', on);
    button.setAttribute('aria-pressed', String(on));
  }
  updateControls();
}

// ---- Unsaved input ----------------------------------------------------------

export function hasUnsavedCallInput() {
  if (!view.shown || page.callbackClosed) return false;
  if (hooks.contactDetailsUnsaved() || hooks.leadPanelsUnsaved()) return true;
  if (view.result) return true;
  const memo = $('call-memo');
  if (memo && memo.value.trim()) return true;
  if ($('callback-at')?.value || $('appointment-at')?.value) return true;
  if ($('callback-action') && $('callback-action').value !== 'keep') return true;
  const contact = $('contact-name');
  return Boolean(contact && contact.value !== (view.shown.lead.contact_name || ''));
}

function updateControls() {
  const hasLead = Boolean(view.shown);
  const position = hasLead ? view.offset + view.index + 1 : 0;
  $('queue-position').textContent = formatCount(position) + ' / ' + formatCount(hasLead ? view.total : 0) + '件';
  const noMoves = page.callbackMode || !hasLead || view.moving || view.visiting;
  $('prev-btn').disabled = noMoves || (view.offset === 0 && view.index === 0);
  $('skip-btn').disabled = noMoves || view.offset + view.index + 1 >= view.total;
  const noSave = !hasLead || view.saving || view.visiting || page.callbackClosed;
  $('stay-btn').disabled = noSave;
  $('save-btn').disabled = noSave;
  $('unsaved-indicator').hidden = !hasUnsavedCallInput();
}

// ---- Saving -----------------------------------------------------------------

function callInput() {
  return {
    contactName: $('contact-name').value,
    callbackAt: $('callback-at').value,
    action: $('callback-action').value,
    appointmentAt: $('appointment-at').value,
    memo: $('call-memo').value,
  };
}

// The browser's own checks; answers the message that stops the save, or ''.
function checkCallInput(input) {
  if (!view.result) return '架電結果を選択してください';
  if (hooks.contactDetailsUnsaved()) return '企業連絡先に未保存の変更があります。先に「連絡先だけ保存」を押してください';
  if (input.callbackAt && input.action === 'keep') input.action = 'reschedule';
  if ((input.action === 'reschedule' || view.result === '再架電') && !input.callbackAt) return '次回再架電日時を指定してください';
  if (input.action === 'complete' && input.callbackAt) return '対応完了にする場合、次回日時を空欄にしてください';
  return '';
}

const DO_NOT_CALL_QUESTION = '「架電禁止」で保存すると、この企業と同じ電話番号には今後発信できなくなります。'
  + 'この保存は取り消せません。保存しますか？';

// A date in the past is allowed (a callback already overdue), but only on purpose.
function confirmPastDates(input) {
  const past = [];
  if (input.action === 'reschedule' && isPastMinute(input.callbackAt)) {
    past.push('次回再架電日時（' + formatLocalMinute(input.callbackAt) + '）');
  }
  if (isPastMinute(input.appointmentAt)) past.push('アポ日時（' + formatLocalMinute(input.appointmentAt) + '）');
  return !past.length || window.confirm(past.join('と') + 'が過去の日時です。このまま保存しますか？');
}

async function saveCall(next) {
  if (!view.shown || view.visiting || page.callbackClosed || view.saving) return;
  if (page.callbackMode) next = false;
  const input = callInput();
  const refusal = checkCallInput(input);
  if (refusal) {
    toast(refusal);
    return;
  }
  if (view.result === DO_NOT_CALL && !window.confirm(DO_NOT_CALL_QUESTION)) return;
  if (!confirmPastDates(input)) return;
  const lead = view.shown.lead;
  const body = {
    lead_id: lead.id,
    result: view.result,
    contact_name: input.contactName,
    callback_at: input.callbackAt || null,
    callback_action: input.action,
    expected_callback_at: lead.callback_at || '',
    expected_contact_name: lead.contact_name || '',
    appointment_at: input.appointmentAt || null,
    memo: input.memo,
    idempotency_key: view.saveRequestId,
  };
  view.saving = true;
  updateControls();
  let answer;
  try {
    answer = await api('/api/call', { method: 'POST', body });
  } catch (e) {
    toast('保存できませんでした：' + e.message);
    return;
  } finally {
    view.saving = false;
    updateControls();
  }
  // The save's own notice stays (with 取り消す) whatever the move says after it.
  toast('架電履歴を保存しました');
  offerUndo({ callId: answer && answer.id, leadId: String(lead.id), name: lead.name, result: body.result }, afterUndo);
  announceChange({ kind: 'call-saved', leadId: lead.id });
  refreshAfterChange();
  const outcome = next ? await move(1, { afterSave: true }) : 'stayed';
  if (outcome !== 'moved') await reshowCurrent();
}

// Statistics and the queue bar's figures after this or another tab changed data.
function refreshAfterChange() {
  refreshStats().catch(() => {});
  refreshQueueProgress();
}

// A save was taken back: its lead shows what it has now; when the operator had
// already moved on from it, the view goes back to it.
async function afterUndo(leadId) {
  announceChange({ kind: 'call-undone', leadId });
  refreshAfterChange();
  if (view.shown && String(view.shown.lead.id) === leadId) {
    if (!hasUnsavedCallInput()) await reshowCurrent();
    return;
  }
  const previous = view.items[view.index - 1];
  if (previous && String(previous.id) === leadId) await move(-1);
}

// ---- Queue bar figures and other tabs ---------------------------------------

let progressSeq = 0;

// The uncalled companies left in the list being walked (the toolbar's filter or
// the frozen search), with today's calls; failures leave the last figures.
export async function refreshQueueProgress() {
  if (page.callbackMode || !$('queue-remaining')) return;
  const context = view.searchSequence ? view.searchContext : null;
  const p = pageParams(0, context);
  for (const key of ['offset', 'limit', 'order', 'smart_factors', 'smart_rules']) p.delete(key);
  const seq = ++progressSeq;
  try {
    const answer = await api('/api/queue-progress?' + p.toString());
    if (seq !== progressSeq) return;
    $('queue-remaining').textContent = '未架電の残り ' + formatCount(answer.uncalled) + '社';
    showTodayCalls(answer.calls_today);
  } catch {
    // The next save or page tries again.
  }
}

function showTodayCalls(count) {
  const node = $('queue-today');
  if (node) node.textContent = '今日の架電 ' + formatCount(count) + '件';
}

// Another tab saved or took back a call, or moved a schedule.
async function onOtherTabChange(change) {
  if (page.shuttingDown) return;
  refreshAfterChange();
  if (!view.shown || String(view.shown.lead.id) !== change.leadId) return;
  if (hasUnsavedCallInput() || view.saving || view.moving) {
    toast('この企業は別のタブで更新されました。入力を保存する前に最新の内容をご確認ください');
    return;
  }
  await reshowCurrent();
}

// Shows the lead again after a save: fresh data, cleared input, new request id.
async function reshowCurrent() {
  if (!view.shown) return;
  try {
    await showLead(view.shown.lead.id, view.entry);
  } catch (e) {
    toast(e.message);
  }
}

// ---- Callback tab -----------------------------------------------------------

export function enterCallbackMode() {
  document.body.classList.add('callback-mode');
  $('callback-mode-banner').hidden = false;
  $('save-btn').textContent = '履歴を保存';
  $('callback-close-btn').addEventListener('click', closeCallbackTab);
}

function closeCallbackTab() {
  if (page.callbackClosed) return;
  if (!confirmLeaveLead()) return;
  page.callbackClosed = true;
  hooks.releasePhone();
  window.close();
  const banner = $('callback-mode-banner');
  banner.replaceChildren(el('strong', { text: '対応画面は終了しました。タブを閉じて元のテレアポ画面へ戻ってください。' }));
  setDialTarget({ closed: true });
  for (const button of document.querySelectorAll('#result-buttons .result-btn')) button.disabled = true;
  updateControls();
}

// ---- Binding ----------------------------------------------------------------

function isTyping(target) {
  if (!target || !(target instanceof Element)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

// Where a key could only be typing: text fields, selects and editable areas
// (a focused check box or button is not typing).
const NON_TEXT_INPUTS = ['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file'];
function isTextField(target) {
  if (!isTyping(target)) return false;
  return !(target.tagName === 'INPUT' && NON_TEXT_INPUTS.includes(target.type));
}

function onMoveKey(e) {
  if (!e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  if (isTyping(document.activeElement) || view.visiting || view.moving) return;
  const button = $(e.key === 'ArrowLeft' ? 'prev-btn' : 'skip-btn');
  if (button.disabled) return;
  e.preventDefault();
  move(e.key === 'ArrowLeft' ? -1 : 1);
}

// 1 to 9 (the digit row or the keypad) pick the nine results in their order when
// no text field has the focus, Alt with the digit anywhere.
function resultKeyNumber(e) {
  const match = /^(?:Digit|Numpad)([1-9])$/.exec(e.code || '');
  if (!match || e.ctrlKey || e.metaKey || e.shiftKey) return 0;
  if (!e.altKey && isTextField(document.activeElement)) return 0;
  return Number(match[1]);
}

function onResultKey(e) {
  const n = resultKeyNumber(e);
  if (!n) return false;
  const button = document.querySelectorAll('#result-buttons .result-btn')[n - 1];
  if (!button || button.disabled) return false;
  e.preventDefault();
  selectResult(button.dataset.result);
  return true;
}

// Ctrl+Enter saves and moves on (saves and stays in the callback tab), from the
// memo field too.
function onSaveKey(e) {
  if (e.key !== 'Enter' || !e.ctrlKey || e.altKey || e.metaKey || e.shiftKey || e.repeat) return false;
  if ($('save-btn').disabled) return false;
  e.preventDefault();
  saveCall(true);
  return true;
}

function onKeydown(e) {
  // Keys that belong to an input method's composition are the input method's.
  if (e.isComposing || e.keyCode === 229) return;
  if (page.activeView !== 'call' || anyModalOpen() || !view.shown || view.visiting) return;
  if (onSaveKey(e) || onResultKey(e)) return;
  onMoveKey(e);
}

// The toolbar values the queue on screen was loaded with: a control that the
// operator changes goes back to them when the operator stays on the lead.
const committedToolbar = [];

// Takes the toolbar's present values as those of the queue on screen (after
// they were set by a restore or by the priority editor).
export function noteToolbarValues() {
  for (const note of committedToolbar) note();
}

function bindRestart(control, eventName, read, write) {
  let last = read();
  committedToolbar.push(() => { last = read(); });
  control.addEventListener(eventName, async () => {
    const wanted = read();
    if (!(await restartQueue())) {
      write(last);
      return;
    }
    last = wanted;
  });
}

function applyTalkFold(folded) {
  $('talk-panel').classList.toggle('folded', folded);
  $('call-layout').classList.toggle('talk-folded', folded);
  $('talk-fold-btn').textContent = folded ? '営業トークを表示' : '営業トークを折り畳む';
}

function bindToolbar() {
  bindRestart($('queue-filter'), 'change', () => $('queue-filter').value, (v) => { $('queue-filter').value = v; });
  bindRestart($('due-only'), 'change', () => $('due-only').checked, (v) => { $('due-only').checked = v; });
  const search = () => restartQueue();
  $('queue-search-btn').addEventListener('click', search);
  $('queue-search').addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !e.isComposing) search();
  });

  let lastOrder = $('queue-order').value;
  committedToolbar.push(() => { lastOrder = $('queue-order').value; });
  $('queue-order').addEventListener('change', async () => {
    const order = $('queue-order').value;
    setOrderSelectors(order);
    storeOrderAndRules();
    hooks.rememberPlace();
    if (view.searchSequence) {
      lastOrder = order;
      toast('検索結果の現在の順番は維持されます。再検索すると新しい優先順を適用します。');
      return;
    }
    if (!(await restartQueue())) {
      setOrderSelectors(lastOrder);
      storeOrderAndRules();
      hooks.rememberPlace();
      return;
    }
    lastOrder = order;
  });

  $('talk-fold-btn').addEventListener('click', () => {
    const folded = !$('talk-panel').classList.contains('folded');
    localStorage.setItem(TALK_FOLDED_KEY, folded ? '1' : '0');
    applyTalkFold(folded);
  });
  applyTalkFold(localStorage.getItem(TALK_FOLDED_KEY) === '1');
}

export function bindCalling() {
  restorePrioritySettings();
  bindToolbar();
  $('search-sequence-exit').addEventListener('click', () => restartQueue());
  $('visit-return-btn').addEventListener('click', () => hooks.restoreCheckpoint());
  $('prev-btn').addEventListener('click', () => move(-1));
  $('skip-btn').addEventListener('click', () => move(1));
  $('stay-btn').addEventListener('click', () => saveCall(false));
  $('save-btn').addEventListener('click', () => saveCall(true));
  const slotEl = $('lead-slot');
  slotEl.addEventListener('input', updateControls);
  slotEl.addEventListener('change', updateControls);
  document.addEventListener('keydown', onKeydown);
  onStats((stats) => showTodayCalls(stats.calls_today));
  onChange(onOtherTabChange);
  updateControls();
}
