// The status dock at the foot of the page: the toast line for short messages,
// and beside it the notice of the last save, which stays up longer and may carry
// one action (取り消す). The dock has a height of its own below the scrolling
// page, so neither ever covers an input.
const SHOW_MS = 4800;
let hideTimer = 0;

export function toast(message) {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = message;
  el.title = message;
  el.classList.add('show');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => el.classList.remove('show'), SHOW_MS);
}

let notice = null; // {timer, tick}

export function hideNotice() {
  if (notice) {
    clearTimeout(notice.timer);
    clearInterval(notice.tick);
    notice = null;
  }
  const box = document.getElementById('save-notice');
  if (box) box.hidden = true;
}

// Shows `text` for `ms`; with `action` ({label, run}) a button that runs it once,
// with the seconds left beside it.
export function showNotice(text, { ms = SHOW_MS, action = null } = {}) {
  hideNotice();
  const box = document.getElementById('save-notice');
  if (!box) return;
  document.getElementById('save-notice-text').textContent = text;
  const button = document.getElementById('save-notice-action');
  const left = document.getElementById('save-notice-left');
  button.hidden = !action;
  left.hidden = !action;
  button.disabled = false;
  if (action) {
    button.textContent = action.label;
    button.onclick = () => {
      button.disabled = true;
      action.run();
    };
  }
  const until = Date.now() + ms;
  const showLeft = () => { left.textContent = '残り' + Math.max(0, Math.ceil((until - Date.now()) / 1000)) + '秒'; };
  showLeft();
  box.hidden = false;
  notice = { timer: setTimeout(hideNotice, ms), tick: action ? setInterval(showLeft, 1000) : 0 };
}
