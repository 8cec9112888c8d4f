// The metrics view: calls, valid calls, appointments, visits and wins for today,
// this month or all time, with the rates between them, and the definition of a
// valid call. The definition is saved against the revision it was read with,
// so a change made meanwhile in another window is refused, not overwritten.
import { api } from '../api.js';
import { el, formatCount } from '../format.js';
import { page } from '../page.js';
import { registerViewLoader } from '../shell.js';
import { onChange } from '../tab_sync.js';
import { toast } from '../toast.js';
import { CALL_RESULTS } from './calling.js';

const $ = (id) => document.getElementById(id);

const FIGURES = [
  ['calls', '総コール数'],
  ['valid_calls', '有効コール数'],
  ['appointments', 'アポ数'],
  ['visits', '訪問数'],
  ['wins', '受注数'],
];
const RATES = [
  ['valid_rate', '有効率'],
  ['appointment_rate', 'アポ率'],
  ['visit_rate', '訪問率'],
  ['win_rate', '受注率'],
];

const metrics = {
  definition: null, // the MetricsConfig loaded with the dashboard
  loadSeq: 0,
};

function figureText(value) {
  return value === null || value === undefined ? '—' : formatCount(value);
}

function rateText(value) {
  return value === null || value === undefined ? '—' : Number(value).toFixed(1) + '%';
}

function card(label, value, key) {
  return el('div', { class: 'metric-card', dataset: { metric: key } },
    el('span', { class: 'metric-label', text: label }),
    el('strong', { class: 'metric-value', text: value }));
}

function renderFigures(period) {
  $('metrics-figures').replaceChildren(...FIGURES.map(([key, label]) => card(label, figureText(period[key]), key)));
  $('metrics-rates').replaceChildren(...RATES.map(([key, label]) => card(label, rateText(period[key]), key)));
}

function renderDefinition(definition, ratesNote) {
  const configured = Boolean(definition.configured);
  const valid = Array.isArray(definition.valid_results) ? definition.valid_results : [];
  const notice = $('metrics-notice');
  notice.classList.toggle('warning', !configured);
  notice.textContent = configured
    ? '有効コールの判定条件：' + valid.join('、') + '。' + (ratesNote || '')
    : '有効コールが未設定です。以下の「有効コールの定義」で対象の営業結果を選択してください。未設定の率は表示されません。';
  if (!configured) $('metrics-settings').open = true;
  $('metrics-results').replaceChildren(...CALL_RESULTS.map((result) => el('label', { class: 'check-inline' },
    el('input', { type: 'checkbox', value: result, checked: valid.includes(result) }), ' ' + result)));
}

export async function loadDashboard() {
  const seq = ++metrics.loadSeq;
  const answer = await api('/api/call-dashboard');
  if (seq !== metrics.loadSeq) return;
  metrics.definition = answer.definition || { valid_results: [], revision: 0, configured: false };
  const period = (answer.periods || {})[$('metrics-period').value] || {};
  renderFigures(period);
  renderDefinition(metrics.definition, answer.rates_note);
}

async function saveDefinition() {
  const chosen = [...document.querySelectorAll('#metrics-results input:checked')].map((box) => box.value);
  if (!chosen.length) {
    toast('少なくとも1つの結果を選んでください');
    return;
  }
  const definition = metrics.definition || { revision: 0, configured: false };
  if (definition.configured && !window.confirm('有効コールの定義を変更すると過去の集計値も再計算されます。元の架電履歴は変更されません。続けますか？')) return;
  const button = $('metrics-save');
  const state = $('metrics-save-state');
  button.disabled = true;
  try {
    await api('/api/metrics-config', { method: 'POST', body: { revision: Number(definition.revision) || 0, valid_results: chosen } });
  } catch (e) {
    state.classList.add('error');
    state.textContent = '保存に失敗：' + e.message;
    return;
  } finally {
    button.disabled = false;
  }
  await loadDashboard().catch((e) => toast(e.message));
  state.classList.remove('error');
  state.textContent = '設定を保存しました。再起動後も引き継がれます。';
  toast('有効コールの定義を更新しました');
}

export function bindMetrics() {
  const reload = () => loadDashboard().catch((e) => toast(e.message));
  $('metrics-period').addEventListener('change', reload);
  $('metrics-refresh').addEventListener('click', reload);
  $('metrics-save').addEventListener('click', saveDefinition);
  registerViewLoader('metrics', loadDashboard);
  // Calls saved or taken back in another tab change the figures.
  onChange(() => {
    if (!page.shuttingDown && page.activeView === 'metrics') loadDashboard().catch(() => {});
  });
}
