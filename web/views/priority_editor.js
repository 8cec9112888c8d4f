// The priority editor of the calling view (panel priority-options): the rows of
// the smart order's rules, edited as a draft and applied only by the operator.
// Applying stores the rules and the smart order for every later start and
// reloads the queue, except inside a search sequence, whose order stays as it
// was frozen, and in the callback tab, which has no queue.
import { el } from '../format.js';
import { page } from '../page.js';
import {
  MAX_RULES, MAX_VALUE_CHARS, MAX_WEIGHT, MIN_WEIGHT, RULE_KINDS, defaultRules, needsValue, validateRules,
} from '../priority_rules.js';
import { storePrioritySettings } from '../priority_settings.js';
import { toast } from '../toast.js';
import {
  callingState, confirmLeaveLead, currentRules, noteToolbarValues, setOrderSelectors, setRules, startQueue,
  storeOrderAndRules,
} from './calling.js';

const INVALID_RULES = '点数は -500〜500 の整数です。業種・リスト条件には一致する名称を指定してください。';
const FIX_BEFORE_ADD = '現在の入力を修正してから追加してください。';
const RESET_QUESTION = '優先条件を初期設定（期限到来の再架電 100点・未架電 40点・見込みあり・再架電 20点）に戻しますか？\n'
  + '並べ替えは「この優先条件で並べ替える」を押したときに行われます。';
const NEW_ROW = { key: 'absent', weight: 10 };

const $ = (id) => document.getElementById(id);

let rememberPlace = () => {};

function ruleRow(rule) {
  const kind = el('select', { class: 'rule-key', 'aria-label': '条件の種類' },
    RULE_KINDS.map(([key, label]) => el('option', { value: key, text: label })));
  kind.value = rule.key;
  const value = el('input', {
    type: 'text', class: 'rule-value', maxlength: MAX_VALUE_CHARS, placeholder: '一致させる業種・リスト名',
    'aria-label': '一致させる名称', value: rule.value || '',
  });
  const weight = el('input', {
    type: 'number', class: 'rule-weight', min: MIN_WEIGHT, max: MAX_WEIGHT, step: 1, 'aria-label': '点数',
    value: String(rule.weight),
  });
  const row = el('li', { class: 'priority-rule' }, kind, value, el('label', { class: 'field-inline' }, weight, '点'),
    el('button', { type: 'button', class: 'rule-delete ghost', text: '削除', onclick: () => removeRow(row) }));
  const showValue = () => { value.hidden = !needsValue(kind.value); };
  kind.addEventListener('change', showValue);
  showValue();
  return row;
}

function rowsList() {
  return $('priority-rules');
}

function renderRows(rules) {
  rowsList().replaceChildren(...rules.map(ruleRow));
  updateAddButton();
}

function updateAddButton() {
  $('priority-add').disabled = rowsList().children.length >= MAX_RULES;
}

function removeRow(row) {
  row.remove();
  updateAddButton();
}

// The rows as typed: a weight that is not a whole number stays invalid.
function readRows() {
  return [...rowsList().children].map((row) => {
    const weightText = row.querySelector('.rule-weight').value.trim();
    return {
      key: row.querySelector('.rule-key').value,
      value: row.querySelector('.rule-value').value,
      weight: /^-?[0-9]+$/.test(weightText) ? Number(weightText) : NaN,
    };
  });
}

function say(message) {
  $('priority-status').textContent = message;
  toast(message);
}

function addRow() {
  const rows = readRows();
  if (rows.length >= MAX_RULES) return;
  if (!validateRules(rows)) {
    say(FIX_BEFORE_ADD);
    return;
  }
  rowsList().append(ruleRow(NEW_ROW));
  updateAddButton();
}

function resetRows() {
  if (!window.confirm(RESET_QUESTION)) return;
  renderRows(defaultRules());
  $('priority-status').textContent = '初期設定を表示しました。「この優先条件で並べ替える」で適用されます。';
}

function adoptRules(rules) {
  setRules(rules);
  setOrderSelectors('smart');
  noteToolbarValues();
  storeOrderAndRules();
  rememberPlace();
}

async function applyRows() {
  const rules = validateRules(readRows());
  if (!rules) {
    say(INVALID_RULES);
    return;
  }
  if (page.callbackMode) {
    storePrioritySettings('smart', rules);
    say('条件を保存しました。通常のテレアポ画面で適用されます。');
    return;
  }
  if (callingState().searchSequence) {
    adoptRules(rules);
    say('条件を保存しました。検索結果の架電位置は保護しています。検索・一覧から再検索すると新しい順番になります。');
    return;
  }
  if (!confirmLeaveLead()) return;
  adoptRules(rules);
  try {
    await startQueue();
  } catch (e) {
    toast(e.message);
    return;
  }
  say('条件を保存しました。新しいスコアで並べ替えました。');
}

function setOpen(open) {
  const panel = $('priority-options');
  if (open) {
    renderRows(currentRules());
    $('priority-status').textContent = '';
  }
  panel.hidden = !open;
  $('priority-toggle').setAttribute('aria-expanded', String(open));
}

function buildPanel() {
  $('priority-options').replaceChildren(
    el('div', { class: 'priority-head' },
      el('strong', { text: '優先条件（スマート優先の並び順）' }),
      el('button', { type: 'button', id: 'priority-close', class: 'ghost', text: '閉じる ×', onclick: () => setOpen(false) })),
    el('p', { class: 'note', text: '当てはまる条件の点数を合計し、点数の高い企業から順に表示します。点数は -500〜500 の整数、条件は最大12件です。架電禁止の企業は常に最後になります。' }),
    el('ul', { id: 'priority-rules', class: 'priority-rules' }),
    el('div', { class: 'priority-actions' },
      el('button', { type: 'button', id: 'priority-add', text: '＋ 条件を追加', onclick: addRow }),
      el('button', { type: 'button', id: 'priority-reset', text: '初期設定に戻す', onclick: resetRows }),
      el('button', { type: 'button', id: 'priority-apply', class: 'primary', text: 'この優先条件で並べ替える', onclick: applyRows })),
    el('p', { id: 'priority-status', class: 'status-line', role: 'status' }));
}

// `remember` stores the navigation state after the rules changed.
export function bindPriorityEditor({ remember } = {}) {
  if (remember) rememberPlace = remember;
  buildPanel();
  $('priority-toggle').addEventListener('click', () => setOpen($('priority-options').hidden));
}
