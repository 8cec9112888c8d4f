// The phone-link dialog: consent, switching a connection mode on and off, the
// QR code, URL and four-digit code, and approving or rejecting a phone. It only
// drives the server's /api/mobile routes and draws the state document they
// answer; the page polls that state every second.
import { api, tokenHeader } from '../api.js';
import { el } from '../format.js';
import { pcTab, publishCurrent, shownLead } from '../tab_watch.js';
import { toast } from '../toast.js';

const POLL_MS = 1000;
const CONSENT_VERSION = 'http-lan-preview-v2';
const QR_MODULE_PX = 6;
const QR_QUIET_MODULES = 4;
const QR_DARK = '#101820';
const QR_PAIRING_MODES = ['lan_easy', 'lan_trusted_https'];

const METHOD_TEXT = {
  lan_easy: '⚠️ LANかんたん接続中（HTTP／暗号化なし）。信頼できるLAN・架空データ限定です。',
  tailnet: '✅ 非公開HTTPS（Tailscale）接続中。',
  lan_trusted_https: '🔐 公開認証局 LAN HTTPS試験中（端末の信頼性確認が必要）。',
  lan: '⚠️ 従来LAN HTTPS：専用CAが必要です。',
};
const METHOD_OFF = 'スマホ連携：停止中';

// The four start buttons, their routes and what the operator confirms first.
const STARTS = [
  { id: 'mobile-start-lan-btn', path: '/api/mobile/start-lan',
    confirm: 'HTTP非暗号化のLAN接続をONにします。架空データでの検証に限ります。よろしいですか？' },
  { id: 'mobile-start-trusted-https-btn', path: '/api/mobile/start-trusted-https',
    confirm: '公開認証局の証明書とLAN内DNSの設定が完了した技術検証環境ですか？ 未設定では接続を開始できません。' },
  { id: 'mobile-start-safe-btn', path: '/api/mobile/start-safe',
    confirm: 'PC・スマホ双方でTailscaleにサインインしていますか？ このPCの非公開HTTPSポート62104をTailscale内で公開します（インターネット全体には公開しません）。' },
  { id: 'mobile-start-btn', path: '/api/mobile/start',
    confirm: '従来のLAN HTTPSは端末に専用CAを登録する必要があります。検証専用端末での利用ですか？' },
];

const mobile = {
  lastPhoneState: null,
  mobileConsentGranted: false,
  seenPendingRequest: '',
  qrURL: null, // what the canvas shows now (null: nothing drawn yet)
  openedFrom: null,
};

const $ = (id) => document.getElementById(id);

// ---- Dialog ------------------------------------------------------------------

function dialogOpen() {
  return !$('mobile-quick-modal').hidden;
}

export function openMobileDialog() {
  mobile.openedFrom = document.activeElement;
  $('mobile-quick-modal').hidden = false;
  showStage();
  ($(mobile.mobileConsentGranted ? 'mobile-start-lan-btn' : 'mobile-consent-understood')).focus();
  refreshMobileState();
}

function closeMobileDialog() {
  if (!dialogOpen()) return false;
  $('mobile-quick-modal').hidden = true;
  const back = mobile.openedFrom;
  mobile.openedFrom = null;
  if (back && back.isConnected && typeof back.focus === 'function') back.focus();
  return true;
}

function openPendingApproval() {
  openMobileDialog();
  $('mobile-approval-box').scrollIntoView({ block: 'center' });
}

function showStage() {
  $('mobile-consent-stage').hidden = mobile.mobileConsentGranted;
  $('mobile-consented-controls').hidden = !mobile.mobileConsentGranted;
}

// After a restore the server has switched the link off and withdrawn consent:
// the dialog starts again from its consent step.
export function mobileLinkAfterRestore() {
  mobile.lastPhoneState = null;
  resetMobileConsent();
}

// Consent is given per page: a stop that leaves the link off asks for it again.
function resetMobileConsent() {
  mobile.mobileConsentGranted = false;
  $('mobile-consent-understood').checked = false;
  $('mobile-consent-accept').disabled = true;
  showStage();
}

async function acceptConsent() {
  const error = $('mobile-consent-error');
  error.textContent = '';
  try {
    await api('/api/mobile/consent', { method: 'POST', body: { accepted: true, consent_version: CONSENT_VERSION } });
  } catch (e) {
    error.textContent = '同意処理を開始できません：' + e.message;
    return;
  }
  mobile.mobileConsentGranted = true;
  showStage();
  toast('注意事項への同意を受け付けました。連携はまだOFFです。');
  await refreshMobileState();
  $('mobile-start-lan-btn').focus();
}

// ---- Actions -------------------------------------------------------------------

const ACTION_TOASTS = {
  '/api/mobile/approve': 'スマホの接続を承認しました',
  '/api/mobile/reject': '接続要求を拒否しました',
};

// A start clears the relay's lead, and an approval starts a phone's session:
// either way a main tab showing a lead tells the relay about it again.
function reportsLeadAfter(path) {
  return path === '/api/mobile/approve' || STARTS.some((s) => s.path === path);
}

async function mobileAction(path, body) {
  let state;
  try {
    state = await api(path, body === undefined ? { method: 'POST' } : { method: 'POST', body });
  } catch (e) {
    toast('スマホ連携: ' + e.message);
    await refreshMobileState();
    return null;
  }
  if (reportsLeadAfter(path) && pcTab().kind === 'main' && shownLead() !== '') publishCurrent();
  renderMobile(state);
  toast(ACTION_TOASTS[path] || '操作を受け付けました');
  return state;
}

async function startMode(start) {
  if (!window.confirm(start.confirm)) return;
  await mobileAction(start.path);
}

async function stopLink() {
  const state = await mobileAction('/api/mobile/stop');
  if (state && !state.enabled) resetMobileConsent();
}

async function answerRequest(path, question) {
  const id = mobile.lastPhoneState && mobile.lastPhoneState.pending ? mobile.lastPhoneState.pending_request : '';
  if (!id) {
    toast('承認待ちの要求がありません');
    return;
  }
  if (question && !window.confirm(question)) return;
  await mobileAction(path, { request_id: id });
}

async function copyURL() {
  const url = mobile.lastPhoneState && mobile.lastPhoneState.enabled ? mobile.lastPhoneState.url : '';
  if (!url) {
    toast('先にスマホ連携をONにしてください');
    return;
  }
  try {
    await navigator.clipboard.writeText(url);
    toast('スマホ用URLをコピーしました');
  } catch {
    toast('コピーできませんでした。表示されたURLを手動で入力してください');
  }
}

async function downloadCA() {
  try {
    const res = await fetch('/api/mobile/ca', { headers: tokenHeader(), cache: 'no-store', credentials: 'same-origin' });
    if (!res.ok) {
      let message = '';
      try {
        message = (await res.json()).error || '';
      } catch {
        // Not a JSON error: the status says enough.
      }
      throw new Error(message || '通信エラー (' + res.status + ')');
    }
    const link = el('a', { href: URL.createObjectURL(await res.blob()), download: 'Velmora_Kestova_Local_CA.crt' });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    toast('公開CA証明書を保存しました。秘密鍵は含まれません。');
  } catch (e) {
    toast('証明書のダウンロード失敗: ' + e.message);
  }
}

// ---- Rendering -------------------------------------------------------------------

function stateLine(s) {
  if (!s.enabled) return ['連携OFF：まず「① スマホ連携をON」を押してください', 'idle'];
  if (s.paired) return ['✅ 接続完了：スマホとPCが連携中です', 'connected'];
  if (s.pending) return ['🔔 承認待ち：スマホから接続要求が届きました。下の青いボタンで承認してください', 'awaiting'];
  if (s.code_active) return ['⏳ QRコードを読み取るか、スマホで4桁コードを入力してください', 'waiting'];
  return ['次に「② 4桁コードを発行」を押してください', 'idle'];
}

// What the QR code carries: the one-time pairing link in the modes that have
// one, else the page's plain address (the phone then pairs with the code).
function qrTarget(s) {
  if (QR_PAIRING_MODES.includes(s.connection_mode)) return s.qr_active ? s.qr_url : '';
  return s.enabled ? s.url : '';
}

function drawQR(url) {
  const wrap = $('mobile-qr-wrap');
  if (url === mobile.qrURL) return;
  mobile.qrURL = url;
  const generator = window.VelmoraQRCode;
  if (!url || typeof generator !== 'function') {
    wrap.hidden = true;
    return;
  }
  try {
    const qr = generator(0, 'L');
    qr.addData(url);
    qr.make();
    const modules = qr.getModuleCount();
    const canvas = $('mobile-qr');
    canvas.width = canvas.height = (modules + 2 * QR_QUIET_MODULES) * QR_MODULE_PX;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = QR_DARK;
    for (let row = 0; row < modules; row++) {
      for (let col = 0; col < modules; col++) {
        if (!qr.isDark(row, col)) continue;
        ctx.fillRect((col + QR_QUIET_MODULES) * QR_MODULE_PX, (row + QR_QUIET_MODULES) * QR_MODULE_PX,
          QR_MODULE_PX, QR_MODULE_PX);
      }
    }
    wrap.hidden = false;
  } catch {
    wrap.hidden = true;
  }
}

function minutesLeft(unixSeconds) {
  return Math.max(0, Math.ceil((unixSeconds * 1000 - Date.now()) / 60000));
}

function renderPending(s) {
  const pending = Boolean(s.pending);
  $('mobile-pending-banner').hidden = !pending;
  $('mobile-approval-box').hidden = !pending;
  $('mobile-no-pending').hidden = pending;
  $('mobile-approve-btn').disabled = !pending;
  $('mobile-reject-btn').disabled = !pending;
  if (!pending) return;
  $('mobile-request-expiry').textContent = '残り約' + minutesLeft(s.pending_expires_at) + '分';
  $('mobile-request-source').textContent = '要求方法：' + (s.pending_method || '—')
    + '　接続端末IP：' + (s.pending_ip || '—');
  if (s.pending_request && s.pending_request !== mobile.seenPendingRequest) {
    mobile.seenPendingRequest = s.pending_request;
    toast('📱 スマホから接続要求が届きました。テレアポの「スマホ連携」で承認してください');
  }
}

function renderConnection(s) {
  const on = Boolean(s.enabled);
  $('mobile-url').textContent = on ? s.url : '連携OFF';
  $('mobile-copy-url').disabled = !(on && s.url);
  $('mobile-ca-download').disabled = !(on && s.ca_ready);
  $('mobile-ca-fingerprint').textContent = on ? (s.ca_fingerprint || '取得できません') : '連携ON後に表示';
  $('mobile-legacy-ca-guide').hidden = s.connection_mode !== 'lan';
  for (const start of STARTS) $(start.id).disabled = on;
  $('mobile-off-btn').disabled = !on;
  $('mobile-code-btn').disabled = !on;
  $('mobile-connection-method').textContent = METHOD_TEXT[s.connection_mode] || METHOD_OFF;
}

function renderPairing(s) {
  $('mobile-qr-guide').textContent = QR_PAIRING_MODES.includes(s.connection_mode)
    ? 'QRは1回限り・60秒有効。読取後はPC承認をお願いします。'
    : 'スマホでQRを読み取り、PCで発行した4桁を入力してください。';
  drawQR(qrTarget(s));
  const active = Boolean(s.code_active);
  $('mobile-code').textContent = active ? s.code : '—';
  $('mobile-code-expiry').textContent = active ? '（' + s.expires + 'まで）' : '（未発行・期限切れ）';
  const [text, kind] = stateLine(s);
  const line = $('mobile-state');
  line.textContent = text;
  line.className = 'mobile-state ' + kind;
}

export function renderMobile(state) {
  if (!state || typeof state !== 'object') return;
  mobile.lastPhoneState = state;
  renderConnection(state);
  renderPairing(state);
  renderPending(state);
}

// Reads the state once; failures are left to the next poll.
export async function refreshMobileState() {
  try {
    renderMobile(await api('/api/mobile/state'));
  } catch {
    // The next poll tries again.
  }
}

// ---- Binding -----------------------------------------------------------------------

// The lead card's button beside the dial button.
export function renderMobileLinkButton(slot) {
  slot.replaceChildren(el('button', {
    type: 'button', id: 'mobile-preview-open', class: 'mobile-open-btn', text: 'スマホ連携（試験中）', onclick: openMobileDialog,
  }));
}

export function bindMobileLink() {
  const understood = $('mobile-consent-understood');
  understood.addEventListener('change', () => { $('mobile-consent-accept').disabled = !understood.checked; });
  $('mobile-consent-accept').addEventListener('click', acceptConsent);
  $('mobile-consent-cancel').addEventListener('click', closeMobileDialog);
  for (const start of STARTS) $(start.id).addEventListener('click', () => startMode(start));
  $('mobile-off-btn').addEventListener('click', stopLink);
  $('mobile-code-btn').addEventListener('click', () => mobileAction('/api/mobile/code'));
  $('mobile-approve-btn').addEventListener('click', () => answerRequest('/api/mobile/approve',
    '接続要求を出したスマホを確認しましたか？ この端末に架電先の表示を許可します。'));
  $('mobile-reject-btn').addEventListener('click', () => answerRequest('/api/mobile/reject', ''));
  $('mobile-copy-url').addEventListener('click', copyURL);
  $('mobile-ca-download').addEventListener('click', downloadCA);
  $('mobile-quick-close').addEventListener('click', closeMobileDialog);
  $('mobile-open-pending').addEventListener('click', openPendingApproval);
  $('mobile-quick-modal').addEventListener('click', (e) => {
    if (e.target.id === 'mobile-quick-modal') closeMobileDialog();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && closeMobileDialog()) e.preventDefault();
  });
  showStage();
}

export function startMobilePolling() {
  return setInterval(refreshMobileState, POLL_MS);
}
