// The deals view (the newest 100 deals, by stage), the deal dialog, and the
// pieces of the calling view that belong to the pipeline: the button that opens
// a deal for the lead shown and the lead's visit history across its deals.
import { api } from '../api.js';
import { saveCheckpoint, restoreCheckpoint } from '../checkpoint.js';
import { el, formatCount } from '../format.js';
import { page } from '../page.js';
import { bindVisitDialog, openVisitDialog } from '../panels/visit_dialog.js';
import { visitCard } from '../panels/visit_card.js';
import { registerViewLoader } from '../shell.js';
import { toast } from '../toast.js';
import { callingState, openVisitLead } from './calling.js';

const DEAL_STAGES = ['見込み', '商談中', '見積提出', '受注', '失注'];
const $ = (id) => document.getElementById(id);

// ---- Deal list ------------------------------------------------------------------

function formatUpdated(text) {
  const d = new Date(text);
  return !text || Number.isNaN(d.getTime()) ? text || '' : d.toLocaleString('ja-JP');
}

function rowButton(text, run) {
  return el('button', { type: 'button', class: 'small', text, onclick: run });
}

function dealRow(deal) {
  return el('tr', { dataset: { dealId: String(deal.id) } },
    el('td', { class: 'col-name', text: deal.name }),
    el('td', { text: deal.title }),
    el('td', { text: deal.stage }),
    el('td', { class: 'num', text: formatCount(deal.amount) }),
    el('td', { class: 'col-at', text: formatUpdated(deal.updated_at) }),
    el('td', { class: 'col-action' },
      rowButton('案件編集', () => openDealDialog(deal, deal)),
      rowButton('訪問予定・結果', () => openVisitDialog(deal)),
      rowButton('訪問企業の情報を入力', () => openVisitLead(deal.lead_id).catch((e) => toast(e.message)))));
}

export async function loadDeals() {
  const stage = $('deal-filter').value;
  const answer = await api('/api/deals?stage=' + encodeURIComponent(stage));
  const items = Array.isArray(answer.items) ? answer.items : [];
  $('deal-summary').textContent = '案件' + formatCount(answer.total) + '件／最大100件を表示';
  $('deal-rows').replaceChildren(...(items.length ? items.map(dealRow)
    : [el('tr', {}, el('td', { class: 'empty-row', colspan: 6, text: '営業案件はありません。' }))]));
}

function reloadDeals() {
  loadDeals().catch((e) => toast(e.message));
}

// ---- Deal dialog ----------------------------------------------------------------

const dealDialog = { id: 0, leadId: '', saving: false };

// Opens the dialog for `deal` (null for a new one) of `lead` ({id or lead_id, name}).
function openDealDialog(deal, lead) {
  if (!lead) {
    toast('企業が見つかりません');
    return;
  }
  dealDialog.id = deal ? Number(deal.id) : 0;
  dealDialog.leadId = String(deal ? deal.lead_id : lead.id);
  $('deal-modal-title').textContent = deal ? '案件を編集' : '新規営業案件';
  $('deal-lead-name').textContent = lead.name || '';
  $('deal-title').value = deal ? deal.title : '';
  $('deal-stage').value = deal ? deal.stage : '見込み';
  $('deal-amount').value = String(deal ? deal.amount : 0);
  $('deal-memo').value = deal ? deal.memo || '' : '';
  $('deal-modal').hidden = false;
  $('deal-title').focus();
}

function closeDealDialog() {
  $('deal-modal').hidden = true;
}

async function saveDeal() {
  if (dealDialog.saving) return;
  const amountText = $('deal-amount').value.trim();
  const body = {
    id: dealDialog.id,
    lead_id: dealDialog.leadId,
    title: $('deal-title').value,
    stage: $('deal-stage').value,
    amount: amountText === '' ? 0 : Number(amountText),
    memo: $('deal-memo').value,
  };
  dealDialog.saving = true;
  $('deal-submit').disabled = true;
  try {
    await api('/api/deals', { method: 'POST', body });
  } catch (e) {
    toast('保存できませんでした：' + e.message);
    return;
  } finally {
    dealDialog.saving = false;
    $('deal-submit').disabled = false;
  }
  closeDealDialog();
  toast('営業案件を保存しました');
  if (page.activeView === 'deals') reloadDeals();
}

// ---- Calling view: new deal and visit history -------------------------------------

const history = { open: false, offset: 0, leadId: '', seq: 0 };

async function loadLeadVisits(fresh) {
  const leadId = history.leadId;
  const seq = ++history.seq;
  const list = $('call-visit-history');
  const offset = fresh ? 0 : history.offset;
  if (fresh) list.replaceChildren(el('p', { class: 'muted', text: '訪問履歴を読み込み中…' }));
  let answer;
  try {
    answer = await api('/api/sales-visits?lead_id=' + encodeURIComponent(leadId) + '&offset=' + offset);
  } catch (e) {
    if (seq === history.seq) toast('訪問履歴を開けません: ' + e.message);
    return;
  }
  if (seq !== history.seq || leadId !== history.leadId || !$('call-visit-history')) return;
  const items = Array.isArray(answer.items) ? answer.items : [];
  if (fresh) list.replaceChildren();
  if (fresh && !items.length) list.append(el('p', { class: 'muted', text: 'この企業の訪問記録はまだありません。' }));
  const name = callingState().shown?.lead.name || '';
  list.append(...items.map((v) => visitCard(v, {
    label: '訪問管理で開く',
    run: () => openVisitDialog({ id: v.deal_id, name, title: v.deal_title }, {
      afterSave: () => {
        if (history.open && history.leadId === leadId) loadLeadVisits(true);
      },
    }),
  })));
  history.offset = offset + items.length;
  $('call-visit-more').hidden = history.offset >= (Number(answer.total) || 0);
}

export function renderDealPieces(slot, shown) {
  history.leadId = String(shown.lead.id);
  history.offset = 0;
  history.seq++;
  const panel = el('details', { class: 'fold-panel', id: 'call-visit-panel', open: history.open },
    el('summary', { text: '📋 この企業の訪問履歴・商談内容を確認' }),
    el('p', { class: 'note', text: '複数案件の訪問もまとめて表示します。記録を開くと過去の詳細を確認できます。' }),
    el('div', { id: 'call-visit-history', class: 'visit-list' },
      el('p', { class: 'muted', text: '履歴を確認するにはここを開いてください。' })),
    el('button', { type: 'button', id: 'call-visit-more', hidden: true, text: 'さらに過去の訪問を表示', onclick: () => loadLeadVisits(false) }));
  panel.addEventListener('toggle', () => {
    history.open = panel.open;
    if (panel.open) loadLeadVisits(true);
  });
  slot.replaceChildren(
    el('button', { type: 'button', id: 'quick-new-deal', class: 'secondary', text: '＋ この企業の営業案件を登録',
      onclick: () => openDealDialog(null, callingState().shown?.lead) }),
    panel);
}

function addStageOptions(select) {
  select.append(...DEAL_STAGES.map((stage) => el('option', { value: stage, text: stage })));
}

export function bindDeals() {
  addStageOptions($('deal-filter'));
  addStageOptions($('deal-stage'));
  bindVisitDialog();
  $('deal-filter').addEventListener('change', reloadDeals);
  $('deal-refresh').addEventListener('click', reloadDeals);
  $('deal-save-call-position').addEventListener('click', () => saveCheckpoint());
  $('deal-return-call').addEventListener('click', () => restoreCheckpoint());
  $('deal-submit').addEventListener('click', saveDeal);
  $('deal-cancel').addEventListener('click', closeDealDialog);
  $('deal-modal').addEventListener('click', (e) => {
    if (e.target.id === 'deal-modal') closeDealDialog();
  });
  registerViewLoader('deals', loadDeals);
}
