// The visit dialog of one deal: its visits, newest first, in pages of 50, and a
// form that records a new visit or corrects an earlier one. A correction sends
// the revision it read; the server keeps the replaced content as history. The
// result of a visit never moves the deal's stage.
import { api } from '../api.js';
import { el } from '../format.js';
import { refreshStats } from '../stats.js';
import { toast } from '../toast.js';
import { openVisitLead } from '../views/calling.js';
import { visitCard } from './visit_card.js';

const PLANNED = '未実施';
const TEXT_INPUTS = {
  appointment_owner: 'visit-appointment-owner',
  visit_owner: 'visit-owner',
  scheduled_at: 'visit-scheduled',
  visited_at: 'visit-visited',
  memo: 'visit-memo',
  next_action: 'visit-next-action',
  next_at: 'visit-next-at',
};
const STAGE_NOTE = ' 案件の段階は自動変更されません。必要なら案件編集で更新してください。';

const dialog = {
  dealId: 0,
  leadId: '',
  editId: 0,
  editRevision: 0,
  items: [],
  offset: 0,
  seq: 0,
  saving: false,
  afterSave: () => {},
};
const $ = (id) => document.getElementById(id);

function setState(text) {
  $('visit-save-state').textContent = text;
}

function formValues() {
  const values = { result: $('visit-result').value };
  for (const [key, id] of Object.entries(TEXT_INPUTS)) values[key] = $(id).value;
  return values;
}

function clearForm() {
  for (const id of Object.values(TEXT_INPUTS)) $(id).value = '';
  $('visit-result').value = PLANNED;
  dialog.editId = 0;
  dialog.editRevision = 0;
  $('visit-save').textContent = '訪問記録を保存';
}

function formHasInput() {
  const values = formValues();
  return values.result !== PLANNED || Object.keys(TEXT_INPUTS).some((key) => values[key].trim() !== '');
}

function correct(visit) {
  for (const [key, id] of Object.entries(TEXT_INPUTS)) $(id).value = visit[key] || '';
  $('visit-result').value = visit.result || PLANNED;
  dialog.editId = Number(visit.id);
  dialog.editRevision = Number(visit.revision);
  $('visit-save').textContent = '訂正内容を保存';
  $('visit-save').scrollIntoView({ block: 'nearest' });
}

async function loadVisits(fresh) {
  const dealId = dialog.dealId;
  const seq = ++dialog.seq;
  const offset = fresh ? 0 : dialog.offset;
  const answer = await api('/api/sales-visits?deal_id=' + dealId + '&offset=' + offset);
  if (seq !== dialog.seq || dealId !== dialog.dealId) return;
  const items = Array.isArray(answer.items) ? answer.items : [];
  dialog.items = fresh ? items : dialog.items.concat(items);
  dialog.offset = offset + items.length;
  const list = $('visit-history');
  if (!dialog.items.length) {
    list.replaceChildren(el('p', { class: 'muted', text: 'この案件の訪問記録はまだありません。' }));
  } else {
    list.replaceChildren(...dialog.items.map((v) => visitCard(v, { label: 'この記録を訂正', run: correct })));
  }
  $('visit-more').hidden = dialog.offset >= (Number(answer.total) || 0);
}

// Opens the dialog for `deal` ({id, lead_id, name, title}); `afterSave` runs
// after every stored visit.
export async function openVisitDialog(deal, { afterSave = () => {} } = {}) {
  dialog.dealId = Number(deal.id);
  dialog.leadId = deal.lead_id ? String(deal.lead_id) : '';
  dialog.afterSave = afterSave;
  dialog.items = [];
  $('visit-deal-name').textContent = (deal.name || '') + ' ／ ' + (deal.title || '');
  $('visit-history').replaceChildren();
  $('visit-more').hidden = true;
  $('visit-modal').hidden = false;
  setState('「新規入力に切り替える」は保存せず入力欄を初期化します。');
  try {
    await loadVisits(true);
  } catch (e) {
    toast(e.message);
  }
  clearForm();
}

function closeDialog() {
  $('visit-modal').hidden = true;
  dialog.seq++;
  clearForm();
}

function switchToNew() {
  if ((dialog.editId || formHasInput())
    && !window.confirm('現在の入力内容を保存せず破棄し、新規入力に切り替えますか？\n保存されていない変更は失われます。')) return;
  clearForm();
  setState('新規の訪問記録を入力できます。保存する場合は「訪問記録を保存」を押してください。');
}

function successText(correcting, visited) {
  if (correcting) return '訂正内容を保存しました。訂正前の内容も履歴に残ります。' + STAGE_NOTE;
  return (visited ? '訪問結果を保存しました。' : '訪問予定を登録しました。') + STAGE_NOTE;
}

async function saveVisit() {
  if (dialog.saving) return;
  const values = formValues();
  if (values.result !== PLANNED && !values.visited_at) {
    toast('実際の訪問結果を記録するには「訪問実施日時」を入力してください');
    return;
  }
  const correcting = dialog.editId > 0;
  if (correcting && !window.confirm('以前の訪問記録を訂正します。訂正前の内容は履歴として保存されます。よろしいですか？')) return;
  const body = { id: dialog.editId, revision: dialog.editRevision, deal_id: dialog.dealId, ...values };
  dialog.saving = true;
  $('visit-save').disabled = true;
  try {
    await api('/api/sales-visits', { method: 'POST', body });
  } catch (e) {
    const text = '訪問記録を保存できません：' + e.message;
    setState(text);
    toast(text);
    return;
  } finally {
    dialog.saving = false;
    $('visit-save').disabled = false;
  }
  const done = successText(correcting, Boolean(values.visited_at));
  clearForm();
  setState(done);
  toast(done);
  try {
    await Promise.all([loadVisits(true), refreshStats()]);
    dialog.afterSave();
  } catch {
    const text = done + ' 一覧の更新に失敗しました。入力し直さず、一度画面を開き直して確認してください。';
    setState(text);
    toast(text);
  }
}

async function goToVisitedCompany() {
  const values = formValues();
  const typed = ['memo', 'next_action', 'visit_owner', 'scheduled_at', 'visited_at'].some((k) => values[k].trim() !== '');
  if (typed && !window.confirm('訪問結果の入力欄に内容があります。保存前の内容は引き継がれません。訪問企業の情報収集画面へ進みますか？')) return;
  if (!dialog.leadId) {
    toast('訪問先の企業を特定できません');
    return;
  }
  $('visit-modal').hidden = true;
  try {
    if (await openVisitLead(dialog.leadId)) {
      closeDialog();
      return;
    }
  } catch (e) {
    toast(e.message);
  }
  $('visit-modal').hidden = false;
}

export function bindVisitDialog() {
  $('visit-save').addEventListener('click', saveVisit);
  $('visit-new').addEventListener('click', switchToNew);
  $('visit-close').addEventListener('click', closeDialog);
  $('visit-to-call').addEventListener('click', goToVisitedCompany);
  $('visit-more').addEventListener('click', () => loadVisits(false).catch((e) => toast(e.message)));
  $('visit-modal').addEventListener('click', (e) => {
    if (e.target.id === 'visit-modal') closeDialog();
  });
}
