// Entry of the main page: obtains the token, binds every view, starts the
// timers and opens either the calling queue or, in a callback tab, its one lead.
import { api, setToken } from './api.js';
import { bindCheckpoint, refreshCheckpointStatus } from './checkpoint.js';
import { page } from './page.js';
import { bindCards } from './panels/cards.js';
import { bindDialMode, refreshDialMode } from './panels/dial.js';
import { renderLeadPanels } from './panels/lead_panels.js';
import { contactDetailsUnsaved, peopleUnsaved } from './panels/lead_people.js';
import { bindManualEntry } from './panels/manual_entry.js';
import { bindSupport } from './panels/support.js';
import {
  bindMobileLink, mobileLinkAfterRestore, refreshMobileState, startMobilePolling,
} from './panels/mobile_link.js';
import './panels/research.js';
import {
  bindPlaceKeeping, extendSearchFields, rememberPlace, restorePlaceAtStart, sendPlaceOnUnload,
} from './place.js';
import { bindShell, configureShell, showView } from './shell.js';
import { refreshStats } from './stats.js';
import {
  endTabWatch, publishCurrent, releaseTab, resumeTab, startTabWatch,
} from './tab_watch.js';
import { toast } from './toast.js';
import {
  bindCalling, enterCallbackMode, extendCallingView, hasUnsavedCallInput, openCallbackLead,
} from './views/calling.js';
import { bindDeals } from './views/deals.js';
import { bindImport } from './views/import.js';
import { bindMetrics } from './views/metrics.js';
import { bindPriorityEditor } from './views/priority_editor.js';
import { bindSchedule } from './views/schedule.js';
import { bindSettings } from './views/settings.js';
import {
  bindSearch, loadSearchOptions, restoreSearchFields, searchFields,
} from './views/search.js';
import { bindTalk, loadScripts } from './views/talk.js';

const STATS_INTERVAL_MS = 25000;
const timers = [];

function startTimers() {
  timers.push(setInterval(() => {
    if (!page.shuttingDown) refreshStats().catch(() => {});
  }, STATS_INTERVAL_MS));
  timers.push(startMobilePolling());
}

function stopTimers() {
  while (timers.length) clearInterval(timers.pop());
}

// The server accepted the shutdown: nothing more is asked of it.
function onShutdown() {
  stopTimers();
  endTabWatch();
}

// The callback tab's lead id from the query; '' outside callback mode.
function callbackLeadFromQuery() {
  const value = new URLSearchParams(window.location.search).get('callback_lead') || '';
  if (value !== '' && !/^[0-9]{1,18}$/.test(value)) throw new Error('企業IDが不正です');
  return value;
}

async function start() {
  const config = await api('/api/config');
  setToken(config.token);

  const callbackLead = callbackLeadFromQuery();
  if (callbackLead) {
    page.callbackMode = true;
    page.callbackLead = callbackLead;
    enterCallbackMode();
  }

  configureShell({
    hasUnsavedCallInput,
    rememberPlace,
    sendPlaceOnUnload,
    onShutdown,
    onPageHide: releaseTab,
    onPageShow: resumeTab,
  });
  extendCallingView({
    rememberPlace,
    renderLeadPanels,
    contactDetailsUnsaved,
    leadPanelsUnsaved: peopleUnsaved,
    announce: publishCurrent,
    releasePhone: releaseTab,
  });
  bindShell();
  bindCalling();
  bindSearch();
  bindSchedule();
  bindMetrics();
  bindImport();
  bindPriorityEditor({ remember: rememberPlace });
  bindCheckpoint();
  extendSearchFields({ read: searchFields, write: restoreSearchFields });
  bindPlaceKeeping();
  bindDialMode();
  bindDeals();
  bindTalk();
  bindCards();
  bindManualEntry();
  bindSettings({ afterRestore: mobileLinkAfterRestore });
  bindSupport();
  bindMobileLink();
  startTimers();
  // The tab claims its place with the phone link before any lead is shown, so
  // that the first lead it reports is accepted.
  await startTabWatch();

  // The first answers are asked for together: each round trip waited for in
  // turn would add to the time before the operator sees a lead. The talk texts
  // keep their built-in wording when the stored ones cannot be read.
  const firstFigures = [refreshStats(), refreshDialMode(), loadScripts().catch(() => {})];
  if (callbackLead) {
    await Promise.all(firstFigures);
    showView('call');
    await openCallbackLead(callbackLead);
  } else {
    await Promise.all([...firstFigures, loadSearchOptions()]);
    await Promise.all([restorePlaceAtStart(), refreshCheckpointStatus()]);
  }
  await refreshMobileState();
}

start().catch((e) => toast('アプリを読み込めませんでした：' + e.message));
