// The dial button of the calling view and the dial-mode choice of the settings
// view. The program has no line of its own: in "manual" mode the button copies
// the number, in "external" mode it hands it to the PC's tel: handler. Every
// press asks the server to re-check the lead first (do-not-call, dialable number).
import { api } from '../api.js';
import { digitsAndPlus } from '../format.js';
import { page } from '../page.js';
import { toast } from '../toast.js';

const MODES = ['manual', 'external'];
const LABELS = {
  manual: '📋 電話番号をコピー',
  external: '☎ 外部通話ソフトに番号を渡す',
};

let dialMode = 'manual';
// What the button stands for now, set by the calling view at every render.
let target = { button: null, blocked: false, visiting: false, closed: false };

export function currentDialMode() {
  return dialMode;
}

function relabel() {
  const { button, blocked, visiting, closed } = target;
  if (!button) return;
  if (blocked) {
    button.textContent = '⛔ 架電禁止';
    button.disabled = true;
  } else if (visiting) {
    button.textContent = '訪問情報入力中（発信停止）';
    button.disabled = true;
  } else {
    button.textContent = LABELS[dialMode];
    button.disabled = closed;
  }
  button.classList.toggle('blocked', blocked);
}

// Called by the calling view whenever it draws a lead's dial button.
export function setDialTarget(values) {
  target = { ...target, ...values };
  relabel();
}

function setModeSelect() {
  const select = document.getElementById('dial-mode-select');
  if (select) select.value = dialMode;
}

export async function refreshDialMode() {
  const answer = await api('/api/dial-mode');
  dialMode = MODES.includes(answer.mode) ? answer.mode : 'manual';
  setModeSelect();
  relabel();
}

export async function changeDialMode() {
  const select = document.getElementById('dial-mode-select');
  const state = document.getElementById('dial-mode-state');
  const wanted = select.value;
  if (!MODES.includes(wanted)) {
    state.textContent = '発信方法を選択してください';
    setModeSelect();
    return;
  }
  select.disabled = true;
  try {
    const answer = await api('/api/dial-mode', { method: 'POST', body: { mode: wanted } });
    dialMode = MODES.includes(answer.mode) ? answer.mode : 'manual';
    relabel();
    state.textContent = '発信方法を保存しました。今後の起動時にも維持されます。';
    toast('発信方法の設定を保存しました');
  } catch (e) {
    toast('発信方法を保存できません: ' + e.message);
  } finally {
    select.disabled = false;
    setModeSelect();
  }
}

// `current()` answers the lead the view shows now ({id, name, phone}), so that a
// change of lead while the server was asked is noticed.
export async function dialLead(current) {
  const lead = current();
  if (!lead) return;
  const mode = dialMode;
  try {
    if (mode === 'external') {
      const question = '設定済みの外部通話ソフトに番号を渡しますか？\n\n'
        + '企業名：' + lead.name + '\n電話番号：' + lead.phone + '\n\n'
        + '外部通話ソフトの設定によっては、すぐに発信が始まる場合があります。'
        + '通話料金はご利用者のご負担となります。';
      if (!window.confirm(question)) return;
    }
    const prepared = await api('/api/dial-prepare?id=' + encodeURIComponent(lead.id));
    const now = current();
    if (!now || now.id !== lead.id || String(prepared.lead_id) !== String(lead.id)) {
      throw new Error('表示企業が変更されました。操作をやり直してください');
    }
    if (digitsAndPlus(now.phone) !== prepared.number) {
      throw new Error('発信番号が更新されました。企業情報を読み直してください');
    }
    if (mode === 'manual') {
      try {
        await navigator.clipboard.writeText(prepared.number);
      } catch {
        toast('電話番号をコピーできませんでした。画面の番号を確認して手動で入力してください');
        return;
      }
      toast('電話番号をコピーしました。番号を確認して、普段お使いの電話で架電してください。');
      return;
    }
    // Handing a tel: address to the system fires beforeunload although the page
    // stays; typed call notes must not raise a leave warning for it.
    page.telHandOverUntil = Date.now() + 1000;
    window.location.href = prepared.uri;
    toast('対応する外部通話ソフトへ番号を引き渡しました。通話側の状態をご確認ください。');
  } catch (e) {
    toast('発信準備: ' + e.message);
  }
}

export function bindDialMode() {
  document.getElementById('dial-mode-select')?.addEventListener('change', changeDialMode);
}
