// Formatting shared by the views: Japanese digit grouping and date-times.

const groupDigits = new Intl.NumberFormat('ja-JP');

export function formatCount(n) {
  const value = Number(n);
  return Number.isFinite(value) ? groupDigits.format(value) : '—';
}

// A recorded time stamp (with offset) in the operator's local Japanese form.
export function formatRecordedAt(text) {
  const d = new Date(text);
  if (!text || Number.isNaN(d.getTime())) return text || '';
  return d.toLocaleString('ja-JP', {
    year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit',
  });
}

// A schedule value (YYYY-MM-DDTHH:MM, local, no offset) as shown on screen.
export function formatLocalMinute(text) {
  return text ? String(text).replace('T', ' ').slice(0, 16) : '';
}

// Only the digits and '+' of a phone number, as the dial preparation compares it.
export function digitsAndPlus(text) {
  return String(text || '').replace(/[^0-9+]/g, '');
}

// Builds an element: el('div', {class: 'x', text: '…'}, child, …).
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else if (key === 'dataset') Object.assign(node.dataset, value);
    else if (key === 'hidden' || key === 'disabled' || key === 'readOnly' || key === 'checked' || key === 'open') node[key] = true;
    else if (key.startsWith('on') && typeof value === 'function') node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

// A status chip in the calling view's colours (an empty status is 未架電).
export function statusChip(status) {
  const text = status || '未架電';
  let kind = 'neutral';
  if (text === '架電禁止') kind = 'blocked';
  else if (text === 'アポ取得' || text === '受注') kind = 'won';
  else if (text === '再架電' || text === '見込みあり') kind = 'follow-up';
  return el('span', { class: 'chip ' + kind, text });
}

// The current local time to the minute, in the form schedules are stored in.
export function localMinuteNow(now = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}T${two(now.getHours())}:${two(now.getMinutes())}`;
}
