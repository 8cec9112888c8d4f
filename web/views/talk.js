// The talk scripts: the five tabs of the talk panel beside the lead card, the
// appointment-talk preview inside the card, and the editor view. The page starts
// with the built-in texts and takes the server's once they load; every save
// replaces its slot at once, so the panel always shows what is stored.
import { api } from '../api.js';
import { el } from '../format.js';
import { registerViewLoader } from '../shell.js';
import { toast } from '../toast.js';

const APPOINTMENT_TALK = 3;
const SCRIPTS = [
  'お世話になっております。〇〇株式会社の△△と申します。\nご担当者様はいらっしゃいますでしょうか。',
  'ご担当者様、お時間を少々いただいてもよろしいでしょうか。\n本日は弊社のサービスについて簡単にご案内したく、お電話いたしました。',
  '御社で現在お困りのことや、今後改善したい点があればお伺いできますでしょうか。\n※商材や業種に合わせて調整してください。',
  '詳細をご説明するお時間を15分ほどいただけませんでしょうか。\nご都合のよい曜日・時間帯はありますか。',
  '承知いたしました。改めてご連絡する場合、何時頃がご都合よろしいでしょうか。',
];

let activeTab = 0;
const $ = (id) => document.getElementById(id);

function drawActiveTab() {
  for (const tab of document.querySelectorAll('#talk-tabs .talk-tab')) {
    const on = Number(tab.dataset.index) === activeTab;
    tab.classList.toggle('active', on);
    tab.setAttribute('aria-selected', String(on));
  }
  $('talk-content').textContent = SCRIPTS[activeTab];
  drawAppointmentPreview();
}

function drawAppointmentPreview() {
  const body = $('appointment-talk-body');
  if (!body) return;
  const text = SCRIPTS[APPOINTMENT_TALK];
  body.textContent = text || 'アポトークは未登録です。営業トーク編集から登録できます。';
  body.classList.toggle('muted', !text);
}

// The preview of the appointment talk for the lead card's slot.
export function renderAppointmentTalk(slot) {
  slot.replaceChildren(el('details', { class: 'fold-panel appointment-talk', id: 'appointment-talk-quick', open: true },
    el('summary', {}, 'アポトーク ', el('span', { class: 'tag', text: '保存済みの営業トークを表示' })),
    el('div', { class: 'talk-text', id: 'appointment-talk-body' }),
    el('p', { class: 'note', text: 'メニュー → 営業トーク編集から変更できます。' })));
  drawAppointmentPreview();
}

// Only an answer of exactly five texts replaces the texts in use.
export async function loadScripts() {
  const answer = await api('/api/scripts');
  const items = answer && answer.items;
  if (!Array.isArray(items) || items.length !== SCRIPTS.length || !items.every((t) => typeof t === 'string')) return;
  SCRIPTS.splice(0, SCRIPTS.length, ...items);
  drawActiveTab();
}

function fillEditor() {
  $('talk-edit-body').value = SCRIPTS[Number($('talk-select').value)] || '';
}

async function saveScript() {
  const id = Number($('talk-select').value);
  const body = $('talk-edit-body').value;
  const button = $('talk-save');
  button.disabled = true;
  try {
    await api('/api/scripts', { method: 'POST', body: { id, body } });
  } catch (e) {
    toast('トーク保存に失敗：' + e.message);
    return;
  } finally {
    button.disabled = false;
  }
  SCRIPTS[id] = body;
  drawActiveTab();
  $('talk-save-state').textContent = '保存しました（再起動後も残ります）';
  toast('営業トークを保存しました');
}

export function bindTalk() {
  for (const tab of document.querySelectorAll('#talk-tabs .talk-tab')) {
    tab.addEventListener('click', () => {
      activeTab = Number(tab.dataset.index);
      drawActiveTab();
    });
  }
  $('talk-select').addEventListener('change', fillEditor);
  $('talk-save').addEventListener('click', saveScript);
  registerViewLoader('talkedit', fillEditor);
  drawActiveTab();
}
