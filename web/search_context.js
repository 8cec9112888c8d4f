// The frozen parameters of a search whose results the calling view walks in
// order. Frozen means copied and cut once when the sequence starts, so that
// later edits of the search view's fields do not move the operator's place.
import { cutText } from './priority_rules.js';

const LIMITS = { query: 250, status: 60, research_query: 100, industry: 300, source: 300 };
const MAX_FACTORS = 40;
const MAX_RULES_TEXT = 3000;

function text(value) {
  return value === undefined || value === null ? '' : String(value);
}

export function freezeSearchContext(context) {
  const c = context && typeof context === 'object' ? context : {};
  const frozen = {};
  for (const [key, max] of Object.entries(LIMITS)) frozen[key] = cutText(text(c[key]), max);
  frozen.order = c.order === 'smart' ? 'smart' : 'normal';
  frozen.smart_factors = cutText(text(c.smart_factors) || 'none', MAX_FACTORS);
  const rules = typeof c.smart_rules === 'string' || !c.smart_rules ? text(c.smart_rules) : JSON.stringify(c.smart_rules);
  frozen.smart_rules = cutText(rules, MAX_RULES_TEXT);
  return frozen;
}

// The /api/leads parameters of one page of the frozen search.
export function searchContextParams(context, offset, limit) {
  const p = new URLSearchParams();
  for (const key of ['query', 'status', 'research_query', 'industry', 'source', 'order', 'smart_factors', 'smart_rules']) {
    p.set(key, context[key]);
  }
  p.set('offset', String(offset));
  p.set('limit', String(limit));
  return p;
}

export function searchOrderLabel(context) {
  return context && context.order === 'smart' ? 'スマート優先' : '通常順';
}
