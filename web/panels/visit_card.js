// One sales visit as a folded card, shown in the visit dialog and in the
// calling view's visit history: planned or done, its result and time on the
// summary line, everything else inside, and the versions it replaced when it
// was corrected.
import { api } from '../api.js';
import { el } from '../format.js';

// Visit times are local minutes without offset; a value the browser cannot read
// shows as stored.
export function visitDisplayTime(value) {
  if (!value) return '—';
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return String(value).slice(0, 16).replace('T', ' ');
  return d.toLocaleString('ja-JP', {
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', hour12: false,
  });
}

const orDash = (text) => (text ? String(text) : '—');

function summaryText(visit) {
  const done = Boolean(visit.visited_at);
  const at = done ? visit.visited_at : visit.scheduled_at;
  return (done ? '訪問実施' : '訪問予定') + '・' + (visit.result || '未実施') + ' '
    + (at ? visitDisplayTime(at) : '日時未設定') + ' ' + (visit.deal_title || '') + '（詳細を開く）';
}

function rows(pairs) {
  return el('dl', { class: 'visit-fields' },
    pairs.flatMap(([label, value, long]) => [
      el('dt', { text: label }),
      el('dd', { class: long ? 'long' : null, text: value }),
    ]));
}

function visitRows(visit, dealTitle) {
  return rows([
    ['案件', orDash(dealTitle)],
    ['訪問予定', visitDisplayTime(visit.scheduled_at)],
    ['訪問実施', visit.visited_at ? visitDisplayTime(visit.visited_at) : '未実施'],
    ['アポ取得担当', orDash(visit.appointment_owner)],
    ['営業訪問担当', orDash(visit.visit_owner)],
    ['訪問結果', orDash(visit.result)],
    ['訪問内容・商談メモ', visit.memo || '記載なし', true],
    ['次回対応', visit.next_action || '記載なし', true],
    ['次回対応予定', visitDisplayTime(visit.next_at)],
    ['入力・更新日', visitDisplayTime(visit.created_at) + ' / ' + visitDisplayTime(visit.updated_at)],
  ]);
}

function versionRows(old) {
  return rows([
    ['予定', visitDisplayTime(old.scheduled_at)],
    ['実施', visitDisplayTime(old.visited_at)],
    ['結果', orDash(old.result)],
    ['アポ担当', orDash(old.appointment_owner)],
    ['訪問担当', orDash(old.visit_owner)],
    ['商談メモ', old.memo || '記載なし', true],
    ['次回対応', old.next_action || '記載なし', true],
    ['次回日時', visitDisplayTime(old.next_at)],
  ]);
}

async function showEarlierVersions(visit, box) {
  box.replaceChildren(el('p', { class: 'muted', text: '訂正前の記録を読み込み中…' }));
  try {
    const answer = await api('/api/visit-edit-history?visit_id=' + encodeURIComponent(visit.id));
    const items = Array.isArray(answer.items) ? answer.items : [];
    if (!items.length) {
      box.replaceChildren(el('p', { class: 'muted', text: '訂正前の内容はありません。' }));
      return;
    }
    box.replaceChildren(...items.map((item) => el('div', { class: 'visit-version' },
      el('strong', { text: '第' + item.revision + '版（' + visitDisplayTime(item.changed_at) + ' に訂正）' }),
      versionRows(item.old || {}))));
  } catch (e) {
    box.replaceChildren(el('p', { class: 'error', text: '訂正履歴の取得に失敗しました：' + e.message }));
  }
}

// The card of `visit`; `action` ({label, run}) is the card's own button.
export function visitCard(visit, action) {
  const buttons = el('div', { class: 'button-row' });
  if (action) {
    buttons.append(el('button', { type: 'button', class: 'small visit-action', text: action.label, onclick: () => action.run(visit) }));
  }
  const versions = el('div', { class: 'visit-versions', hidden: true });
  if (Number(visit.revision) > 1) {
    buttons.append(el('button', {
      type: 'button',
      class: 'small visit-versions-toggle',
      text: '訂正前の内容を見る',
      onclick: () => {
        versions.hidden = !versions.hidden;
        if (!versions.hidden) showEarlierVersions(visit, versions);
      },
    }));
  }
  return el('details', { class: 'visit-card', dataset: { visitId: String(visit.id) } },
    el('summary', { text: summaryText(visit) }),
    visitRows(visit, visit.deal_title),
    buttons,
    versions);
}
