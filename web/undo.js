// Taking back a wrong save: after each save the status dock shows what was
// saved, and for 60 seconds a 取り消す button that asks the server to remove the
// call and give the lead back what it had. The server refuses once the lead has
// a later call or was changed since, and always for 架電禁止; its message is
// shown as it comes.
import { api } from './api.js';
import { showNotice, hideNotice, toast } from './toast.js';

const UNDO_MS = 60000;
const NOTICE_MS = 8000;
const DO_NOT_CALL = '架電禁止';

// saved: {callId, leadId, name, result}; onUndone(leadId) runs after a success.
export function offerUndo(saved, onUndone) {
  const text = '保存済み：' + saved.name + '（' + saved.result + '）';
  if (!saved.callId) {
    // A repeated post of an earlier save: the call is stored, but not as this post.
    showNotice(text, { ms: NOTICE_MS });
    return;
  }
  if (saved.result === DO_NOT_CALL) {
    showNotice(text + '　※架電禁止は取り消せません', { ms: NOTICE_MS });
    return;
  }
  showNotice(text, {
    ms: UNDO_MS,
    action: { label: '取り消す', run: () => undoSave(saved, onUndone) },
  });
}

async function undoSave(saved, onUndone) {
  try {
    await api('/api/call/undo', { method: 'POST', body: { call_id: saved.callId } });
  } catch (e) {
    hideNotice();
    toast('取り消せませんでした：' + e.message);
    return;
  }
  hideNotice();
  toast('保存を取り消しました：' + saved.name + '（' + saved.result + '）');
  await onUndone(saved.leadId);
}
