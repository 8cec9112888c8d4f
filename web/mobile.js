// The phone's page: pairs with the PC (QR link or four-digit code approved on
// the PC), then shows the lead that the PC shows and dials it with the phone's
// own dialler. It fails closed: a number stays on screen only while the PC has
// confirmed it within the last few seconds, and the tel: link is handed out
// only after a fresh check on the PC, to be followed by the operator's own tap.
// Lead data is never stored; only the session token survives a reload (per tab).
'use strict';

(() => {
  const REQUEST_TIMEOUT_MS = 2800;
  const MAX_FRESH_MS = 3800;
  const LONG_OUTAGE_MS = 11000;
  const MONITOR_MS = 1400;
  const APPROVAL_POLL_MS = 1200;
  const DIAL_LINK_MS = 5000;
  const DIAL_LINK_DROP_MS = 5200;
  const LINK_HIDE_AFTER_TAP_MS = 800;
  const SESSION_KEY = 'velmora-phone-session';
  const TOKEN = /^[0-9a-f]{48}$/;
  const DIALABLE = /^\+?[0-9]{9,15}$/;
  const ARM_EXPIRED = '発信前確認の期限が切れました。もう一度①から操作してください。';

  const st = {
    requestId: '',
    session: '',
    shownLead: null, // {id, name, phone, status, do_not_call} as the PC last confirmed it
    ready: false, // the PC confirmed a lead (or none) at least once in this session
    lastVerifiedAt: 0,
    epoch: 0,
    readyToOpen: null, // the armed dial: {id, phone, session, digits, expires}
    notice: null, // a message of the dial flow: {text, key of the lead it is about}
    reading: false,
    polling: false,
    pollTimer: 0,
    monitorTimer: 0,
    armTimer: 0,
    inFlight: new Set(),
  };

  const $ = (id) => document.getElementById(id);

  // ---- Requests --------------------------------------------------------------

  class PhoneError extends Error {
    constructor(message, auth = false) {
      super(message);
      this.auth = auth;
    }
  }

  async function call(path, { method = 'GET', body, headers = {} } = {}) {
    const controller = new AbortController();
    st.inFlight.add(controller);
    const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
    const init = { method, headers: { ...headers }, cache: 'no-store', credentials: 'same-origin', signal: controller.signal };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    try {
      let res;
      try {
        res = await fetch(path, init);
      } catch {
        throw new PhoneError('通信の応答がありません');
      }
      let data;
      try {
        data = await res.json();
      } catch {
        throw new PhoneError(controller.signal.aborted ? '通信の応答がありません' : '応答を読み取れません');
      }
      if (!res.ok) {
        const message = data && typeof data.error === 'string' && data.error ? data.error : '通信エラー (' + res.status + ')';
        throw new PhoneError(message, res.status === 401 || res.status === 403);
      }
      return data;
    } finally {
      clearTimeout(timer);
      st.inFlight.delete(controller);
    }
  }

  // ---- Sections and messages ---------------------------------------------------

  function showSection(name) {
    $('pair').hidden = name !== 'pair';
    $('phone').hidden = name === 'pair';
    $('disconnected').hidden = name !== 'disconnected';
  }

  function setPairMessage(text) {
    $('pair-msg').textContent = text;
  }

  function setStatus(text) {
    $('status').textContent = text;
  }

  function setBadge(text, kind) {
    const badge = $('connection-badge');
    badge.textContent = text;
    badge.className = 'badge ' + kind;
  }

  // ---- Showing and hiding the lead -------------------------------------------------

  function digitsOf(phone) {
    return String(phone || '').replace(/[^0-9+]/g, '');
  }

  function dialable(lead) {
    return Boolean(lead) && !lead.do_not_call && DIALABLE.test(digitsOf(lead.phone));
  }

  function fresh() {
    return st.ready && Date.now() - st.lastVerifiedAt < MAX_FRESH_MS;
  }

  function sameShown(lead, token) {
    const shown = st.shownLead;
    return Boolean(shown) && shown.id === lead.id && shown.phone === lead.phone && st.session === token;
  }

  function disarm() {
    st.readyToOpen = null;
    clearTimeout(st.armTimer);
    const link = $('dial-link');
    link.hidden = true;
    link.removeAttribute('href');
  }

  // The armed dial survives a refresh only while it still matches what is shown.
  function armStillValid() {
    const armed = st.readyToOpen;
    return Boolean(armed) && sameShown(armed, armed.session) && Date.now() < armed.expires && dialable(st.shownLead);
  }

  function leadKey(lead) {
    return lead ? [lead.id, lead.phone, lead.do_not_call ? 1 : 0].join('\n') : '';
  }

  // A message of the dial flow stays up while the same lead is shown: the
  // regular reads replace it only once the lead changes.
  function notify(text) {
    st.notice = { text, key: leadKey(st.shownLead) };
    setStatus(text);
  }

  function dropStaleDial() {
    const armed = st.readyToOpen;
    if (!armed || armStillValid()) return;
    const onlyExpired = sameShown(armed, armed.session) && dialable(st.shownLead);
    disarm();
    if (onlyExpired) notify(ARM_EXPIRED);
  }

  function showLead(lead) {
    st.shownLead = lead && typeof lead === 'object' ? lead : null;
    const shown = st.shownLead;
    showSection('phone');
    setBadge('● PCと接続中', 'ok');
    $('company').textContent = shown && shown.name ? shown.name : '架電先を待っています';
    // A do-not-call number is not shown at all, so it cannot be dialled by hand.
    $('number').textContent = shown && shown.phone && !shown.do_not_call ? shown.phone : '―';
    dropStaleDial();
    const dial = $('dial');
    dial.disabled = !dialable(shown);
    if (!dial.disabled) dial.textContent = '① 最新の発信先を確認';
    else dial.textContent = shown && shown.do_not_call ? '架電禁止' : '電話番号がありません';
    if (st.notice && st.notice.key === leadKey(shown) && !(shown && shown.do_not_call)) {
      setStatus(st.notice.text);
      return;
    }
    st.notice = null;
    if (shown && shown.do_not_call) setStatus('架電禁止の企業です。発信できません。');
    else if (st.readyToOpen) setStatus('番号を確認しました。②のボタンをタップし、電話アプリ側でも番号をご確認ください。');
    else setStatus('PCの架電先と電話番号を照合してから①を押してください。');
  }

  function hideLead(message = '通信を確認中です。安全のため発信を停止しています。', { disconnected = false } = {}) {
    st.shownLead = null;
    st.notice = null;
    disarm();
    $('company').textContent = '―';
    $('number').textContent = '―';
    const dial = $('dial');
    dial.disabled = true;
    dial.textContent = '発信できません';
    showSection(disconnected ? 'disconnected' : 'phone');
    if (disconnected) setBadge('● 接続確認できません', 'lost');
    else setBadge('● 接続を確認中', 'checking');
    setStatus(message);
  }

  // ---- Session -------------------------------------------------------------------

  function stopTimers() {
    clearInterval(st.pollTimer);
    clearInterval(st.monitorTimer);
    st.pollTimer = 0;
    st.monitorTimer = 0;
  }

  // Forgets the session and everything that belongs to it; answers of its
  // requests still on the way are dropped by the new epoch.
  function dropSession() {
    st.epoch += 1;
    for (const controller of st.inFlight) controller.abort();
    st.inFlight.clear();
    st.session = '';
    st.requestId = '';
    st.ready = false;
    st.reading = false;
    st.polling = false;
    try {
      sessionStorage.removeItem(SESSION_KEY);
    } catch {
      // Storage refused: the token is forgotten in memory all the same.
    }
    stopTimers();
  }

  function endSession(message = 'PCとの接続が切れました。新しい4桁コードで再接続してください。') {
    dropSession();
    hideLead(message, { disconnected: true });
  }

  function beginSession(token, message) {
    st.session = token;
    st.ready = false;
    st.lastVerifiedAt = Date.now(); // the outage clock starts now
    try {
      sessionStorage.setItem(SESSION_KEY, token);
    } catch {
      // Without storage a reload needs a new pairing; the session works now.
    }
    hideLead(message);
    setBadge('● 接続確認中', 'checking');
    clearInterval(st.monitorTimer);
    st.monitorTimer = setInterval(monitor, MONITOR_MS);
    readLead();
  }

  function monitor() {
    if (!st.session || document.hidden) return;
    const age = Date.now() - st.lastVerifiedAt;
    if (st.shownLead && age > MAX_FRESH_MS) {
      hideLead('最新の接続状態を確認できないため発信を停止しています。');
    } else if (!st.shownLead && age > LONG_OUTAGE_MS) {
      hideLead('PCとの通信を確認できません。番号を消去し、発信を停止しています。通信回復を待機中です。', { disconnected: true });
    }
    readLead();
  }

  async function readLead() {
    if (!st.session || st.reading || document.hidden) return;
    st.reading = true;
    const { epoch, session } = st;
    const current = () => epoch === st.epoch && session === st.session && !document.hidden;
    try {
      const answer = await call('/phone/current', { headers: { 'X-Phone-Session': session } });
      if (!current()) return;
      st.lastVerifiedAt = Date.now();
      st.ready = true;
      showLead(answer.lead);
    } catch (e) {
      if (!current()) return;
      if (e.auth) {
        endSession('接続が解除されました。新しい4桁コードを発行して再接続してください。');
        return;
      }
      const age = Date.now() - st.lastVerifiedAt;
      if (!st.ready || age > MAX_FRESH_MS) {
        hideLead('通信を再確認しています：' + e.message, { disconnected: age > LONG_OUTAGE_MS });
      }
    } finally {
      if (epoch === st.epoch) st.reading = false;
    }
  }

  // ---- Pairing -------------------------------------------------------------------

  async function requestPairing(body) {
    dropSession();
    const epoch = st.epoch;
    $('pair-btn').disabled = true;
    try {
      const answer = await call('/phone/request', { method: 'POST', body });
      if (epoch !== st.epoch) return;
      st.requestId = String(answer.request_id || '');
      setPairMessage('PC側の青い承認案内を確認してください。');
      st.pollTimer = setInterval(pollApproval, APPROVAL_POLL_MS);
    } catch (e) {
      if (epoch !== st.epoch) return;
      setPairMessage('接続要求に失敗：' + e.message);
      $('pair-btn').disabled = false;
    }
  }

  async function pollApproval() {
    if (!st.requestId || st.polling) return;
    st.polling = true;
    const epoch = st.epoch;
    try {
      const answer = await call('/phone/status', { headers: { 'X-Phone-Request': st.requestId } });
      if (epoch !== st.epoch || answer.status !== 'approved') return;
      clearInterval(st.pollTimer);
      st.pollTimer = 0;
      st.requestId = '';
      if (!TOKEN.test(String(answer.token || ''))) throw new PhoneError('応答を読み取れません', true);
      $('pair-btn').disabled = false;
      beginSession(answer.token, 'PCとの接続を確認中です。');
    } catch (e) {
      if (epoch !== st.epoch) return;
      if (e.auth) {
        dropSession();
        setPairMessage('認証期限が切れました。PCで新しい4桁を発行してください。');
        $('pair-btn').disabled = false;
      } else {
        setPairMessage('通信を再試行中：' + e.message);
      }
    } finally {
      if (epoch === st.epoch) st.polling = false;
    }
  }

  function sendCode() {
    const code = $('pair-code').value.trim();
    if (!/^[0-9]{4}$/.test(code)) {
      setPairMessage('4桁の数字を入力してください');
      return;
    }
    setPairMessage('PCへ接続要求を送信中…');
    requestPairing({ code });
  }

  // The QR secret travels in the fragment (old links: the query); both leave the
  // address bar before anything is sent, so the secret is not kept in history.
  function takePairSecret() {
    const fromFragment = new URLSearchParams(window.location.hash.replace(/^#/, '')).get('pair');
    const secret = fromFragment !== null ? fromFragment : new URLSearchParams(window.location.search).get('pair');
    if (window.location.hash || window.location.search) {
      window.history.replaceState(null, '', window.location.pathname);
    }
    return secret;
  }

  function pairAgain() {
    dropSession();
    st.shownLead = null;
    disarm();
    showSection('pair');
    $('pair-code').value = '';
    $('pair-btn').disabled = false;
    setPairMessage('PCで新しいQRまたは4桁コードを発行してください');
  }

  // ---- Dialling ------------------------------------------------------------------

  function armDial(lead, digits) {
    disarm();
    st.readyToOpen = { id: lead.id, phone: lead.phone, session: st.session, digits, expires: Date.now() + DIAL_LINK_MS };
    const armed = st.readyToOpen;
    const link = $('dial-link');
    link.href = 'tel:' + digits;
    link.hidden = false;
    notify(lead.name + '／' + lead.phone + ' を確認しました。5秒以内に②をタップし、電話アプリでも番号を確認してください。');
    st.armTimer = setTimeout(() => {
      if (st.readyToOpen !== armed) return;
      disarm();
      notify(ARM_EXPIRED);
    }, DIAL_LINK_DROP_MS);
  }

  function dialCheckPasses(answer, lead) {
    return answer && answer.allowed === true && answer.id === lead.id && answer.phone === lead.phone
      && DIALABLE.test(String(answer.digits || ''));
  }

  async function tapDial() {
    const lead = st.shownLead;
    const session = st.session;
    if (!lead || $('dial').disabled || !fresh()) {
      if (session) {
        hideLead('安全確認中です。接続が回復するまで発信できません。');
        readLead();
      }
      return;
    }
    disarm();
    const epoch = st.epoch;
    try {
      const answer = await call('/phone/dial-check', {
        method: 'POST', body: { lead_id: lead.id, phone: lead.phone }, headers: { 'X-Phone-Session': session },
      });
      if (epoch !== st.epoch) return;
      if (!sameShown(lead, session) || document.hidden) setStatus('接続または架電先が変更されました');
      else if (!dialCheckPasses(answer, lead)) hideLead('発信先が変更されました。PCと照合してから操作してください。');
      else armDial(lead, answer.digits);
    } catch (e) {
      if (epoch !== st.epoch) return;
      if (e.auth) {
        endSession('接続が切れました。発信は取り消されました。');
        return;
      }
      hideLead('発信前確認に失敗しました：' + e.message);
    }
    readLead();
  }

  // The second tap follows the link itself, so the dialler opens from the
  // operator's own gesture; the page never dials after waiting for an answer.
  function tapLink(e) {
    if (document.hidden || !st.readyToOpen || !fresh() || !armStillValid()) {
      e.preventDefault();
      disarm();
      notify('番号の確認期限が切れました。もう一度①から操作してください。');
      readLead();
      return;
    }
    st.readyToOpen = null;
    clearTimeout(st.armTimer);
    setTimeout(() => {
      if (!st.readyToOpen) disarm();
    }, LINK_HIDE_AFTER_TAP_MS);
    notify('電話アプリで番号と発信先を最終確認してください。');
  }

  // ---- Visibility --------------------------------------------------------------

  function onVisibility() {
    if (!st.session) return;
    if (document.hidden) {
      hideLead('別アプリ使用中です。復帰後に接続を確認します。');
      return;
    }
    hideLead('PCとの接続を再確認中です。');
    readLead();
  }

  // ---- Start -------------------------------------------------------------------

  function storedSession() {
    try {
      return sessionStorage.getItem(SESSION_KEY) || '';
    } catch {
      return '';
    }
  }

  function start() {
    $('pair-btn').addEventListener('click', sendCode);
    $('pair-code').addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.isComposing) sendCode();
    });
    $('pair-again').addEventListener('click', pairAgain);
    $('dial').addEventListener('click', tapDial);
    $('dial-link').addEventListener('click', tapLink);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('pageshow', (e) => {
      if (!e.persisted || !st.session) return;
      hideLead('PCとの接続を再確認中です。');
      readLead();
    });

    const secret = takePairSecret();
    if (secret !== null) {
      if (TOKEN.test(secret)) {
        setPairMessage('QRコードからPCへ接続を要求しています…');
        requestPairing({ pair: secret });
      } else {
        setPairMessage('QRコードが無効です。PCで新しいQRを発行してください。');
      }
      return;
    }
    const token = storedSession();
    if (TOKEN.test(token)) beginSession(token, 'PCとの接続を確認しています。');
  }

  start();
})();
