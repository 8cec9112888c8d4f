// The support block of the help dialog: a phone-link self-check that names the
// state in one sentence, and a diagnostics report the operator can paste into a
// support request. Neither shows an address, a token or any lead data.
import { api } from '../api.js';
import { toast } from '../toast.js';

const $ = (id) => document.getElementById(id);

// The first rule that holds names the state of the phone link.
const PHONE_STATES = [
  [(s) => !s.enabled, 'スマホ連携はOFFです。テレアポの「スマホ連携」から注意事項を確認してください。'],
  [(s) => s.pending, 'スマホから接続要求が届いています。PC側で相手を確認し、承認してください。'],
  [(s) => s.paired && s.connection_mode === 'lan_easy',
    '接続承認済みです。ただし標準LAN通信は暗号化されていません。架空データだけで検証してください。'],
  [(s) => s.paired, '接続承認済みです。PCとスマホに同じ企業・電話番号が表示されることを確認してください。'],
  [(s) => !s.code_active && !s.qr_active, '接続要求待ちです。QRや4桁コードが期限切れの場合、新しく発行してください。'],
  [() => true, '接続要求待ちです。スマホ側でQRまたは4桁コードを入力し、PCで承認してください。'],
];

export function phoneStateText(state) {
  return PHONE_STATES.find(([holds]) => holds(state))[1];
}

export async function checkPhoneConnection() {
  const out = $('connection-self-result');
  out.textContent = 'スマホ連携を確認しています…';
  try {
    out.textContent = phoneStateText(await api('/api/mobile/state'));
  } catch {
    out.textContent = '状態の取得に失敗しました。アプリを正常終了して再起動し、PCのネットワークを確認してください。';
  }
}

function reportText(d) {
  return [
    'Velmora Kestova Free 動作診断（連絡先・営業データは含まれません）',
    'アプリ版: ' + d.version,
    'OS: ' + d.platform,
    'SQLite: ' + (d.sqlite_ok ? '接続正常' : '確認が必要'),
    'バックアップ数: ' + d.backup_count,
    '取得日時: ' + d.checked_at,
    '現象・操作手順: （ここにご記入ください）',
  ].join('\n');
}

export async function createSafeSupportReport() {
  const button = $('support-diagnose');
  const box = $('support-report');
  button.disabled = true;
  try {
    box.value = reportText(await api('/api/support/diagnostics'));
    $('support-copy').disabled = false;
  } catch (e) {
    box.value = '動作診断を実行できませんでした。画面のエラー内容をご確認ください。\n' + e.message;
  } finally {
    button.disabled = false;
  }
}

// The clipboard interface needs a secure context; elsewhere the selected text
// goes out through the browser's own copy command.
async function copyText(box) {
  if (window.isSecureContext && navigator.clipboard) {
    await navigator.clipboard.writeText(box.value);
    return;
  }
  box.focus();
  box.select();
  if (!document.execCommand('copy')) throw new Error('copy refused');
}

export async function copySupportReport() {
  try {
    await copyText($('support-report'));
    toast('診断結果をコピーしました');
  } catch {
    toast('表示された診断結果を選択して手動コピーしてください');
  }
}

export function bindSupport() {
  $('connection-self-check').addEventListener('click', checkPhoneConnection);
  $('support-diagnose').addEventListener('click', createSafeSupportReport);
  $('support-copy').addEventListener('click', copySupportReport);
}
