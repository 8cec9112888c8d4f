// The data-management controls of the settings view: clearing lead data, CSV
// export, backup and restore, and the copy from an earlier release. Each long
// operation disables its button while its one request runs; destructive ones
// ask twice (a dialog, then a typed word that the server checks again).
import { api, tokenHeader } from '../api.js';
import { formatCount } from '../format.js';
import { refreshStats } from '../stats.js';
import { toast } from '../toast.js';
import { startQueue } from './calling.js';
import { loadSearchOptions } from './search.js';
import { loadScripts } from './talk.js';

const $ = (id) => document.getElementById(id);

// Filled in by app.js: what else the page resets once a restore replaced the data.
const hooks = {
  afterRestore: () => {},
};

// Runs `work` with `button` disabled, enabling it again however it ends.
async function withButtonDisabled(button, work) {
  button.disabled = true;
  try {
    return await work();
  } finally {
    button.disabled = false;
  }
}

// After the data was replaced as a whole: every figure and list the page shows
// is read again, and the queue starts over.
async function reloadReplacedData() {
  await Promise.all([refreshStats(), loadScripts(), loadSearchOptions(), startQueue()]);
}

// ---- Clearing -----------------------------------------------------------------

const CLEAR_MODES = {
  sample: {
    button: 'mondrel-clear-sample',
    none: '同梱サンプルに一致する企業はありません。',
    heading: '同梱の架空サンプル企業だけを削除',
    word: 'サンプル削除',
  },
  all: {
    button: 'mondrel-clear-all',
    none: '登録企業は0件です。',
    heading: '登録済みの全営業データを初期化',
    word: '全件削除',
  },
};

function clearQuestion(mode, count, preview) {
  return CLEAR_MODES[mode].heading + 'します。\n対象：' + count + '社／登録合計：' + preview.total +
    '社\n削除対象の架電履歴・再架電予定・案件も削除されます。\n処理前に自動バックアップを保存します。続けますか？';
}

// Asks twice; answers the typed confirmation, or '' when the operator backed out.
function confirmClear(mode, count, preview) {
  const state = $('mondrel-clear-state');
  if (!window.confirm(clearQuestion(mode, count, preview))) return '';
  const word = CLEAR_MODES[mode].word;
  const typed = window.prompt('最終確認：『' + word + '』と正確に入力してください。', '');
  if (typed !== word) {
    state.textContent = '削除はキャンセルされました。';
    return '';
  }
  return typed;
}

async function runClear(mode, confirmation, preview) {
  const state = $('mondrel-clear-state');
  state.textContent = '安全バックアップを作成し、削除しています…';
  let result;
  try {
    result = await api('/api/mondrel/clear', { method: 'POST', body: { mode, confirmation, expected: preview } });
  } catch (e) {
    state.textContent = '削除していません：' + e.message;
    toast('削除できませんでした：' + e.message);
    return;
  }
  state.textContent = '完了：' + result.deleted + '社を削除。残り' + result.remaining + '社。安全バックアップ：' +
    result.safety_backup;
  window.alert(result.deleted + '社を削除しました。残り' + result.remaining +
    '社。\n削除前のデータは「バックアップから復元」で戻せます。');
  window.location.reload();
}

export async function clearMondrelData(mode) {
  const clearing = CLEAR_MODES[mode];
  const state = $('mondrel-clear-state');
  let preview;
  try {
    preview = await api('/api/mondrel/clear-preview');
  } catch (e) {
    state.textContent = '削除していません：' + e.message;
    toast('削除できませんでした：' + e.message);
    return;
  }
  const count = Number(preview[mode === 'sample' ? 'sample' : 'total']) || 0;
  if (count === 0) {
    state.textContent = clearing.none;
    return;
  }
  const confirmation = confirmClear(mode, count, preview);
  if (!confirmation) return;
  await withButtonDisabled($(clearing.button), () => runClear(mode, confirmation, preview));
}

// ---- CSV export ---------------------------------------------------------------

const EXPORTS = {
  leads: { title: '営業リスト', button: 'export-leads' },
  calls: { title: '架電履歴', button: 'export-calls' },
};
const DOWNLOAD_LINK_MS = 120000;

function exportFileName(title) {
  return 'Velmora_Kestova_' + title + '_' + new Date().toISOString().slice(0, 10) + '.csv';
}

// Without a save-file picker the body goes out as an ordinary download; the
// object link lives long enough for a slow browser to fetch it.
function downloadBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_LINK_MS);
}

async function fetchExport(kind) {
  const res = await fetch('/api/export/' + kind, { headers: tokenHeader(), cache: 'no-store', credentials: 'same-origin' });
  if (!res.ok) throw new Error('書き出しに失敗しました');
  return res;
}

async function writeExport(kind, name) {
  // The picker is asked first, while the click still counts as the operator's.
  const handle = typeof window.showSaveFilePicker === 'function'
    ? await window.showSaveFilePicker({
      suggestedName: name,
      types: [{ description: 'CSV', accept: { 'text/csv': ['.csv'] } }],
    })
    : null;
  const res = await fetchExport(kind);
  if (!handle) {
    downloadBlob(await res.blob(), name);
    return;
  }
  await res.body.pipeTo(await handle.createWritable());
}

export async function exportData(kind) {
  const { title, button } = EXPORTS[kind];
  const state = $('export-state');
  state.textContent = title + 'のCSVを作成しています…';
  await withButtonDisabled($(button), async () => {
    try {
      await writeExport(kind, exportFileName(title));
      state.textContent = title + 'のCSV保存が完了しました';
    } catch (e) {
      state.textContent = e && e.name === 'AbortError' ? 'CSV保存をキャンセルしました' : '書き出しできませんでした：' + e.message;
    }
  });
}

// ---- Backup and restore -------------------------------------------------------

export async function createBackup() {
  await withButtonDisabled($('backup-btn'), async () => {
    try {
      const answer = await api('/api/backup', { method: 'POST', body: {} });
      $('backup-result').textContent = '保存しました：' + answer.path;
      toast('バックアップを作成しました');
    } catch (e) {
      toast('バックアップ失敗：' + e.message);
    }
  });
}

function fillBackupSelect(items) {
  const select = $('backup-select');
  const first = select.options[0];
  select.replaceChildren(first);
  for (const item of items) select.append(new Option(item.name, item.name));
  select.value = '';
}

// Reads the list again; after a restore the restore's own status line stays.
export async function refreshBackupList({ keepStatus = false } = {}) {
  const state = $('restore-state');
  $('restore-btn').disabled = true;
  try {
    const answer = await api('/api/backups');
    const items = Array.isArray(answer.items) ? answer.items : [];
    fillBackupSelect(items);
    if (!keepStatus) state.textContent = '選択可能なバックアップ：' + items.length + '件';
  } catch (e) {
    state.textContent = '一覧取得失敗：' + e.message;
  }
}

function confirmRestore(name) {
  const question = '現在のデータを、選択したバックアップ「' + name + '」の内容に置き換えます。\n' +
    '復元の前に、現在のデータの安全バックアップを自動で保存します。続けますか？';
  if (!window.confirm(question)) return '';
  const typed = window.prompt('操作確認： 「復元する」と入力してください。', '');
  if (typed !== '復元する') {
    toast('復元をキャンセルしました');
    return '';
  }
  return typed;
}

async function runRestore(name, confirmation) {
  const state = $('restore-state');
  try {
    const result = await api('/api/restore', { method: 'POST', body: { name, confirmation } });
    state.textContent = '復元完了：営業リスト' + result.leads + '件、架電履歴' + result.calls +
      '件。復元前の安全バックアップ：' + result.safety_backup;
    // The server switched the phone link off and withdrew the consent: the
    // phone-link panel starts over from its consent step.
    hooks.afterRestore();
    await reloadReplacedData().catch((e) => toast(e.message));
    toast('バックアップを復元しました。スマホ連携はOFFです');
  } catch (e) {
    state.textContent = '復元できませんでした：' + e.message;
    toast('復元エラー');
  }
}

export async function restoreBackup() {
  const name = $('backup-select').value;
  if (!name) return;
  const confirmation = confirmRestore(name);
  if (!confirmation) return;
  const button = $('restore-btn');
  button.disabled = true;
  await runRestore(name, confirmation);
  await refreshBackupList({ keepStatus: true });
}

// ---- Migration from release 0.3 ------------------------------------------------

function migrationSummary(result) {
  const source = result.source_backup ? result.source_backup : '不明';
  return '移行完了：営業リスト' + formatCount(result.leads) + '件、架電履歴' + formatCount(result.calls) +
    '件、案件' + formatCount(result.deals) + '件、トーク' + formatCount(result.scripts) +
    '分類。元のv0.3は無変更です。使用バックアップ：' + source;
}

export async function migrateLegacy() {
  const question = 'v0.3で作成した最新のSQLiteバックアップから空のLiteへコピーします。' +
    'v0.3でバックアップを作成してから終了しましたか？旧データは変更しません。';
  if (!window.confirm(question)) return;
  const out = $('migrate-result');
  await withButtonDisabled($('migrate-btn'), async () => {
    try {
      const result = await api('/api/migrate-v03', { method: 'POST', body: {} });
      out.textContent = migrationSummary(result);
      await reloadReplacedData().catch((e) => toast(e.message));
    } catch (e) {
      out.textContent = '移行エラー: ' + e.message;
    }
  });
}

// ---- Binding ------------------------------------------------------------------

export function bindSettings({ afterRestore } = {}) {
  if (afterRestore) hooks.afterRestore = afterRestore;
  $('mondrel-clear-sample').addEventListener('click', () => clearMondrelData('sample'));
  $('mondrel-clear-all').addEventListener('click', () => clearMondrelData('all'));
  $('export-leads').addEventListener('click', () => exportData('leads'));
  $('export-calls').addEventListener('click', () => exportData('calls'));
  $('backup-btn').addEventListener('click', createBackup);
  $('backup-list-btn').addEventListener('click', () => refreshBackupList());
  $('backup-select').addEventListener('change', () => {
    $('restore-btn').disabled = $('backup-select').value === '';
  });
  $('restore-btn').addEventListener('click', restoreBackup);
  $('migrate-btn').addEventListener('click', migrateLegacy);
}
