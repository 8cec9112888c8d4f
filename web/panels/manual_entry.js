// The manual-entry form of the settings view: one company typed in by hand,
// often from a business card chosen beside it. A possible duplicate is stored
// only after the operator says so; once the company is stored, every later
// problem is reported as one of an already registered company, so that nobody
// registers it twice.
import { api } from '../api.js';
import { refreshStats } from '../stats.js';
import { toast } from '../toast.js';
import { startQueue } from '../views/calling.js';
import { loadSearchOptions } from '../views/search.js';

const INPUTS = {
  name: 'manual-name',
  phone: 'manual-phone',
  address: 'manual-address',
  industry: 'manual-industry',
  contact_name: 'manual-contact',
  trade_name: 'manual-trade',
  representative_name: 'manual-representative',
  representative_mobile: 'manual-mobile',
  email: 'manual-email',
  fax: 'manual-fax',
  website: 'manual-website',
  corporate_number: 'manual-corporate',
  list_source: 'manual-source',
  memo: 'manual-memo',
};
const POSSIBLE_DUPLICATE = '重複の可能性があります';
const REFRESH_FAILED = ' ただし画面表示の更新に失敗しました。企業は保存済みです。画面を再読み込みして確認してください（再登録はしないでください）。';

let submitting = false;
const $ = (id) => document.getElementById(id);
const cards = () => window.FreeCards;

function setResult(text) {
  $('manual-result').textContent = text;
}

function formInput() {
  const input = Object.fromEntries(Object.entries(INPUTS).map(([key, id]) => [key, $(id).value.trim()]));
  input.do_not_call = $('manual-dnc').checked;
  return input;
}

// Posts the lead; answers its id, or null when the operator kept a possible
// duplicate out. Other refusals throw.
async function postLead(input) {
  try {
    return (await api('/api/leads/manual', { method: 'POST', body: input })).id;
  } catch (e) {
    if (!e.message.startsWith(POSSIBLE_DUPLICATE)) throw e;
    if (!window.confirm(e.message + '\n別拠点などで新規登録が必要な場合だけ「OK」を押してください。既存企業は変更しません。')) {
      setResult('重複の可能性があるため保存を取り消しました。');
      return null;
    }
    return (await api('/api/leads/manual', { method: 'POST', body: { ...input, confirm_possible_duplicate: true } })).id;
  }
}

async function afterRegistration(id, name, withCard) {
  let text = '登録完了：' + name + '（企業ID ' + id + '）。検索・一覧とテレアポで利用できます。';
  setResult(text);
  if (withCard) {
    try {
      await cards().finishManualImport({ single_lead_id: String(id) });
    } catch (e) {
      text += ' ただし名刺画像は保存できませんでした：' + e.message;
      setResult(text);
    }
  }
  $('manual-lead-form').reset();
  cards()?.resetAfterSave();
  toast('1社を登録しました');
  try {
    await Promise.all([refreshStats(), loadSearchOptions()]);
    await startQueue();
  } catch {
    setResult(text + REFRESH_FAILED);
    toast('登録済みです。表示更新に失敗したため、再読み込みして確認してください');
  }
}

async function submitLead(e) {
  e.preventDefault();
  if (submitting) return;
  const input = formInput();
  if (!input.phone && !input.address) {
    setResult('電話番号か住所のいずれかを入力してください。');
    return;
  }
  const withCard = Boolean(cards()?.hasImage());
  try {
    if (withCard && (await cards().checkMatches())) return;
  } catch (err) {
    setResult('登録できませんでした：' + err.message);
    return;
  }
  submitting = true;
  $('manual-save').disabled = true;
  setResult('登録内容を確認しています…');
  let id;
  try {
    id = await postLead(input);
  } catch (err) {
    setResult('登録できませんでした：' + err.message);
    toast('登録できませんでした');
    return;
  } finally {
    submitting = false;
    $('manual-save').disabled = false;
  }
  if (id !== null && id !== undefined) await afterRegistration(id, input.name, withCard);
}

export function bindManualEntry() {
  $('manual-lead-form').addEventListener('submit', submitLead);
}
