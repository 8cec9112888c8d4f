// The schedule view: callbacks or appointments, due, upcoming or all, at most
// 100 of them. A schedule can be moved or ended here without recording a call;
// the server logs such changes apart from the call history.
import { api } from '../api.js';
import { openCallbackTab } from '../callback_window.js';
import { el, formatCount, formatLocalMinute, localMinuteNow, statusChip } from '../format.js';
import { registerViewLoader } from '../shell.js';
import { page } from '../page.js';
import { refreshStats } from '../stats.js';
import { announceChange, onChange } from '../tab_sync.js';
import { toast } from '../toast.js';

const $ = (id) => document.getElementById(id);
let loadSeq = 0;

async function updateSchedule(kind, leadId, action, at) {
  try {
    await api('/api/schedule/update', { method: 'POST', body: { kind, lead_id: leadId, action, at } });
  } catch (e) {
    toast('予定の更新に失敗：' + e.message);
    return;
  }
  toast('予定を更新しました');
  announceChange({ kind: 'schedule-changed', leadId });
  await Promise.all([loadSchedules(), refreshStats()]).catch((e) => toast(e.message));
}

// A date typed into a row and not yet applied would be lost by a reload.
function rowEdited() {
  return [...document.querySelectorAll('#schedule-rows .schedule-at-input')].some((i) => i.value !== i.defaultValue);
}

// Another tab saved a call or moved a schedule: the open list follows.
function onOtherTabChange() {
  if (page.shuttingDown || page.activeView !== 'schedule' || rowEdited()) return;
  loadSchedules().catch(() => {});
}

function moveSchedule(kind, item, input) {
  if (!input.value) {
    toast('変更後の日時を入力してください');
    return;
  }
  updateSchedule(kind, item.id, 'set', input.value);
}

function endSchedule(kind, item) {
  if (!window.confirm('この予定を終了／取消にしますか？（架電履歴は追加されません）')) return;
  updateSchedule(kind, item.id, 'clear', '');
}

function openCallback(item) {
  if (!openCallbackTab(item.id)) toast('対応画面を開けませんでした。ブラウザのポップアップ許可を確認してください。');
}

function scheduleRow(kind, item, nowMinute) {
  const at = formatLocalMinute(item.at);
  const overdue = String(item.at).slice(0, 16) < nowMinute;
  const input = el('input', { type: 'datetime-local', class: 'schedule-at-input', value: String(item.at).slice(0, 16), 'aria-label': '変更後の日時' });
  const move = el('button', { type: 'button', class: 'small', text: '日時変更' });
  move.addEventListener('click', () => moveSchedule(kind, item, input));
  const end = el('button', { type: 'button', class: 'small', text: kind === 'callback' ? '対応完了' : '予定取消' });
  end.addEventListener('click', () => endSchedule(kind, item));
  const actions = el('div', { class: 'row-actions' });
  if (kind === 'callback') {
    const open = el('button', { type: 'button', class: 'secondary small', text: '対応画面を開く ↗' });
    open.addEventListener('click', () => openCallback(item));
    actions.append(open);
  }
  actions.append(input, move, end);
  return el('tr', { class: overdue ? 'overdue' : '', dataset: { leadId: item.id } },
    el('td', { class: 'col-at' }, el('time', { text: at }), overdue ? el('span', { class: 'overdue-mark', text: '期限超過' }) : null),
    el('td', { class: 'col-name', text: item.name }),
    el('td', { class: 'col-phone', text: item.phone || '—' }),
    el('td', {}, statusChip(item.status)),
    el('td', { class: 'col-action' }, actions));
}

export async function loadSchedules() {
  const seq = ++loadSeq;
  const kind = $('schedule-kind').value;
  const mode = $('schedule-mode').value;
  const answer = await api('/api/schedules?' + new URLSearchParams({ kind, mode }).toString());
  if (seq !== loadSeq) return;
  const items = Array.isArray(answer.items) ? answer.items : [];
  $('schedule-summary').textContent = '該当' + formatCount(answer.total) + '件／最大' + formatCount(answer.shown) + '件を表示';
  $('schedule-callback-note').hidden = kind !== 'callback';
  const nowMinute = localMinuteNow();
  const rows = items.map((item) => scheduleRow(kind, item, nowMinute));
  if (!rows.length) rows.push(el('tr', {}, el('td', { colspan: 5, class: 'empty-row', text: '該当する予定はありません。' })));
  $('schedule-rows').replaceChildren(...rows);
}

export function bindSchedule() {
  const reload = () => loadSchedules().catch((e) => toast(e.message));
  $('schedule-kind').addEventListener('change', reload);
  $('schedule-mode').addEventListener('change', reload);
  $('schedule-refresh').addEventListener('click', reload);
  registerViewLoader('schedule', loadSchedules);
  onChange(onOtherTabChange);
}
