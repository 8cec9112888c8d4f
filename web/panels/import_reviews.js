// Differences an import found between stored leads and the file, waiting for
// the operator: stored values are never overwritten by an import, so each one
// is listed here until it is marked as seen. Also the summary of the lists the
// leads came from.
import { api } from '../api.js';
import { el, formatCount, formatLocalMinute } from '../format.js';
import { toast } from '../toast.js';

const PAGE_SIZE = 50;
const FIELD_LABELS = {
  corporate_number: '法人番号',
  corporate_candidate: '法人番号一致候補',
  do_not_call: '架電禁止',
  industry: '業種',
  email: 'メール',
  fax: 'FAX',
  website: 'Webサイト',
  contact_name: '担当者名',
  representative_name: '代表者',
  representative_mobile: '代表者携帯',
  list_source: 'リスト入手元',
  list_acquired_on: 'リスト取得日',
  trade_name: '屋号',
  city: '市区町村',
  // Lead columns that other sources (business cards) may file as well.
  name: '法人名',
  phone: '電話番号',
  address: '住所',
  status: '架電状況',
  memo: 'メモ',
  callback_at: '再架電日時',
  appointment_at: 'アポ日時',
};

// How a field's stored texts read to the operator: the do-not-call mark is
// stored as true / false, schedules as 2025-04-01T10:15.
const VALUE_WORDS = {
  do_not_call: (text) => ({ true: '架電禁止', false: 'なし' })[text] ?? text,
  callback_at: formatLocalMinute,
  appointment_at: formatLocalMinute,
};

const $ = (id) => document.getElementById(id);
const reviews = { offset: 0, total: 0 };

function valueText(field, text) {
  if (text === undefined || text === null || text === '') return '（空欄）';
  const words = VALUE_WORDS[field];
  return words ? words(String(text)) : String(text);
}

async function acknowledge(item) {
  if (!window.confirm('差異を確認済みにします。既存の企業情報・架電禁止設定は変更しません。よろしいですか？')) return;
  try {
    await api('/api/import-reviews/ack', { method: 'POST', body: { id: item.id } });
    await loadReviews(reviews.offset);
  } catch (e) {
    toast(e.message);
  }
}

function reviewRow(item) {
  const ack = el('button', { type: 'button', class: 'small', text: '確認済みにする' });
  ack.addEventListener('click', () => acknowledge(item));
  return el('tr', { dataset: { reviewId: item.id } },
    el('td', {}, el('div', { class: 'col-name', text: item.lead_name }), el('div', { class: 'note', text: 'ID:' + item.lead_id })),
    el('td', { text: FIELD_LABELS[item.field] || item.field }),
    el('td', { class: 'review-value', text: valueText(item.field, item.existing) }),
    el('td', { class: 'review-value', text: valueText(item.field, item.incoming) }),
    el('td', {}, el('div', { text: item.source }), el('div', { class: 'note', text: item.reason })),
    el('td', { class: 'col-action' }, ack));
}

export async function loadReviews(offset = 0) {
  const answer = await api('/api/import-reviews?offset=' + encodeURIComponent(Math.max(0, offset)));
  const items = Array.isArray(answer.items) ? answer.items : [];
  reviews.offset = Number(answer.offset) || 0;
  reviews.total = Number(answer.total) || 0;
  $('import-review-count').textContent = '要確認：' + formatCount(reviews.total) + '項目（既存値は未変更）';
  const rows = items.map(reviewRow);
  if (!rows.length) rows.push(el('tr', {}, el('td', { colspan: 6, class: 'empty-row', text: '未確認の差異はありません' })));
  $('import-review-rows').replaceChildren(...rows);
  $('import-review-table').hidden = false;
  $('import-review-prev').disabled = reviews.offset === 0;
  $('import-review-next').disabled = reviews.offset + PAGE_SIZE >= reviews.total;
}

export async function loadListSummary() {
  const answer = await api('/api/list-sources');
  const items = Array.isArray(answer.items) ? answer.items : [];
  const box = $('list-summary-table');
  if (!items.length) {
    box.replaceChildren(el('p', { class: 'muted', text: '取込元の記録がまだありません。CSV取込後に表示されます。' }));
    return;
  }
  const rows = items.map((s) => {
    const total = Number(s.total) || 0;
    const called = Number(s.called) || 0;
    return el('tr', {},
      el('td', { text: s.source }),
      el('td', { class: 'num', text: formatCount(total) }),
      el('td', { class: 'num', text: formatCount(called) }),
      el('td', { class: 'num', text: formatCount(total - called) }));
  });
  box.replaceChildren(el('table', { class: 'data-table compact' },
    el('thead', {}, el('tr', {},
      el('th', { text: 'リスト入手元' }), el('th', { class: 'num', text: '企業数' }),
      el('th', { class: 'num', text: '架電済み' }), el('th', { class: 'num', text: '未架電' }))),
    el('tbody', {}, rows)));
}

export function bindImportReviews() {
  const run = (load) => load().catch((e) => toast(e.message));
  $('import-review-load').addEventListener('click', () => run(() => loadReviews(0)));
  $('import-review-prev').addEventListener('click', () => run(() => loadReviews(Math.max(0, reviews.offset - PAGE_SIZE))));
  $('import-review-next').addEventListener('click', () => run(() => loadReviews(reviews.offset + PAGE_SIZE)));
  $('list-summary-refresh').addEventListener('click', () => run(loadListSummary));
}
