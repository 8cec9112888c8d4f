// One-click values for the callback and appointment fields, in the form that
// date-time inputs and the server take (YYYY-MM-DDTHH:MM, local time).
import { localMinuteNow } from './format.js';

function at(days, hour, now) {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + days, hour, 0);
  return localMinuteNow(d);
}

// Monday of the next week, weeks running Monday to Sunday (so on a Sunday it is
// the next day, on a Monday a week later).
function daysToNextMonday(now) {
  const weekday = now.getDay() === 0 ? 7 : now.getDay(); // Monday 1 … Sunday 7
  return 8 - weekday;
}

export const DATE_PRESETS = [
  ['1時間後', (now) => localMinuteNow(new Date(now.getTime() + 60 * 60 * 1000))],
  ['明日10時', (now) => at(1, 10, now)],
  ['明後日10時', (now) => at(2, 10, now)],
  ['来週月曜10時', (now) => at(daysToNextMonday(now), 10, now)],
];

export function presetValue(label, now = new Date()) {
  const preset = DATE_PRESETS.find(([name]) => name === label);
  return preset ? preset[1](now) : '';
}

// Whether a schedule value lies before the current minute.
export function isPastMinute(value, now = new Date()) {
  return Boolean(value) && String(value).slice(0, 16) < localMinuteNow(now);
}
