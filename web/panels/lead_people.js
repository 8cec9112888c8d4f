// The people row and the contact-details panel of the lead card: names and the
// company's mail, fax and web site, each saved on its own button without a call
// record. Every save sends the values the page last received as the expected
// ones; when another tab changed them meanwhile the server refuses and nothing
// is overwritten. The lead record is the calling view's own object, so that the
// next save and the call form both see what was stored.
import { api } from '../api.js';
import { el } from '../format.js';
import { toast } from '../toast.js';

const PEOPLE = [
  { key: 'representative_name', id: 'lead-representative-name', label: '代表者名' },
  { key: 'contact_name', id: 'lead-contact-person-name', label: '担当者名' },
];
const CONTACTS = [
  { key: 'email', id: 'contact-email', label: 'メール', inputmode: 'email' },
  { key: 'fax', id: 'contact-fax', label: 'FAX', inputmode: 'tel' },
  { key: 'website', id: 'contact-website', label: '公式サイト', inputmode: 'url' },
];

let lead = null; // the lead record now shown
const $ = (id) => document.getElementById(id);

function stored(fields) {
  return Object.fromEntries(fields.map((f) => [f.key, lead[f.key] || '']));
}

function typed(fields, trim) {
  return Object.fromEntries(fields.map((f) => {
    const value = $(f.id)?.value ?? '';
    return [f.key, trim ? value.trim() : value];
  }));
}

function differs(fields, trim) {
  if (!lead || !$(fields[0].id)) return false;
  const now = typed(fields, trim);
  const was = stored(fields);
  return fields.some((f) => now[f.key] !== was[f.key]);
}

export function peopleUnsaved() {
  return differs(PEOPLE, true);
}

export function contactDetailsUnsaved() {
  return differs(CONTACTS, false);
}

function input(field, limit) {
  return el('label', { class: 'field' }, el('span', { text: field.label }),
    // Plain text inputs: what was typed is sent as typed.
    el('input', { id: field.id, type: 'text', inputmode: field.inputmode, maxlength: limit, value: lead[field.key] || '', autocomplete: 'off' }));
}

// Posts one edit of `fields` to `path`; answers the stored lead, or throws.
async function saveFields(path, fields, trim) {
  const answer = await api(path, {
    method: 'POST',
    body: { lead_id: String(lead.id), expected: stored(fields), next: typed(fields, trim) },
  });
  const saved = answer && answer.lead ? answer.lead : {};
  for (const f of fields) {
    lead[f.key] = saved[f.key] ?? '';
    $(f.id).value = lead[f.key];
  }
  // The calling view recounts its unsaved input on input events.
  $(fields[0].id).dispatchEvent(new Event('input', { bubbles: true }));
}

async function runSave({ button, status, save, done, failed }) {
  const shownLead = lead;
  $(button).disabled = true;
  try {
    await save();
    if (lead !== shownLead) return;
    $(status).textContent = done.status;
    toast(done.toast);
  } catch (e) {
    if (lead !== shownLead) return;
    $(status).textContent = failed.status + e.message;
    toast(failed.toast + e.message);
  } finally {
    if ($(button)) $(button).disabled = false;
  }
}

function savePeople() {
  return runSave({
    button: 'lead-people-save',
    status: 'lead-people-save-status',
    save: async () => {
      await saveFields('/api/lead-people', PEOPLE, true);
      const contact = $('contact-name');
      if (contact) {
        contact.value = lead.contact_name || '';
        contact.dispatchEvent(new Event('input', { bubbles: true }));
      }
    },
    done: { status: '保存済み（変更履歴に記録）', toast: '代表者名・担当者名を保存しました' },
    failed: { status: '保存失敗：', toast: '氏名保存に失敗：' },
  });
}

function saveContacts() {
  return runSave({
    button: 'contact-save',
    status: 'contact-save-status',
    save: () => saveFields('/api/contact-details', CONTACTS, false),
    done: { status: '連絡先を保存しました', toast: '企業連絡先を保存しました' },
    failed: { status: '保存できません：', toast: '連絡先を保存できません：' },
  });
}

function renderPeople(slot) {
  const save = el('button', { type: 'button', id: 'lead-people-save', text: '氏名を保存' });
  save.addEventListener('click', savePeople);
  slot.replaceChildren(el('div', { class: 'people-row' },
    el('div', { class: 'form-grid' }, PEOPLE.map((f) => input(f, 150))),
    el('div', { class: 'button-row' },
      el('button', { type: 'button', id: 'lead-card-toggle', class: 'secondary', text: '名刺', disabled: true }),
      save,
      el('span', { id: 'lead-people-save-status', class: 'note', role: 'status', text: '架電履歴を増やさず氏名を修正できます。' }))));
}

function renderContacts(slot) {
  const save = el('button', { type: 'button', id: 'contact-save', text: '連絡先だけ保存' });
  save.addEventListener('click', saveContacts);
  slot.replaceChildren(el('details', { class: 'fold-panel', id: 'contact-info-panel' },
    el('summary', { text: '企業連絡先・公式サイト（メール・FAX・HPを表示／編集）' }),
    el('div', { class: 'form-grid contact-grid' }, CONTACTS.map((f) => input(f, 512))),
    el('div', { class: 'button-row' }, save,
      el('span', { id: 'contact-save-status', class: 'note', role: 'status', text: '架電履歴・再架電予定は変更しません' }))));
}

// Fills the people and contact slots for the lead the calling view shows.
export function renderLeadPeople(slots, shown) {
  lead = shown.lead;
  renderPeople(slots['lead-people']);
  renderContacts(slots['contact-details']);
}
