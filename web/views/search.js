// The search view: the whole lead list filtered by free text, industry, list,
// status and research notes, in id order or in the calling view's smart order,
// 30 rows a page. Any row opens in the calling view at its place in this
// search, with the search's parameters frozen as they were when it ran.
import { api } from '../api.js';
import { el, formatCount, formatLocalMinute, statusChip } from '../format.js';
import { page } from '../page.js';
import { registerViewLoader, rememberPlace, showView } from '../shell.js';
import { toast } from '../toast.js';
import { callingState, openSearchResult, smartFactors } from './calling.js';

const PAGE_SIZE = 30;
const MAX_RESEARCH_CHARS = 100;
const ORDER_LABELS = { smart: 'スマート優先', normal: '通常順' };

const search = {
  offset: 0,
  loading: 0, // sequence number of the latest list request
};

const $ = (id) => document.getElementById(id);

// ---- Options --------------------------------------------------------------------

// Refills a select with `choices` ({value, text}) after its first option. A
// value chosen earlier that is no longer offered stays selected, marked with
// `missingNote`, so that the filter then matches nothing instead of widening.
function fillSelect(select, choices, missingNote) {
  const chosen = select.value;
  const first = select.options[0];
  const options = choices.map((c) => el('option', { value: c.value, text: c.text }));
  if (chosen && !choices.some((c) => c.value === chosen)) {
    options.push(el('option', { value: chosen, text: chosen + missingNote }));
  }
  select.replaceChildren(first, ...options);
  select.value = chosen;
}

// Reloads the industry and list choices (also after imports and at start).
export async function loadSearchOptions() {
  const [industries, sources] = await Promise.all([api('/api/industries'), api('/api/list-sources')]);
  fillSelect($('list-industry'),
    (industries.items || []).map((name) => ({ value: name, text: name })),
    '（現在のリストにはありません）');
  fillSelect($('list-source'),
    (sources.items || []).map((s) => ({ value: s.source, text: s.source + '（' + formatCount(s.total) + '件）' })),
    '（一覧にありません）');
}

// ---- The list --------------------------------------------------------------------

// The parameters of a search as the calling view freezes them.
function currentContext() {
  const rules = callingState().rules;
  return {
    query: $('list-search').value.trim(),
    status: $('list-status').value,
    research_query: $('list-research').value.trim().slice(0, MAX_RESEARCH_CHARS),
    industry: $('list-industry').value,
    source: $('list-source').value,
    order: $('list-order').value === 'smart' ? 'smart' : 'normal',
    smart_factors: smartFactors(rules),
    smart_rules: JSON.stringify(rules),
  };
}

function listParams(context, offset) {
  const p = new URLSearchParams(context);
  p.set('offset', String(offset));
  p.set('limit', String(PAGE_SIZE));
  return p;
}

function resultRow(item, position, context) {
  const callback = el('td', { class: 'col-callback' }, formatLocalMinute(item.callback_at) || '—');
  if (context.order === 'smart' && item.smart_reason) {
    callback.append(el('div', { class: 'row-note', text: '優先理由：' + item.smart_reason }));
  }
  const open = el('button', { type: 'button', class: 'secondary small', text: '架電画面へ' });
  open.addEventListener('click', () => {
    openSearchResult({ position, leadId: item.id, context: { ...context } }).catch((e) => toast(e.message));
  });
  return el('tr', { dataset: { leadId: item.id } },
    el('td', { class: 'col-name', text: item.name }),
    el('td', { class: 'col-phone', text: item.phone || '—' }),
    el('td', { text: item.industry || '—' }),
    el('td', {}, statusChip(item.status)),
    callback,
    el('td', { class: 'col-action' }, open));
}

function renderList(answer, context) {
  const items = Array.isArray(answer.items) ? answer.items : [];
  const total = Number(answer.total) || 0;
  const offset = Number(answer.offset) || 0;
  search.offset = offset;
  $('list-result-summary').textContent = '検索結果：' + formatCount(total) + '件（' + ORDER_LABELS[context.order] + '）';
  const first = items.length ? offset + 1 : 0;
  const last = items.length ? offset + items.length : 0;
  $('list-page').textContent = formatCount(first) + '〜' + formatCount(last) + '件目 / 全' + formatCount(total) + '件';
  const rows = items.map((item, i) => resultRow(item, offset + i, context));
  if (!rows.length) {
    rows.push(el('tr', {}, el('td', { colspan: 6, class: 'empty-row', text: '対象がありません' })));
  }
  $('list-rows').replaceChildren(...rows);
  $('list-prev').disabled = offset === 0;
  $('list-next').disabled = offset + PAGE_SIZE >= total;
}

// Fetches the page of the search at `offset` with the fields as they are now.
export async function loadList(offset = search.offset) {
  const seq = ++search.loading;
  const context = currentContext();
  const start = Math.max(0, offset);
  const answer = await api('/api/leads?' + listParams(context, start).toString());
  if (seq !== search.loading) return;
  renderList(answer, context);
  rememberPlace();
}

function runSearch(offset) {
  loadList(offset).catch((e) => toast(e.message));
}

// ---- Place keeping ---------------------------------------------------------------

// The search fields as the navigation state keeps them.
export function searchFields() {
  return {
    listQuery: $('list-search').value,
    listStatus: $('list-status').value,
    listIndustry: $('list-industry').value,
    listSource: $('list-source').value,
    listResearch: $('list-research').value,
    listOffset: search.offset,
    listOrder: $('list-order').value,
  };
}

// Puts stored search fields back (values the options lack are added as missing).
export function restoreSearchFields(state) {
  const text = (v) => (typeof v === 'string' ? v : '');
  $('list-search').value = text(state.listQuery).slice(0, 250);
  $('list-research').value = text(state.listResearch).slice(0, MAX_RESEARCH_CHARS);
  $('list-status').value = text(state.listStatus);
  if ($('list-status').value !== text(state.listStatus)) $('list-status').value = '';
  for (const [id, value, note] of [
    ['list-industry', text(state.listIndustry), '（現在のリストにはありません）'],
    ['list-source', text(state.listSource), '（一覧にありません）'],
  ]) {
    const select = $(id);
    if (value && ![...select.options].some((o) => o.value === value)) {
      select.append(el('option', { value, text: value + note }));
    }
    select.value = value;
  }
  if (state.listOrder === 'smart' || state.listOrder === 'normal') $('list-order').value = state.listOrder;
  const offset = Number(state.listOffset);
  search.offset = Number.isInteger(offset) ? Math.min(Math.max(offset, 0), 1000000) : 0;
}

// ---- Binding ------------------------------------------------------------------------

// The manual-entry panel lives in the settings view.
function openManualEntry() {
  if (page.callbackMode) {
    toast('元のメイン画面から登録してください');
    return;
  }
  if (!showView('settings')) return;
  const panel = $('manual-lead-panel');
  const target = panel || $('import-block');
  if (panel && 'open' in panel) panel.open = true;
  target?.scrollIntoView({ block: 'start' });
  $('manual-name')?.focus();
}

export function bindSearch() {
  $('list-search-btn').addEventListener('click', () => runSearch(0));
  for (const id of ['list-search', 'list-research']) {
    $(id).addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) runSearch(0);
    });
  }
  $('list-source').addEventListener('change', () => runSearch(0));
  for (const id of ['list-status', 'list-industry', 'list-order']) {
    $(id).addEventListener('change', () => rememberPlace());
  }
  $('list-prev').addEventListener('click', () => runSearch(Math.max(0, search.offset - PAGE_SIZE)));
  $('list-next').addEventListener('click', () => runSearch(search.offset + PAGE_SIZE));
  $('search-manual-open').addEventListener('click', openManualEntry);
  registerViewLoader('search', async () => {
    await loadSearchOptions();
    await loadList();
  });
}
