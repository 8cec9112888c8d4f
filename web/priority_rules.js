// The vocabulary of the smart order's priority rules and the browser's copy of
// the server's rule check, so that the editor refuses what the server would
// silently replace by the default rules. Pure functions, no page state.

// The eleven kinds in the editor's order, with the labels the operator sees.
export const RULE_KINDS = [
  ['due', '期限到来の再架電'],
  ['new', '未架電'],
  ['warm', '見込みあり・再架電'],
  ['appt', '今後のアポあり'],
  ['contact', '担当者名登録済み'],
  ['absent', '担当者不在'],
  ['noanswer', '不通'],
  ['reception_ng', '受付NG'],
  ['has_phone', '電話番号登録あり'],
  ['industry', '業種が一致'],
  ['source', 'リスト入手元が一致'],
];

export const MAX_RULES = 12;
export const MIN_WEIGHT = -500;
export const MAX_WEIGHT = 500;
export const MAX_VALUE_CHARS = 100;

const KNOWN_KEYS = new Set(RULE_KINDS.map(([key]) => key));
const FACTOR_KEYS = ['due', 'new', 'warm'];
const DEFAULT_WEIGHTS = { due: 100, new: 40, warm: 20 };

export function needsValue(key) {
  return key === 'industry' || key === 'source';
}

// Characters as the operator counts them (code points, not UTF-16 units).
export function charCount(text) {
  return Array.from(String(text)).length;
}

// The text cut to `max` characters.
export function cutText(text, max) {
  const chars = Array.from(String(text ?? ''));
  return chars.length > max ? chars.slice(0, max).join('') : chars.join('');
}

export function defaultRules() {
  return FACTOR_KEYS.map((key) => ({ key, weight: DEFAULT_WEIGHTS[key] }));
}

// The default rules of a factors text: empty selects all three, 'none' none.
export function rulesFromFactors(text) {
  const source = String(text ?? '');
  if (source === '') return defaultRules();
  const chosen = new Set(source.split(',').map((s) => s.trim()));
  return defaultRules().filter((r) => chosen.has(r.key));
}

// The factors sent beside the rules: due, new and warm when a rule with a
// non-zero weight names them, else 'none'.
export function smartFactors(rules) {
  const names = FACTOR_KEYS.filter((k) => rules.some((r) => r.key === k && Number(r.weight) !== 0));
  return names.length ? names.join(',') : 'none';
}

// One rule as it may be used (value trimmed or dropped), or null when invalid.
export function safeRule(rule) {
  if (!rule || typeof rule !== 'object' || !KNOWN_KEYS.has(rule.key)) return null;
  const weight = typeof rule.weight === 'string' && rule.weight.trim() !== '' ? Number(rule.weight) : rule.weight;
  if (!Number.isInteger(weight) || weight < MIN_WEIGHT || weight > MAX_WEIGHT) return null;
  if (!needsValue(rule.key)) return { key: rule.key, weight };
  const value = typeof rule.value === 'string' ? rule.value.trim() : '';
  if (value === '' || charCount(value) > MAX_VALUE_CHARS) return null;
  return { key: rule.key, value, weight };
}

// The whole list as it may be used, or null when any rule or the count is wrong.
export function validateRules(rules) {
  if (!Array.isArray(rules) || rules.length > MAX_RULES) return null;
  const safe = rules.map(safeRule);
  return safe.every(Boolean) ? safe : null;
}

// Rules kept as a list or as its JSON text; null when they do not validate.
export function parseStoredRules(stored) {
  let rules = stored;
  if (typeof stored === 'string') {
    try {
      rules = JSON.parse(stored);
    } catch {
      return null;
    }
  }
  return validateRules(rules);
}

// Stored rules when they validate, else the defaults of the stored factors.
export function resolveRules(storedRules, storedFactors) {
  return parseStoredRules(storedRules) || rulesFromFactors(storedFactors);
}
