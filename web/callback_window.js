// The callback tab: the main page showing one lead, opened under one fixed
// window name so that a new callback replaces the previous tab instead of
// piling tabs up; the tab that opens it is never navigated.
export const CALLBACK_WINDOW_NAME = 'VelmoraKestovaCallbackLead';

// Opens (or reuses) the callback tab for the lead; null when the browser blocked it.
export function openCallbackTab(leadId) {
  const win = window.open('/index.html?callback_lead=' + encodeURIComponent(leadId), CALLBACK_WINDOW_NAME);
  if (!win) return null;
  try {
    win.focus();
  } catch {
    // A window that refuses focus is open all the same.
  }
  return win;
}
