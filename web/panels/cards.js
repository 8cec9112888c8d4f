// Business cards in the page (global FreeCards): the card intake beside the
// manual-entry form (preview, text recognition on this PC, candidates that the
// operator checks and applies, the existing-company check and linking a card to
// a lead) and the stored-card gallery of the lead card. Uploads are multipart
// requests built here with the page's token; nothing is stored before the
// operator presses a button that says so.
import { tokenHeader } from '../api.js';
import { el } from '../format.js';

const MAX_PICTURE_BYTES = 8 * 1024 * 1024;
const PICTURE_TYPES = ['image/jpeg', 'image/png'];
const MAX_CANDIDATE_CHARS = 350;
const LEAD_ID = /^[0-9]{1,18}$/;
export const CANDIDATE_FIELDS = [
  ['name', '企業名・屋号', 'manual-name'],
  ['phone', '電話番号', 'manual-phone'],
  ['address', '住所', 'manual-address'],
  ['contact', '担当者', 'manual-contact'],
  ['representative_name', '代表者名', 'manual-representative'],
  ['fax', 'FAX番号', 'manual-fax'],
  ['corporate_number', '法人番号', 'manual-corporate'],
  ['email', 'メールアドレス', 'manual-email'],
  ['website', '公式HP', 'manual-website'],
  ['industry', '業種', 'manual-industry'],
  ['list_source', 'リスト入手元', 'manual-source'],
];
// The form values a linked card may fill into the lead, by upload key.
const LINK_FIELDS = {
  industry: 'manual-industry',
  contact: 'manual-contact',
  representative_name: 'manual-representative',
  email: 'manual-email',
  fax: 'manual-fax',
  website: 'manual-website',
  corporate_number: 'manual-corporate',
  list_source: 'manual-source',
  address: 'manual-address',
  phone: 'manual-phone',
};

const intake = { requestSeq: 0, previewURL: '', approval: '' };
const $ = (id) => document.getElementById(id);
const trimmed = (id) => ($(id)?.value || '').trim();

function setStatus(text) {
  $('business-card-status').textContent = text;
}

function selectedFile() {
  const input = $('business-card-file');
  return input && input.files && input.files.length ? input.files[0] : null;
}

function acceptablePicture(file) {
  return Boolean(file) && PICTURE_TYPES.includes(file.type) && file.size <= MAX_PICTURE_BYTES;
}

// Sends `form` and answers the decoded JSON; a refusal throws the server's text
// or `fallback`.
async function sendForm(path, method, form, fallback) {
  const res = await fetch(path, { method, body: form, headers: tokenHeader(), cache: 'no-store', credentials: 'same-origin' });
  let data = null;
  try {
    data = await res.json();
  } catch {
    // An answer that is not JSON is a failure of its own.
  }
  if (!res.ok || !data) throw new Error((data && data.error) || fallback);
  return data;
}

async function getJSON(path, fallback) {
  return sendForm(path, 'GET', undefined, fallback);
}

// ---- Recognition ---------------------------------------------------------------------

function clearResults() {
  $('business-card-candidates').replaceChildren();
  $('business-card-raw').textContent = '';
  $('business-card-result').hidden = true;
}

function candidateRow([key, label], value) {
  const text = String(value).slice(0, MAX_CANDIDATE_CHARS);
  return el('div', { class: 'card-candidate', dataset: { key } },
    el('label', { class: 'check-inline' }, el('input', { type: 'checkbox', class: 'card-candidate-use', checked: true }), label + '（読取候補）'),
    el('input', { type: 'text', class: 'card-candidate-value', maxlength: MAX_CANDIDATE_CHARS, value: text, 'aria-label': label }));
}

function showCandidates(answer) {
  const candidates = answer && typeof answer.candidates === 'object' && answer.candidates ? answer.candidates : {};
  const rows = CANDIDATE_FIELDS.filter(([key]) => candidates[key]).map((f) => candidateRow(f, candidates[f[0]]));
  $('business-card-candidates').replaceChildren(...rows);
  $('business-card-raw').textContent = answer.raw || '';
  $('business-card-result').hidden = false;
  setStatus(rows.length
    ? '読取候補が表示されました。名刺のデザインによっては誤認識があります。必ず目視で各項目を確認・修正し、反映する項目にチェックしてください。'
    : '明確に判別できた項目はありません。全文を確認し、手入力してください。');
}

async function recognize() {
  clearResults();
  const file = selectedFile();
  if (!file) {
    setStatus('名刺のJPEG／PNG画像を選んでください。');
    return;
  }
  if (!acceptablePicture(file)) {
    setStatus('8MB以下のJPEG／PNG画像だけ読み取れます。');
    return;
  }
  const seq = ++intake.requestSeq;
  const button = $('business-card-recognize');
  button.disabled = true;
  setStatus('PC内で文字認識しています。画像は外部に送信しません。');
  const form = new FormData();
  form.append('card', file, file.name);
  try {
    const answer = await sendForm('/api/business-card/ocr', 'POST', form, 'OCRに失敗しました');
    if (seq !== intake.requestSeq || selectedFile() !== file) return;
    showCandidates(answer);
  } catch (e) {
    if (seq !== intake.requestSeq || selectedFile() !== file) return;
    setStatus(e.message + '。画像は登録されていません。手入力は引き続き使用できます。');
  } finally {
    if (seq === intake.requestSeq) button.disabled = false;
  }
}

function applyCandidates() {
  intake.approval = '';
  let applied = 0;
  let skipped = 0;
  for (const row of document.querySelectorAll('#business-card-candidates .card-candidate')) {
    if (!row.querySelector('.card-candidate-use').checked) continue;
    const value = row.querySelector('.card-candidate-value').value.trim();
    if (!value) continue;
    const [, label, targetId] = CANDIDATE_FIELDS.find(([key]) => key === row.dataset.key);
    const target = $(targetId);
    if (target.value.trim() && !window.confirm(label + 'には既に入力があります。OCR候補で上書きしますか？')) {
      skipped++;
      continue;
    }
    target.value = value;
    target.dispatchEvent(new Event('input', { bubbles: true }));
    applied++;
  }
  setStatus(applied + '項目を手入力欄へ反映しました。'
    + (skipped ? '上書きしなかった項目：' + skipped + '。' : '')
    + '内容を確認し「この1社を登録」から登録前の確認を行ってください。まだ登録されていません。');
}

// ---- File choice --------------------------------------------------------------------

function showPreview(file) {
  if (intake.previewURL) URL.revokeObjectURL(intake.previewURL);
  intake.previewURL = '';
  const preview = $('business-card-preview');
  const usable = acceptablePicture(file);
  if (usable) {
    intake.previewURL = URL.createObjectURL(file);
    preview.src = intake.previewURL;
  } else {
    preview.removeAttribute('src');
  }
  preview.hidden = !usable;
  $('business-card-preview-placeholder').hidden = usable;
}

function previewSelected() {
  intake.requestSeq++;
  intake.approval = '';
  clearResults();
  $('business-card-recognize').disabled = false;
  $('business-card-existing').hidden = true;
  $('business-card-linked').textContent = '';
  showPreview(selectedFile());
}

// The link result stays: it reports what the registration just stored.
function resetAfterSave() {
  const linked = $('business-card-linked').textContent;
  $('business-card-file').value = '';
  previewSelected();
  $('business-card-linked').textContent = linked;
}

function discardResults() {
  $('business-card-file').value = '';
  previewSelected();
  setStatus('読み取り候補を破棄しました。手入力欄や登録済みデータは変更していません。');
}

// ---- Existing companies and linking ----------------------------------------------------

function matchValues() {
  return [trimmed('manual-name'), trimmed('manual-phone'), trimmed('manual-address'), trimmed('manual-corporate')];
}

// Stores the selected card with lead `leadId`; throws on failure.
async function attach(leadId) {
  const file = selectedFile();
  if (!file) throw new Error('紐づける名刺画像を選んでください');
  const id = String(leadId ?? '');
  if (!LEAD_ID.test(id)) throw new Error('企業IDが不正です');
  const form = new FormData();
  form.append('card', file, file.name);
  form.append('lead_id', id);
  for (const [key, inputId] of Object.entries(LINK_FIELDS)) form.append(key, trimmed(inputId));
  const answer = await sendForm('/api/business-card/links', 'POST', form, '名刺の紐づけに失敗');
  $('business-card-linked').textContent = '企業ID ' + id + 'に名刺を紐づけました。空欄補完' + answer.filled + '項目、相違'
    + answer.conflicts + '項目（既存値は維持）。' + (answer.duplicate_image ? '同じ画像は二重保存していません。' : '');
  return answer;
}

async function linkToExisting(match) {
  if (!selectedFile()) {
    setStatus('画像を選択してください。確認候補だけでは保存されません');
    return;
  }
  if (!window.confirm('既存企業「' + match.name + '」ID ' + match.id + 'に名刺画像を保存し、空欄項目だけ補完しますか？\n'
    + '既存の電話番号・会社名・架電禁止・架電履歴等は変更しません。')) return;
  try {
    await attach(match.id);
  } catch (e) {
    setStatus('紐づけできませんでした：' + e.message);
    return;
  }
  setStatus('既存企業へ名刺を保存しました。別会社として重複登録していません。');
  $('business-card-existing').hidden = true;
}

function confirmNewCompany(values) {
  if (!window.confirm('既存企業候補と同一企業・支店ではないことを確認しましたか？\n別会社ならもう一度「この1社を登録」を押してください。')) return;
  intake.approval = values;
  $('business-card-existing').hidden = true;
  setStatus('別会社の確認を受け付けました。再度「この1社を登録」を押してください。入力変更時は再照合します。');
}

function matchLabel(m) {
  return '既存企業へ紐づけ：' + m.name + '（ID ' + m.id + '）／' + (m.phone || '番号なし') + '／'
    + (m.address || '住所なし') + '［' + m.reason + '］';
}

// True when the submit must stop because the operator has to choose first.
async function checkMatches() {
  const [name, phone, address, corporate] = matchValues();
  const values = JSON.stringify([name, phone, address, corporate]);
  if (intake.approval && intake.approval === values) {
    intake.approval = '';
    return false;
  }
  intake.approval = '';
  const query = new URLSearchParams({ matches: '1', name, phone, address, corporate_number: corporate });
  const answer = await getJSON('/api/business-card/links?' + query.toString(), '企業重複照合に失敗');
  const matches = Array.isArray(answer.matches) ? answer.matches : [];
  const box = $('business-card-existing');
  if (!matches.length) {
    box.hidden = true;
    return false;
  }
  $('business-card-matches').replaceChildren(
    ...matches.map((m) => el('button', { type: 'button', class: 'card-match', text: matchLabel(m), onclick: () => linkToExisting(m) })),
    el('button', { type: 'button', class: 'card-match-new', text: '上記は別会社として新規登録する', onclick: () => confirmNewCompany(values) }));
  box.hidden = false;
  setStatus('既存企業候補があります。登録する前に、企業IDと情報を確認してください。');
  box.scrollIntoView({ block: 'nearest' });
  return true;
}

// After a manual entry: links the selected card to the new lead; throws the
// reason when the card was not stored.
async function finishManualImport(result) {
  const id = result && result.single_lead_id;
  if (!id) {
    setStatus('企業の取込は完了しましたが、名刺の紐づけ先を特定できませんでした。画像は未保存です。');
    throw new Error('紐づけ先の企業を特定できませんでした');
  }
  try {
    await attach(id);
  } catch (e) {
    setStatus('企業は取込済みですが、名刺画像を保存できませんでした：' + e.message + '。画像を再選択して企業の紐づけをやり直してください。');
    throw e;
  }
  setStatus('企業取込と名刺の紐づけを確認しました。');
}

// ---- Gallery ------------------------------------------------------------------------------

const gallery = { seq: 0, leadId: '', urls: [], cards: [] };

function releaseGallery() {
  gallery.seq++;
  for (const url of gallery.urls) URL.revokeObjectURL(url);
  gallery.urls = [];
  const box = $('lead-card-gallery');
  if (box) {
    box.replaceChildren();
    box.hidden = true;
  }
}

function setToggle(text, title, disabled) {
  const button = $('lead-card-toggle');
  if (!button) return;
  button.textContent = text;
  button.title = title;
  button.disabled = disabled;
}

async function loadGallery(leadId) {
  releaseGallery();
  const id = String(leadId);
  const box = $('lead-card-gallery');
  if (!box || box.dataset.leadId !== id) return;
  gallery.leadId = id;
  const seq = gallery.seq;
  setToggle('名刺', '', true);
  let cards;
  try {
    const answer = await getJSON('/api/business-card/links?lead_id=' + encodeURIComponent(id), '名刺一覧の取得に失敗しました');
    if (!Array.isArray(answer.cards)) throw new Error('名刺一覧の取得に失敗しました');
    cards = answer.cards;
  } catch {
    if (seq !== gallery.seq) return;
    gallery.cards = null;
    setToggle('名刺（再試行）', '名刺一覧の取得に失敗しました。クリックして再試行', false);
    return;
  }
  if (seq !== gallery.seq) return;
  gallery.cards = cards;
  if (!cards.length) setToggle('名刺なし', 'この企業に名刺画像は登録されていません', true);
  else setToggle('名刺 ' + cards.length, 'この企業に紐づく名刺を開く（登録種別の選択は不要）', false);
}

async function openGallery() {
  const box = $('lead-card-gallery');
  const seq = ++gallery.seq;
  box.hidden = false;
  box.replaceChildren(el('p', { class: 'muted', text: '名刺画像を読み込んでいます…' }));
  const figures = [];
  for (const card of gallery.cards) {
    try {
      const res = await fetch('/api/business-card/links?lead_id=' + encodeURIComponent(gallery.leadId) + '&image=' + encodeURIComponent(card.id),
        { headers: tokenHeader(), cache: 'no-store', credentials: 'same-origin' });
      if (!res.ok) continue;
      const blob = await res.blob();
      if (seq !== gallery.seq) return;
      const url = URL.createObjectURL(blob);
      gallery.urls.push(url);
      figures.push(el('figure', { class: 'card-figure' },
        el('a', { href: url, target: '_blank', rel: 'noopener noreferrer', title: '名刺画像を拡大' },
          el('img', { src: url, alt: '保存済みの名刺画像', loading: 'lazy' })),
        el('figcaption', { text: card.filename || '名刺画像' })));
    } catch {
      // A picture that cannot be fetched is left out.
    }
  }
  if (seq !== gallery.seq) return;
  box.replaceChildren(...(figures.length
    ? [el('p', { class: 'note', text: 'この企業に保存された名刺です。代表者・担当者の区別は自動判定していません。' }), ...figures]
    : [el('p', { class: 'muted', text: '名刺画像を読み込めませんでした。' })]));
}

function onToggleGallery() {
  const box = $('lead-card-gallery');
  if (!box) return;
  if (gallery.cards === null) {
    loadGallery(gallery.leadId);
    return;
  }
  if (!box.hidden) {
    releaseGallery();
    return;
  }
  openGallery();
}

// The gallery slot of the lead card; the toggle button sits in the people row.
export function renderCardGallery(slot, shown) {
  slot.replaceChildren(el('div', { id: 'lead-card-gallery', class: 'card-gallery', hidden: true, dataset: { leadId: String(shown.lead.id) } }));
  $('lead-card-toggle')?.addEventListener('click', onToggleGallery);
  loadGallery(shown.lead.id);
}

export function bindCards() {
  $('business-card-file').addEventListener('change', previewSelected);
  $('business-card-recognize').addEventListener('click', recognize);
  $('business-card-apply').addEventListener('click', applyCandidates);
  $('business-card-reset').addEventListener('click', discardResults);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) releaseGallery();
  });
}

window.FreeCards = {
  checkMatches,
  finishManualImport,
  loadGallery,
  previewSelected,
  hasImage: () => Boolean(selectedFile()),
  resetAfterSave,
  attach,
};
