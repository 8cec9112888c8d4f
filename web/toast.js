// The toast line: one short message at a time in a polite live region.
const SHOW_MS = 4800;
let hideTimer = 0;

export function toast(message) {
  const el = document.getElementById('toast');
  if (!el) return;
  el.textContent = message;
  el.classList.add('show');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => el.classList.remove('show'), SHOW_MS);
}
