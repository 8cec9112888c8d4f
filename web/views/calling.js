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
import { refreshStats } from '../stats.js';
import { toast } from '../toast.js';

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
// normal queue as the toolbar sets it when `context` is null.
function pageParams(offset, context) {
  if (context) return searchContextParams(context, offset, PAGE_SIZE);
  return queueParams(offset);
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
export async function fetchPlacePage(offset, context = null) {
  const answer = await api('/api/leads?' + pageParams(offset, context).toString());
  return {
    items: Array.isArray(answer.items) ? answer.items : [],
    total: Number(answer.total) || 0,
    offset: Number(answer.offset) || 0,
  };
}

function adoptPage(fetched, index) {
  view.items = fetched.items;
  view.total = fetched.total;
  view.offset = fetched.offset;
  view.index = index;
  view.direct = false;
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
}

// Moves within the mode in force: the page at `offset`, the lead at `index`
// (clamped to the page), or the empty card.
async function showPage(offset, index) {
  const context = view.searchSequence ? view.searchContext : null;
  const fetched = await fetchPlacePage(offset, context);
  if (!fetched.items.length) {
    showEmptyPage(context, fetched);
    return;
  }
  await showPlace({ context, fetched, index: Math.min(Math.max(index, 0), fetched.items.length - 1) });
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
// the end of the list, or nowhere.
function moveTarget(step) {
  if (step > 0) {
    if (view.offset + view.index + 1 >= view.total) return { end: true };
    if (view.index + 1 < view.items.length) return { index: view.index + 1 };
    return { offset: view.offset + view.items.length, index: 0 };
  }
  if (view.index > 0) return { index: view.index - 1 };
  if (view.offset - PAGE_SIZE < 0) return null;
  return { offset: view.offset - PAGE_SIZE, index: PAGE_SIZE - 1 };
}

// Moves through the queue; answers whether another lead is now shown.
async function move(step, { afterSave = false } = {}) {
  if (page.callbackMode || view.moving || !view.shown) return false;
  const target = moveTarget(step);
  if (!target) return false;
  if (target.end) {
    toast('対象リストの末尾です');
    return false;
  }
  if (!confirmLeaveLead({ afterSave })) return false;
  view.moving = true;
  updateControls();
  try {
    if (target.offset === undefined) {
      const context = view.searchSequence ? view.searchContext : null;
      const shownPage = { items: view.items, total: view.total, offset: view.offset };
      await showPlace({ context, fetched: shownPage, index: target.index });
    } else {
      await showPage(target.offset, target.index);
    }
    return true;
  } catch (e) {
    toast(e.message);
    return false;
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
  if (address) {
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

  return el('section', { class: 'lead-col', 'aria-label': '架電結果・次回対応' },
    el('h3', { class: 'col-title', text: '架電結果・次回対応' }),
    buttons,
    el('div', { class: 'form-grid' },
      el('label', { class: 'field' }, el('span', { text: '担当者名' }),
        el('input', { type: 'text', id: 'contact-name', maxlength: 150, value: lead.contact_name || '', autocomplete: 'off' })),
      el('label', { class: 'field' }, el('span', { text: '次回再架電日時' }),
        el('input', { type: 'datetime-local', id: 'callback-at' })),
      el('label', { class: 'field' }, el('span', { text: '再架電予定の扱い' }), action,
        el('small', { class: 'current-callback', id: 'current-callback', text: '現在：' + (formatLocalMinute(lead.callback_at) || '予定なし') })),
      el('label', { class: 'field' }, el('span', { text: 'アポ日時' }),
        el('input', { type: 'datetime-local', id: 'appointment-at' }))),
    el('div', { class: 'field' }, el('span', { class: 'field-label', text: '企業メモ（これまで）' }),
      el('div', { class: 'lead-memo', id: 'lead-memo', text: lead.memo || '未登録' })),
    el('label', { class: 'field' }, el('span', { text: '今回の架電メモ' }),
      el('textarea', { id: 'call-memo', rows: 3, maxlength: 10000, placeholder: '話した内容・次回への申し送りなど' })),
    slots['visit-history']);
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

async function saveCall(next) {
  if (!view.shown || view.visiting || page.callbackClosed || view.saving) return;
  if (page.callbackMode) next = false;
  const input = callInput();
  const refusal = checkCallInput(input);
  if (refusal) {
    toast(refusal);
    return;
  }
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
  try {
    await api('/api/call', { method: 'POST', body });
  } catch (e) {
    toast('保存できませんでした：' + e.message);
    return;
  } finally {
    view.saving = false;
    updateControls();
  }
  toast('架電履歴を保存しました');
  refreshStats().catch(() => {});
  const moved = next && (await move(1, { afterSave: true }));
  if (!moved) await reshowCurrent();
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

function onKeydown(e) {
  if (!e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
  if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
  if (page.activeView !== 'call' || anyModalOpen() || isTyping(document.activeElement) || view.visiting || view.moving) return;
  const button = $(e.key === 'ArrowLeft' ? 'prev-btn' : 'skip-btn');
  if (button.disabled) return;
  e.preventDefault();
  move(e.key === 'ArrowLeft' ? -1 : 1);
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
  updateControls();
}
