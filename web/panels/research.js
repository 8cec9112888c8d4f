// The research panel of the lead card (global VelmoraResearch): per product line
// a folded section of labelled fields, and general notes, kept apart from the
// call memo. The document is read and written whole and carries the revision it
// was read at; a save that another tab overtook is refused and the typed text
// stays in the panel. Only one panel is active at a time: a re-render of the
// same lead keeps its unsaved text, another lead starts afresh.
import { el } from '../format.js';

const PRESETS = [
  ['複合機', ['現行メーカー・機種', '導入・契約形態', '設置台数', '現在の月額費用', '契約・保守の更新時期', '困りごと・見直し要望']],
  ['UTM', ['導入状況', 'メーカー・型番', '契約・リース形態', '現在の月額費用', '保守・更新時期', 'セキュリティの課題']],
  ['サーバー', ['利用状況・用途', '機種・OS', '設置形態（社内／クラウド）', '台数・容量', '保守・更新時期', 'バックアップ・課題']],
  ['通信回線', ['契約事業者', '回線・サービス名', '利用回線数', '現在の月額費用', '更新・切替時期', '通信の課題']],
  ['Web・集客', ['WebサイトURL', '現在の運用会社', '集客手段', '月額費用・予算', '契約・見直し時期', '集客上の課題']],
  ['その他（自由設定）', ['現在の利用状況', '導入・契約時期', '契約・予算', '検討状況・課題']],
];
const FREE_PRESET = 'その他（自由設定）';
const MAX_SECTIONS = 15;
const MAX_FIELDS = 30;
const CONFLICT_MARK = '別画面';
const SAVED_NOTE = '保存済み（別画面で編集した場合は「最新情報を読み込む」を使用してください）';
const UNSAVED = '未保存の変更があります';

let active = null;

function newId() {
  if (crypto.randomUUID) return crypto.randomUUID();
  return [...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function emptyDocument(leadId) {
  return { lead_id: leadId, revision: 0, updated_at: '', general_notes: '', sections: [] };
}

// ---- State and status ------------------------------------------------------------

function badgeText(state) {
  if (state.messageKind === 'error') return state.message.includes(CONFLICT_MARK) ? '競合を検知' : 'エラー';
  if (state.messageKind === 'warning') return '未保存';
  if (state.messageKind === 'success') return '保存済み';
  if (state.busy) return state.busy === 'load' ? '読み込み中' : '保存中';
  if (state.dirty) return '未保存';
  return state.doc.revision > 0 ? '保存済み' : '未登録';
}

function setStatus(state, message, kind = 'info') {
  state.message = message;
  state.messageKind = kind;
  drawStatus(state);
}

function drawStatus(state) {
  if (!state.nodes) return;
  const { status, badge, count } = state.nodes;
  status.textContent = state.message;
  status.classList.toggle('error', state.messageKind === 'error');
  badge.textContent = badgeText(state);
  badge.dataset.state = badge.textContent;
  const n = state.doc.sections.length;
  count.textContent = n ? n + '商材を登録中' : '未登録';
  for (const control of state.nodes.body.querySelectorAll('input, textarea, select, button')) {
    control.disabled = Boolean(state.busy);
  }
}

function markDirty(state) {
  state.dirty = true;
  setStatus(state, UNSAVED, 'warning');
}

// ---- Loading and saving -------------------------------------------------------------

async function load(state, { explicit = false } = {}) {
  if (explicit && state.dirty && !window.confirm('未保存の情報収集内容を破棄して、最新データを読み込みますか？')) return;
  state.busy = 'load';
  setStatus(state, '読み込み中…');
  try {
    const doc = await state.api('/api/research/' + encodeURIComponent(state.leadId));
    if (state !== active) return;
    state.doc = normalizeDocument(doc, state.leadId);
    state.dirty = false;
    state.loaded = true;
    state.folded = new Set(state.doc.sections.map((s) => s.id));
    state.busy = '';
    drawSections(state);
    setStatus(state, state.doc.updated_at ? SAVED_NOTE : '未登録');
  } catch (e) {
    state.busy = '';
    setStatus(state, '読み込みできません：' + e.message, 'error');
  }
}

function normalizeDocument(doc, leadId) {
  const d = doc && typeof doc === 'object' ? doc : {};
  return {
    lead_id: String(d.lead_id || leadId),
    revision: Number(d.revision) || 0,
    updated_at: d.updated_at || '',
    general_notes: d.general_notes || '',
    sections: (Array.isArray(d.sections) ? d.sections : []).map((s) => ({
      id: s.id, product: s.product || '', title: s.title || '',
      fields: (Array.isArray(s.fields) ? s.fields : []).map((f) => ({ id: f.id, label: f.label || '', value: f.value || '' })),
    })),
  };
}

function hasBlankNames(doc) {
  return doc.sections.some((s) => !s.title.trim() || s.fields.some((f) => !f.label.trim()));
}

async function save(state) {
  if (hasBlankNames(state.doc)) {
    setStatus(state, '空欄の商材名・項目名を修正してください', 'error');
    return;
  }
  state.busy = 'save';
  setStatus(state, '保存しています…');
  try {
    const saved = await state.api('/api/research/' + encodeURIComponent(state.leadId), { method: 'PUT', body: state.doc });
    state.busy = '';
    if (state !== active) return;
    state.doc = normalizeDocument(saved, state.leadId);
    state.dirty = false;
    state.loaded = true;
    drawSections(state);
    setStatus(state, '情報収集項目を保存しました。架電履歴は変更していません。', 'success');
  } catch (e) {
    state.busy = '';
    const advice = e.message.includes(CONFLICT_MARK) ? '　入力内容は残っています。必要ならコピーしてから最新情報を読み込んでください。' : '';
    setStatus(state, e.message + advice, 'error');
  }
}

// ---- Templates ----------------------------------------------------------------------

async function loadTemplates(state) {
  try {
    const answer = await state.api('/api/product-templates');
    state.templates = Array.isArray(answer.items) ? answer.items : [];
  } catch (e) {
    state.templates = [];
    setStatus(state, '共通テンプレート一覧の読込に失敗：' + e.message, 'error');
  }
  if (state === active) drawPicker(state);
}

async function publishTemplate(state, section) {
  const name = section.title.trim();
  const labels = section.fields.map((f) => f.label.trim());
  if (!name || !labels.length || labels.some((l) => !l) || new Set(labels).size !== labels.length) {
    setStatus(state, '商材名・入力項目名を空欄・重複なしにしてください', 'error');
    return;
  }
  const existing = state.templates.find((t) => t.name === name);
  const question = existing
    ? '共通テンプレート「' + name + '」を更新しますか？既存企業の入力済み内容は変更しません。'
    : '「' + name + '」を共通テンプレートとして登録しますか？別企業でも再利用できます。';
  if (!window.confirm(question)) return;
  try {
    await state.api('/api/product-templates', {
      method: 'POST',
      body: { id: existing ? existing.id : 0, name, fields: labels, revision: existing ? existing.revision : 0 },
    });
  } catch (e) {
    setStatus(state, '共通テンプレートを保存できません：' + e.message, 'error');
    return;
  }
  await loadTemplates(state);
  setStatus(state, '共通テンプレートに保存しました。現在の企業の入力情報を保存するには「情報収集項目を保存」も押してください。', 'success');
}

// ---- Editing --------------------------------------------------------------------------

function addSection(state, choice) {
  if (state.doc.sections.length >= MAX_SECTIONS) {
    setStatus(state, '商材は15種類までです', 'warning');
    return;
  }
  let section;
  if (choice.startsWith('preset:')) {
    const [product, labels] = PRESETS.find(([p]) => p === choice.slice(7)) || PRESETS[PRESETS.length - 1];
    section = { product, title: product === FREE_PRESET ? 'その他の商材' : product, labels };
  } else {
    const template = state.templates.find((t) => 'template:' + t.id === choice);
    if (!template) return;
    section = { product: FREE_PRESET, title: template.name, labels: template.fields || [] };
  }
  state.doc.sections.push({
    id: newId(), product: section.product, title: section.title,
    fields: section.labels.map((label) => ({ id: newId(), label, value: '' })),
  });
  drawSections(state);
  markDirty(state);
}

function filledCount(section) {
  return section.fields.filter((f) => f.value.trim() !== '').length + '/' + section.fields.length + '項目入力';
}

function textInput(tag, props, read, write, after) {
  const node = el(tag, { ...props, value: tag === 'input' ? read() : undefined });
  if (tag === 'textarea') node.value = read();
  node.addEventListener('input', () => {
    write(node.value);
    after();
  });
  return node;
}

function fieldRow(state, section, field, refreshCount) {
  const edited = () => {
    refreshCount();
    markDirty(state);
  };
  const remove = el('button', { type: 'button', class: 'small ghost', text: '削除', title: 'この入力項目を削除' });
  remove.addEventListener('click', () => {
    if (!window.confirm('この入力項目を削除しますか？（保存後に反映されます）')) return;
    section.fields = section.fields.filter((f) => f !== field);
    drawSections(state);
    markDirty(state);
  });
  return el('div', { class: 'research-field' },
    textInput('input', { class: 'research-label', maxlength: 80, 'aria-label': '項目名' }, () => field.label, (v) => { field.label = v; }, edited),
    textInput('textarea', { class: 'research-value', maxlength: 2500, rows: 2, 'aria-label': field.label || '内容' }, () => field.value, (v) => { field.value = v; }, edited),
    remove);
}

function sectionNode(state, section) {
  const count = el('span', { class: 'research-count', text: filledCount(section) });
  const heading = el('span', { class: 'research-title', text: section.title });
  const refresh = () => {
    count.textContent = filledCount(section);
    heading.textContent = section.title;
  };
  const addField = el('button', { type: 'button', class: 'small', text: '＋ 自由項目を追加' });
  addField.addEventListener('click', () => {
    if (section.fields.length >= MAX_FIELDS) {
      setStatus(state, '1商材につき30項目までです', 'warning');
      return;
    }
    section.fields.push({ id: newId(), label: '新しい項目', value: '' });
    drawSections(state);
    markDirty(state);
  });
  const removeSection = el('button', { type: 'button', class: 'small danger-text', text: 'この商材を削除' });
  removeSection.addEventListener('click', () => {
    if (!window.confirm('この商材と入力情報を削除しますか？（保存後に反映されます）')) return;
    state.doc.sections = state.doc.sections.filter((s) => s !== section);
    drawSections(state);
    markDirty(state);
  });
  const publish = el('button', { type: 'button', class: 'small', text: 'この商材の項目を共通テンプレートとして保存' });
  publish.addEventListener('click', () => publishTemplate(state, section));
  const node = el('details', { class: 'research-section', open: !state.folded.has(section.id), dataset: { sectionId: section.id } },
    el('summary', {}, el('span', { class: 'tag', text: section.product }), ' ', heading, ' ', count),
    el('label', { class: 'field' }, el('span', { text: '商材名' }),
      textInput('input', { class: 'research-section-title', maxlength: 80 }, () => section.title, (v) => { section.title = v; }, () => {
        refresh();
        markDirty(state);
      })),
    section.fields.map((f) => fieldRow(state, section, f, refresh)),
    el('div', { class: 'button-row' }, addField, publish, removeSection));
  node.addEventListener('toggle', () => {
    if (node.open) state.folded.delete(section.id);
    else state.folded.add(section.id);
  });
  return node;
}

function drawSections(state) {
  if (!state.nodes) return;
  state.nodes.sections.replaceChildren(...state.doc.sections.map((s) => sectionNode(state, s)));
  state.nodes.notes.value = state.doc.general_notes;
  drawStatus(state);
}

function drawPicker(state) {
  if (!state.nodes) return;
  const presets = PRESETS.map(([p]) => el('option', { value: 'preset:' + p, text: p }));
  const templates = state.templates.map((t) => el('option', { value: 'template:' + t.id, text: t.name + '（共通）' }));
  state.nodes.picker.replaceChildren(...presets, ...templates);
}

// ---- Building ---------------------------------------------------------------------------

function build(state, host) {
  const badge = el('span', { class: 'badge research-badge' });
  const count = el('span', { class: 'badge research-sections' });
  const sections = el('div', { class: 'research-sections-list' });
  const picker = el('select', { class: 'research-picker', 'aria-label': '追加する商材' });
  const notes = el('textarea', { class: 'research-notes', maxlength: 5000, rows: 3, 'aria-label': '共通メモ' });
  notes.addEventListener('input', () => {
    state.doc.general_notes = notes.value;
    markDirty(state);
  });
  const status = el('p', { class: 'status-line research-status', role: 'status' });
  const body = el('div', { class: 'research-body' },
    el('p', { class: 'note', text: '架電メモとは別に企業ごとの調査内容を記録します。通常画面と再架電の別タブで共有されます。' }),
    sections,
    el('div', { class: 'button-row' }, picker,
      el('button', { type: 'button', class: 'small', text: '＋ 商材を追加', onclick: () => addSection(state, picker.value) })),
    el('label', { class: 'field' }, el('span', { text: '共通メモ' }), notes),
    el('div', { class: 'button-row' },
      el('button', { type: 'button', class: 'primary research-save', text: '情報収集項目を保存', onclick: () => save(state) }),
      el('button', { type: 'button', class: 'research-reload', text: '最新情報を読み込む', onclick: () => load(state, { explicit: true }) })),
    status);
  const panel = el('details', { class: 'fold-panel research-panel', id: 'research-panel', open: state.open },
    el('summary', {}, el('strong', { text: '▸ 情報収集項目' }), ' ', el('span', { class: 'note', text: '商材別・折りたたみ式' }), ' ', badge, ' ', count),
    body);
  panel.addEventListener('toggle', () => {
    state.open = panel.open;
    if (panel.open && !state.loaded && !state.busy) load(state);
  });
  state.nodes = { badge, count, sections, picker, notes, status, body };
  host.replaceChildren(panel);
  drawPicker(state);
  drawSections(state);
}

function mount(host, leadId, api) {
  const id = String(leadId);
  const carried = active && active.leadId === id && active.loaded;
  const state = carried ? active : {
    leadId: id, doc: emptyDocument(id), dirty: false, loaded: false, busy: '', open: false,
    folded: new Set(), templates: [], message: '', messageKind: 'info',
  };
  state.api = api;
  if (active && active !== state) active.nodes = null;
  active = state;
  build(state, host);
  if (carried) setStatus(state, state.dirty ? UNSAVED : '保存済み', state.dirty ? 'warning' : 'info');
  else load(state);
  loadTemplates(state);
  return state;
}

function hasUnsaved() {
  return Boolean(active && active.dirty);
}

function confirmLeave() {
  return !hasUnsaved() || window.confirm('情報収集項目に未保存の変更があります。保存せずに別の企業へ移動しますか？');
}

window.VelmoraResearch = {
  mount,
  hasUnsaved,
  confirmLeave,
  mountActive: () => active,
};
