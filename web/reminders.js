// The reminder window: the due callbacks, refreshed every 25 s, each with a way
// to call the lead in the callback tab, read its history, snooze it for ten
// minutes or mark it done. It runs apart from the main tab, whose lead, notes
// and search it never touches. Snoozes live only in this window.
import { api, setToken } from './api.js';
import { openCallbackTab } from './callback_window.js';
import { el, formatCount } from './format.js';
import { announceChange } from './tab_sync.js';

const RELOAD_MS = 25000;
const SNOOZE_MS = 600000;
const LIMIT = 100;

const $ = (id) => document.getElementById(id);
// Lead id → the time (ms) until which its card stays hidden.
const snoozedUntil = new Map();
// The last answer drawn: a snooze redraws it at once.
let lastAnswer = { items: [], total: 0 };
let loadSeq = 0;

// The API client with the window's own wording for a server it cannot reach.
async function request(path, options) {
  try {
    return await api(path, options);
  } catch (e) {
    throw e instanceof TypeError ? new Error('サーバーに接続できません') : e;
  }
}

function visible(items, now) {
  return items.filter((item) => !(snoozedUntil.get(String(item.id)) > now));
}

// ---- Details ------------------------------------------------------------------

function historyLines(history) {
  if (!history.length) return [el('li', { text: '履歴なし' })];
  return history.map((call) => el('li', { text: [call.called_at, call.result, call.memo].join(' / ') }));
}

async function fillDetails(box, id) {
  box.replaceChildren(el('p', { text: '読み込み中…' }));
  try {
    const answer = await request('/api/lead/' + encodeURIComponent(id));
    const lead = answer.lead || {};
    const history = Array.isArray(answer.history) ? answer.history : [];
    box.replaceChildren(
      el('p', { text: '住所：' + (lead.address || '未登録') + '　担当者：' + (lead.contact_name || '未登録') }),
      el('p', { class: 'memo-line', text: 'メモ：' + (lead.memo || 'なし') }),
      el('h3', { text: '直近の架電履歴' }),
      el('ul', { class: 'reminder-history' }, historyLines(history)),
    );
  } catch (e) {
    box.replaceChildren(el('p', { text: '表示できません：' + e.message }));
  }
}

function toggleDetails(box, id) {
  box.hidden = !box.hidden;
  if (!box.hidden) fillDetails(box, id);
}

// ---- Card actions -------------------------------------------------------------

function callInTab(item) {
  if (!openCallbackTab(item.id)) window.alert('ポップアップがブロックされました。ブラウザのポップアップ設定を確認してください。');
}

function snooze(item) {
  snoozedUntil.set(String(item.id), Date.now() + SNOOZE_MS);
  draw(lastAnswer);
}

async function complete(item) {
  if (!window.confirm('この企業の再架電予定を「対応完了」にしますか？\n現在の架電画面は移動しません。架電履歴は追加しません。')) return;
  try {
    await request('/api/schedule/update', {
      method: 'POST',
      body: { kind: 'callback', lead_id: String(item.id), action: 'clear', at: '' },
    });
  } catch (e) {
    window.alert('更新できません：' + e.message);
    return;
  }
  announceChange({ kind: 'schedule-changed', leadId: item.id });
  await load();
  // Snoozed callbacks still count: the window stays while any remain.
  if (Number(lastAnswer.total) === 0) window.close();
}

// ---- Drawing ------------------------------------------------------------------

function card(item) {
  const details = el('div', { class: 'reminder-details', hidden: true });
  const button = (text, onclick, cls = '') => el('button', { type: 'button', class: cls, text, onclick });
  return el('article', { class: 'reminder-card' + (item.blocked ? ' blocked' : ''), dataset: { id: String(item.id) } },
    el('div', { class: 'reminder-at', text: String(item.at || '').replace('T', ' ') + '　期限到来' }),
    el('strong', { class: 'reminder-name', text: item.name || '' }),
    el('div', { class: 'reminder-line', text: (item.phone || '電話番号なし') + '　' + (item.status || '') }),
    item.blocked ? el('p', { class: 'reminder-blocked', text: '架電禁止番号：発信しないでください' }) : null,
    el('div', { class: 'button-row' },
      button('この企業を別タブで架電', () => callInTab(item), 'primary'),
      button('内容・履歴を確認', () => toggleDetails(details, item.id)),
      button('10分間通知を保留', () => snooze(item)),
      button('対応完了', () => complete(item))),
    details);
}

function draw(answer) {
  const items = visible(Array.isArray(answer.items) ? answer.items : [], Date.now());
  $('reminders-count').textContent = '未対応 ' + formatCount(answer.total) + '件（表示 ' + items.length + '件）';
  const list = $('reminders-list');
  if (!items.length) {
    list.replaceChildren(el('p', { class: 'empty-card', text: '現在、未対応の再架電アラートはありません。' }));
    return;
  }
  list.replaceChildren(...items.map(card));
}

function statusText(total) {
  if (total > LIMIT) return '100件を超える期限到来予定があります。「再架電・アポ」画面でも確認してください。';
  return '最終更新：' + new Date().toLocaleTimeString('ja-JP');
}

// Reads and draws the list; answers the server's answer, or null on failure
// (the list then stays as it was).
async function load() {
  const seq = ++loadSeq;
  let answer;
  try {
    answer = await request('/api/alerts?limit=' + LIMIT);
  } catch (e) {
    if (seq === loadSeq) $('reminders-status').textContent = '接続を確認できません：' + e.message;
    return null;
  }
  if (seq !== loadSeq) return null;
  lastAnswer = answer;
  draw(answer);
  $('reminders-status').textContent = statusText(Number(answer.total) || 0);
  return answer;
}

async function start() {
  const config = await request('/api/config');
  setToken(config.token);
  $('reminders-reload').addEventListener('click', () => load());
  await load();
  setInterval(load, RELOAD_MS);
}

start().catch((e) => {
  $('reminders-status').textContent = '起動できません：' + e.message;
});
