// Tabs of the page tell each other what a save changed (a call stored or taken
// back, a schedule moved), so that a second tab's statistics, schedule list and
// lead card follow at once instead of at their next timer. A tab never hears
// its own messages.
const CHANNEL = 'velmora-kestova-changes';

const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(CHANNEL) : null;
const listeners = [];

if (channel) {
  channel.addEventListener('message', (e) => {
    const change = e.data;
    if (!change || typeof change !== 'object' || typeof change.kind !== 'string') return;
    for (const listener of listeners) listener(change);
  });
}

// change: {kind: 'call-saved' | 'call-undone' | 'schedule-changed', leadId}
export function announceChange(change) {
  if (!channel) return;
  try {
    channel.postMessage({ kind: change.kind, leadId: String(change.leadId ?? '') });
  } catch {
    // A closed channel (the page is going away): nobody is left to tell.
  }
}

export function onChange(listener) {
  listeners.push(listener);
}
