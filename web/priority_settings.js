// The operator's order choice and priority rules, kept in the browser's local
// storage so that every tab and every later start uses them.
import { resolveRules, smartFactors } from './priority_rules.js';

const SETTINGS_KEY = 'velmora-kestova-priority-settings';

export function storePrioritySettings(order, rules) {
  const settings = { order, factors: smartFactors(rules), rules };
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch {
    // Storage full or disabled: the choice lasts for this page only.
  }
}

// {order: 'normal'|'smart'|'', rules}: the stored rules when they validate, else
// the default rules of the stored factors (all three when nothing was stored).
export function loadPrioritySettings() {
  let stored = {};
  try {
    stored = JSON.parse(localStorage.getItem(SETTINGS_KEY) || '{}') || {};
  } catch {
    stored = {};
  }
  const order = stored.order === 'normal' || stored.order === 'smart' ? stored.order : '';
  return { order, rules: resolveRules(stored.rules, stored.factors) };
}
