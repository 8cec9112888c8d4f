// The explicit call checkpoint: a place the operator saves on purpose (📌) and
// returns to later (↩), for example after leaving the queue for a visited
// company. Automatic place keeping never touches it, and the page never deletes
// it. The deals view uses saveCheckpoint and restoreCheckpoint for its own bar.
import { api } from './api.js';
import { formatRecordedAt } from './format.js';
import { page, research } from './page.js';
import { applyNavigationState, captureNavigationState, validLeadId } from './place.js';
import { showView } from './shell.js';
import { toast } from './toast.js';
import {
  callingState, extendCallingView, fetchPlacePage, hasUnsavedCallInput, showPlace, showPlaceStart,
} from './views/calling.js';

const MAX_OFFSET = 2000000;
const RESUMED = '保存した架電位置から再開しました';
// Every button that returns to the checkpoint; enabled only while one exists.
const RESTORE_BUTTONS = ['checkpoint-restore-btn', 'visit-return-btn', 'deal-return-call'];

const $ = (id) => document.getElementById(id);

function setStatus(saved, savedAt) {
  const text = saved ? '保存済みの架電位置あり（' + formatRecordedAt(savedAt) + '）' : '保存した架電位置はありません';
  for (const status of document.querySelectorAll('#checkpoint-status, [data-checkpoint-status]')) {
    status.textContent = text;
  }
  for (const id of RESTORE_BUTTONS) {
    const button = $(id);
    if (button) button.disabled = !saved;
  }
}

export async function refreshCheckpointStatus() {
  const answer = await api('/api/call-checkpoint');
  setStatus(Boolean(answer.saved), answer.saved_at);
}

// Saves the place shown now; `ask` false when the operator already agreed to
// leave unsaved input behind. Answers whether it was saved.
export async function saveCheckpoint({ ask = true } = {}) {
  const view = callingState();
  if (page.callbackMode) return false;
  if (!view.shown) {
    toast('保存できる架電先がありません');
    return false;
  }
  if (view.visiting) {
    toast('訪問企業の情報入力中です。元の架電位置を保存するには先に戻ってください');
    return false;
  }
  if (ask && (research().hasUnsaved() || hasUnsavedCallInput())
    && !window.confirm('検索条件と架電位置だけを保存します。未保存の連絡先・コールメモ・商材入力は保存されません。位置を保存しますか？')) {
    return false;
  }
  try {
    await api('/api/call-checkpoint', { method: 'POST', body: { ...captureNavigationState(), view: 'call' } });
  } catch (e) {
    toast('架電位置を保存できませんでした：' + e.message);
    return false;
  }
  toast('検索条件・並び順・架電位置を保存しました');
  await refreshCheckpointStatus().catch(() => {});
  return true;
}

// Before a visited company opens: save the place first if the operator wants.
async function offerCheckpointBeforeVisit() {
  if (!window.confirm('現在の検索条件と架電途中の位置を保存して、訪問企業を開きますか？（保存しなくても訪問情報は入力できます）')) {
    return true;
  }
  return saveCheckpoint({ ask: false });
}

function confirmLeaveForRestore() {
  if (!callingState().shown) return true;
  if (!research().confirmLeave()) return false;
  return !hasUnsavedCallInput()
    || window.confirm('現在の企業に未保存の架電入力があります。保存せず架電途中へ戻りますか？');
}

// Shows the checkpoint's lead and answers the message to end with.
async function showCheckpointPlace(place) {
  if (place.direct) {
    await showPlace({ leadId: place.leadId });
    return RESUMED;
  }
  const { context } = place;
  const fetched = await fetchPlacePage(place.offset, context);
  if (!fetched.items.length) {
    await showPlaceStart(context);
    return '保存後に検索対象が変わりました。検索条件は復元しましたが、最初の候補を表示しています';
  }
  const found = fetched.items.findIndex((item) => String(item.id) === place.leadId);
  if (found >= 0) {
    await showPlace({ context, fetched, index: found });
    return RESUMED;
  }
  await showPlace({ context, fetched, index: Math.min(place.index, fetched.items.length - 1) });
  return '検索条件・並び順を復元しました。対象企業が移動したため、現在の候補位置を表示します';
}

export async function restoreCheckpoint() {
  if (page.callbackMode || !confirmLeaveForRestore()) return false;
  try {
    const answer = await api('/api/call-checkpoint');
    setStatus(Boolean(answer.saved), answer.saved_at);
    if (!answer.saved) {
      toast('保存済みの架電位置がありません');
      return false;
    }
    const state = answer.state && typeof answer.state === 'object' ? answer.state : {};
    if (!validLeadId(state.leadId)) {
      toast('保存した企業IDが不正です');
      return false;
    }
    const message = await showCheckpointPlace(applyNavigationState(state, { maxOffset: MAX_OFFSET }));
    showView('call');
    toast(message);
    return true;
  } catch (e) {
    toast(e.message);
    return false;
  }
}

export function bindCheckpoint() {
  $('checkpoint-save-btn').addEventListener('click', () => saveCheckpoint());
  $('checkpoint-restore-btn').addEventListener('click', () => restoreCheckpoint());
  extendCallingView({ offerCheckpoint: offerCheckpointBeforeVisit, restoreCheckpoint });
}
