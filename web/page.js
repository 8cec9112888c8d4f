// Page-wide state shared by the shell and the views.
export const page = {
  // The single-lead callback tab (query parameter callback_lead).
  callbackMode: false,
  callbackLead: '',
  // Set once the callback tab was closed with its own button.
  callbackClosed: false,
  // Set once the server accepted the shutdown request.
  shuttingDown: false,
  activeView: 'home',
  // Until this time (ms) an unload is the tel: hand-over of the dial button,
  // which leaves the page where it is: no leave warning for it.
  telHandOverUntil: 0,
};

// The research panel publishes VelmoraResearch; until it is on the page nothing
// there can be unsaved.
export function research() {
  const r = window.VelmoraResearch;
  return {
    hasUnsaved: () => (r && typeof r.hasUnsaved === 'function' ? Boolean(r.hasUnsaved()) : false),
    confirmLeave: () => (r && typeof r.confirmLeave === 'function' ? Boolean(r.confirmLeave()) : true),
  };
}
