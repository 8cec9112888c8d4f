// The frame of the page: switching views, the application menu, the dialogs of
// the header, the reminder launcher, quitting the program with its exit card,
// and what happens when the page unloads. The views plug in through hooks so
// that the shell needs to know nothing of their insides.
import { api } from './api.js';
import { page, research } from './page.js';
import { toast } from './toast.js';

export const VIEWS = ['home', 'call', 'search', 'schedule', 'deals', 'metrics', 'talkedit', 'settings'];

const LEAVE_CALL_QUESTION =
  '未保存の架電入力または企業連絡先の変更があります。\n保存せず移動すると今回の入力は失われます。続けますか？';

// Filled in by app.js; each view module supplies its part.
const hooks = {
  hasUnsavedCallInput: () => false,
  rememberPlace: () => {},
  sendPlaceOnUnload: () => {},
  onPageHide: () => {},
  onPageShow: () => {},
  onShutdown: () => {},
};
const viewLoaders = new Map();

export function configureShell(values) {
  Object.assign(hooks, values);
}

// A view's data loader, run each time the view is opened (failures are toasted).
export function registerViewLoader(name, load) {
  viewLoaders.set(name, load);
}

// Keeps the operator's place after a change outside the calling view (search
// fields, for one).
export function rememberPlace() {
  hooks.rememberPlace();
}

export function confirmDiscardCallInput() {
  return !hooks.hasUnsavedCallInput() || window.confirm(LEAVE_CALL_QUESTION);
}

export function showView(name) {
  if (!VIEWS.includes(name)) return false;
  if (page.callbackMode && name !== 'call') return false;
  if (page.activeView === 'call' && name !== 'call') {
    if (!research().confirmLeave()) return false;
    if (!confirmDiscardCallInput()) return false;
  }
  page.activeView = name;
  document.body.classList.toggle('home-active', name === 'home');
  for (const section of document.querySelectorAll('main > .view')) {
    section.classList.toggle('active', section.id === 'view-' + name);
  }
  for (const button of document.querySelectorAll('[data-view]')) {
    const active = button.dataset.view === name;
    button.classList.toggle('active', active);
    if (active) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  const load = viewLoaders.get(name);
  if (load) {
    Promise.resolve()
      .then(load)
      .catch((e) => toast(e.message));
  }
  hooks.rememberPlace();
  return true;
}

// ---- Application menu -------------------------------------------------------

function menuParts() {
  return {
    wrap: document.getElementById('app-menu-wrap'),
    toggle: document.getElementById('app-menu-toggle'),
    menu: document.getElementById('app-menu'),
  };
}

export function closeMenu() {
  const { toggle, menu } = menuParts();
  if (!menu || menu.hidden) return false;
  menu.hidden = true;
  toggle.setAttribute('aria-expanded', 'false');
  return true;
}

function toggleMenu() {
  const { toggle, menu } = menuParts();
  const open = menu.hidden;
  menu.hidden = !open;
  toggle.setAttribute('aria-expanded', String(open));
}

// ---- Dialogs ----------------------------------------------------------------

function openModal(id, focusId) {
  const modal = document.getElementById(id);
  modal.hidden = false;
  document.getElementById(focusId)?.focus();
}

function closeModal(id, returnFocusId) {
  const modal = document.getElementById(id);
  if (!modal || modal.hidden) return false;
  modal.hidden = true;
  // An opener inside the closed menu cannot take the focus: the menu's own
  // button, which leads back to it, takes it instead.
  const opener = document.getElementById(returnFocusId);
  if (opener?.closest('#app-menu')?.hidden) menuParts().toggle.focus();
  else opener?.focus();
  return true;
}

export function anyModalOpen() {
  return [...document.querySelectorAll('.modal-backdrop')].some((m) => !m.hidden);
}

function bindModal(id, openId, closeId) {
  document.getElementById(openId)?.addEventListener('click', () => {
    closeMenu();
    openModal(id, closeId);
  });
  document.getElementById(closeId)?.addEventListener('click', () => closeModal(id, openId));
  document.getElementById(id)?.addEventListener('click', (e) => {
    if (e.target.id === id) closeModal(id, openId);
  });
}

// ---- Reminder window --------------------------------------------------------

export function openReminders() {
  const win = window.open('/reminders.html', 'VelmoraKestovaLiteReminders',
    'width=930,height=800,resizable=yes,scrollbars=yes');
  if (!win) {
    toast('ポップアップがブロックされました。Chromeでこのサイトのポップアップを許可してください。');
    return;
  }
  try {
    win.focus();
  } catch {
    // A window of another origin may refuse focus; it is open all the same.
  }
}

// ---- Quitting ---------------------------------------------------------------

function showExitCard() {
  document.title = 'Velmora Kestova Free｜終了しました';
  const card = document.createElement('main');
  card.className = 'exit-card';
  card.innerHTML = `
    <h1>Velmora Kestova Freeを終了しました</h1>
    <p>保存した架電履歴やデータは次回の起動時にそのまま表示されます。確認が済んだら、このタブを閉じてください。</p>
    <p>もう一度使うときは、デスクトップまたはスタートメニューからアプリを起動してください。</p>
    <button type="button" id="close-exit-tab" class="primary big">このタブを閉じる</button>
    <p class="note">ブラウザの設定によっては、タブを自動で閉じられないことがあります。その場合はブラウザのタブを手動で閉じてください。</p>`;
  document.body.className = 'exit-page';
  document.body.replaceChildren(card);
  document.getElementById('close-exit-tab').addEventListener('click', () => window.close());
  window.close();
}

export async function quitApplication() {
  if (research().hasUnsaved()) {
    toast('情報収集項目に未保存の変更があります。保存してから終了してください。');
    return;
  }
  let question = 'Velmora Kestova Freeを終了しますか？';
  if (hooks.hasUnsavedCallInput()) question += '\n※未保存の架電入力があります。終了すると失われます。';
  if (!window.confirm(question)) return;
  // The place goes out now: once the server accepted the shutdown nothing is sent.
  hooks.sendPlaceOnUnload();
  closeMenu();
  const button = document.getElementById('app-quit-btn');
  const status = document.getElementById('app-quit-status');
  button.disabled = true;
  status.textContent = '終了しています…';
  try {
    await api('/api/app/shutdown', { method: 'POST' });
  } catch (e) {
    button.disabled = false;
    status.textContent = '';
    toast('終了できませんでした：' + e.message);
    return;
  }
  page.shuttingDown = true;
  hooks.onShutdown();
  showExitCard();
}

// ---- Binding ----------------------------------------------------------------

function onKeydown(e) {
  if (e.key !== 'Escape') return;
  if (closeModal('troubleshoot-modal', 'troubleshoot-open')) return;
  if (closeMenu()) {
    menuParts().toggle.focus();
    return;
  }
  closeModal('onboarding-modal', 'onboarding-open');
}

export function bindShell() {
  for (const button of document.querySelectorAll('[data-view]')) {
    button.addEventListener('click', () => showView(button.dataset.view));
  }
  for (const button of document.querySelectorAll('[data-home-view]')) {
    button.addEventListener('click', () => showView(button.dataset.homeView));
  }
  const { wrap, toggle, menu } = menuParts();
  toggle.addEventListener('click', toggleMenu);
  menu.addEventListener('click', (e) => {
    if (e.target.closest('button')) closeMenu();
  });
  document.addEventListener('click', (e) => {
    if (!wrap.contains(e.target)) closeMenu();
  });
  document.addEventListener('keydown', onKeydown);

  bindModal('onboarding-modal', 'onboarding-open', 'onboarding-close');
  bindModal('troubleshoot-modal', 'troubleshoot-open', 'troubleshoot-close');

  document.getElementById('open-reminders').addEventListener('click', openReminders);
  document.getElementById('due-notice-open').addEventListener('click', openReminders);
  document.getElementById('app-quit-btn').addEventListener('click', quitApplication);

  window.addEventListener('beforeunload', (e) => {
    if (page.shuttingDown || page.callbackClosed) return;
    hooks.sendPlaceOnUnload();
    if (Date.now() < page.telHandOverUntil) return;
    if (research().hasUnsaved() || hooks.hasUnsavedCallInput()) {
      e.preventDefault();
      e.returnValue = '';
    }
  });
  window.addEventListener('pagehide', (e) => {
    if (!e.persisted && !page.shuttingDown) hooks.onPageHide();
  });
  window.addEventListener('pageshow', (e) => {
    if (e.persisted) hooks.onPageShow();
  });
}
