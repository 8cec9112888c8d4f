// The statistics bar and the home counters, from GET /api/stats.
import { api } from './api.js';
import { formatCount } from './format.js';

const listeners = [];

// Runs `listener(stats)` after every successful refresh (the calling view shows
// today's calls in its queue bar too).
export function onStats(listener) {
  listeners.push(listener);
}

function setText(id, text) {
  const node = document.getElementById(id);
  if (node) node.textContent = text;
}

export async function refreshStats() {
  const stats = await api('/api/stats');
  const due = Number(stats.due) || 0;
  setText('stat-leads', formatCount(stats.leads));
  setText('stat-calls', formatCount(stats.calls_today));
  setText('stat-appointments', formatCount(stats.appointments_today));
  setText('stat-due', formatCount(due));
  setText('home-due-count', formatCount(due) + '件');
  setText('home-appt-count', formatCount(stats.appointments_today) + '件');
  setText('reminder-counter', formatCount(due));
  document.getElementById('stat-due-card')?.classList.toggle('due', due > 0);
  document.getElementById('open-reminders')?.classList.toggle('due', due > 0);
  const open = document.getElementById('due-notice-open');
  if (open) {
    const label = due > 0
      ? formatCount(due) + '件の期限到来再架電があります。別ウィンドウで一覧を確認'
      : '再架電一覧を別ウィンドウで確認';
    open.setAttribute('aria-label', label);
    open.title = label;
  }
  for (const listener of listeners) listener(stats);
  return stats;
}
