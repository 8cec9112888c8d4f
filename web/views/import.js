// The CSV import screen of the settings view. Nothing reaches the database
// until two explicit steps: ① checks the file and the column mapping and shows
// what will be stored; ② imports exactly that file with exactly that mapping.
// Choosing a file and changing the mapping only read the file in the browser.
// Files in the Japanese Windows code page are converted to UTF-8 before upload.
import { el, formatCount } from '../format.js';
import { countRecords, readHeader, sampleRows } from '../csv_preview.js';
import {
  IMPORT_TARGETS, automaticMapping, mappingProblem, mappingText, unassignedHeaders,
} from '../import_targets.js';
import { bindImportReviews, loadListSummary, loadReviews } from '../panels/import_reviews.js';
import { convertShiftJIS, isUTF8File } from '../shift_jis.js';
import { refreshStats } from '../stats.js';
import { toast } from '../toast.js';
import { uploadWithProgress } from '../upload.js';
import { startQueue } from './calling.js';
import { loadSearchOptions } from './search.js';

const MAX_FILE_BYTES = 512 * 1024 * 1024;
const LARGE_IMPORT = 10000;
const UNTESTED_IMPORT = 100000;
const SAMPLE_ROWS = 5;
const SAMPLE_CELL_CHARS = 180;
const PRACTICE_URL = '/samples/practice_list.csv';
const PRACTICE_FILE_NAME = 'practice_list.csv';
// The columns the confirmation box lists and shows samples of.
const CONFIRM_COLUMNS = [
  ['name', '法人名'], ['trade', '屋号'], ['phone', '電話番号'], ['address', '住所'],
  ['contact', '担当者名'], ['email', 'メール'], ['fax', 'FAX'],
];

const $ = (id) => document.getElementById(id);

const imp = {
  file: null,
  analysing: null, // promise of the header analysis of `file`
  analysis: null, // {file, headers, encoding, count}
  mapping: null, // target key → column index (−1: not used)
  approval: null, // {file, analysis, mappingText}: what step ① showed
  running: false,
  seq: 0,
};

const megabytes = (bytes) => (bytes / 1024 / 1024).toFixed(1);

function setLine(id, text, kind = '') {
  const line = $(id);
  line.textContent = text;
  line.classList.toggle('error', kind === 'error');
  line.classList.toggle('warning', kind === 'warning');
}

function clearApproval() {
  imp.approval = null;
  $('import-confirm-box').hidden = true;
  $('import-confirm-body').replaceChildren();
  setLine('import-check-state', '');
}

// ---- Step 0: the file and its header --------------------------------------------

async function analyse(file) {
  const [count, header] = await Promise.all([countRecords(file), readHeader(file)]);
  return { file, headers: header.headers, encoding: header.encoding, count };
}

function recognisedText(analysis, mapping) {
  const parts = IMPORT_TARGETS.filter((t) => mapping[t.key] >= 0)
    .sort((a, b) => mapping[a.key] - mapping[b.key])
    .map((t) => analysis.headers[mapping[t.key]] + ' → ' + t.label);
  return parts.length ? parts.join(' ／ ') : 'なし';
}

function renderPreview(analysis, mapping) {
  const { file, count, encoding } = analysis;
  const lines = [
    el('p', { class: 'preview-count', text: '取込前確認：約' + formatCount(count) + '件（先頭行を除く）／ ' + megabytes(file.size) + 'MB' }),
    el('p', { text: '文字コード：' + (encoding === 'UTF-8' ? 'UTF-8' : 'Shift_JIS（取込時にUTF-8へ変換します）') }),
    el('p', { text: '自動判別した列：' + recognisedText(analysis, mapping) }),
  ];
  const unknown = unassignedHeaders(analysis.headers, mapping);
  if (unknown.length) {
    lines.push(el('p', { text: '自動判別できなかった列（下の手動割り当てで指定可能）：' + unknown.join('、') }));
  }
  if (mapping.name < 0 && mapping.trade < 0) {
    lines.push(el('p', { class: 'warning', text: '法人名・会社名・屋号の列を自動判別できませんでした。下の「列の割り当て」で法人名または屋号の列を指定してください。' }));
  }
  if (count > UNTESTED_IMPORT) {
    lines.push(el('p', { class: 'warning', text: '10万件超：未検証のため処理時間・メモリ消費・安定性の保証はありません。' }));
  }
  $('import-preview').replaceChildren(...lines);
}

function columnOptions(headers) {
  return [
    el('option', { value: '-1', text: '使用しない' }),
    ...headers.map((h, i) => el('option', { value: String(i), text: (i + 1) + '列目：' + (h || '（見出しなし）') })),
  ];
}

function renderMappingGrid(headers, mapping) {
  const cells = IMPORT_TARGETS.map((target) => {
    const select = el('select', { id: 'map-' + target.key, dataset: { target: target.key } }, columnOptions(headers));
    select.value = String(mapping[target.key]);
    select.addEventListener('change', () => {
      imp.mapping[target.key] = Number(select.value);
      clearApproval();
      renderMappingState();
    });
    return el('label', { class: 'mapping-cell' }, el('span', { text: target.label }), select);
  });
  $('import-mapping-grid').replaceChildren(...cells);
  $('import-mapping').hidden = false;
}

function renderMappingState() {
  const problem = mappingProblem(imp.mapping);
  if (problem) {
    setLine('import-mapping-state', '確認：' + problem, 'error');
    return;
  }
  const unstored = unassignedHeaders(imp.analysis.headers, imp.mapping);
  setLine('import-mapping-state', unstored.length ? '保存されない列：' + unstored.join('、') : 'すべてのCSV列が割り当てられています');
}

async function chooseFile() {
  clearApproval();
  const file = $('csv-file').files[0] || null;
  const seq = ++imp.seq;
  Object.assign(imp, { file, analysis: null, mapping: null, analysing: file ? analyse(file) : null });
  $('import-mapping').hidden = true;
  $('import-progress-wrap').hidden = true;
  setLine('import-result', '');
  if (!file) {
    $('import-preview').replaceChildren();
    return;
  }
  $('import-preview').replaceChildren(el('p', { class: 'muted', text: 'CSVの列名と件数を確認しています…' }));
  try {
    const analysis = await imp.analysing;
    if (seq !== imp.seq) return;
    imp.analysis = analysis;
    imp.mapping = automaticMapping(analysis.headers);
    renderPreview(analysis, imp.mapping);
    renderMappingGrid(analysis.headers, imp.mapping);
    renderMappingState();
  } catch (e) {
    if (seq !== imp.seq) return;
    $('import-preview').replaceChildren(el('p', { class: 'error', text: '事前確認ができません：' + e.message }));
  }
}

// ---- Step ①: check what will be stored --------------------------------------------

function cut(text) {
  const chars = [...String(text ?? '')];
  return chars.length > SAMPLE_CELL_CHARS ? chars.slice(0, SAMPLE_CELL_CHARS).join('') + '…' : chars.join('');
}

function renderConfirmBox(file, count, headers, mapping, rows) {
  const shown = CONFIRM_COLUMNS.filter(([key]) => mapping[key] >= 0);
  const unstored = unassignedHeaders(headers, mapping);
  const table = el('table', { class: 'data-table compact sample-table' },
    el('thead', {}, el('tr', {}, shown.map(([, label]) => el('th', { text: label })))),
    el('tbody', {}, rows.map((row) => el('tr', {}, shown.map(([key]) => el('td', { text: cut(row[mapping[key]]) }))))));
  $('import-confirm-body').replaceChildren(
    el('dl', { class: 'confirm-list' },
      el('dt', { text: 'ファイル' }), el('dd', { text: file.name }),
      el('dt', { text: '件数' }), el('dd', { text: '約' + formatCount(count) + '件（先頭行を除く）' }),
      el('dt', { text: '取り込む主な列' }),
      el('dd', { text: shown.map(([key, label]) => label + '：' + headers[mapping[key]]).join(' ／ ') }),
      el('dt', { text: '保存されない列' }), el('dd', { text: unstored.length ? unstored.join('、') : 'なし' })),
    el('p', { class: 'confirm-note', text: '既存の企業データは上書きしません。架電禁止などの既存データとの違いは「取込時の差異（要確認）」に登録されるので、後から確認できます。' }),
    el('p', { class: 'note', text: '先頭' + rows.length + '行のサンプル：' }),
    el('div', { class: 'table-scroll' }, table));
  $('import-confirm-box').hidden = false;
}

async function checkContents() {
  if (imp.running) return;
  clearApproval();
  const file = imp.file;
  try {
    if (!file || !/\.csv$/i.test(file.name)) throw new Error('CSVファイルを選択してください');
    if (file.size > MAX_FILE_BYTES) throw new Error('CSVは512MB以下に分割してください');
    setLine('import-check-state', '内容を確認しています…');
    const analysis = await imp.analysing;
    if (file !== imp.file) return;
    const mapping = { ...(imp.mapping || automaticMapping(analysis.headers)) };
    const problem = mappingProblem(mapping, { nameMissing: '法人名または屋号を割り当ててください' });
    if (problem) throw new Error(problem);
    const [count, rows] = await Promise.all([countRecords(file), sampleRows(file, SAMPLE_ROWS)]);
    if (!rows.length) throw new Error('取り込めるデータ行がありません');
    if (file !== imp.file) return;
    imp.approval = { file, analysis, mappingText: mappingText(mapping) };
    renderConfirmBox(file, count, analysis.headers, mapping, rows);
    setLine('import-check-state', '内容を確認しました。よろしければ「② 確認した内容で取り込む」を押してください。');
  } catch (e) {
    setLine('import-check-state', '取り込み前の確認に失敗：' + e.message, 'error');
  }
}

// ---- Step ②: upload ---------------------------------------------------------------------

function setRunning(on) {
  imp.running = on;
  for (const id of ['import-run-btn', 'import-check-btn', 'import-practice-btn', 'csv-file', 'import-mapping']) {
    $(id).disabled = on;
  }
  $('import-block').setAttribute('aria-busy', String(on));
}

function showProgress(percent, text) {
  $('import-progress-wrap').hidden = false;
  $('import-progress').value = percent;
  $('import-progress-text').textContent = text;
}

function uploadProgressText({ sent, total, sentAll }) {
  if (sentAll) return '送信が完了しました。取り込み処理中です。完了の表示が出るまでこの画面を閉じないでください…';
  const percent = total > 0 ? Math.floor((sent * 100) / total) : 0;
  return '送信中：' + megabytes(sent) + ' / ' + megabytes(total) + 'MB（' + percent + '%）。取り込み処理中です…';
}

// The body to send: the file itself when it is UTF-8, else its conversion.
async function uploadBody(file) {
  if (await isUTF8File(file)) return file;
  showProgress(0, '文字コードをUTF-8に変換しています…');
  return convertShiftJIS(file, (done, total) => {
    showProgress(0, '文字コードをUTF-8に変換しています…（' + megabytes(done) + ' / ' + megabytes(total) + 'MB）');
  });
}

async function send(file, fileName, mapping) {
  showProgress(0, '取込の準備をしています…');
  const body = await uploadBody(file);
  showProgress(15, uploadProgressText({ sent: 0, total: body.size }));
  const summary = await uploadWithProgress('/api/import', body, {
    'Content-Type': 'text/csv; charset=utf-8',
    'X-File-Name': encodeURIComponent(fileName),
    'X-CSV-Mapping': encodeURIComponent(mapping),
  }, (progress) => showProgress(15, uploadProgressText(progress)));
  showProgress(100, '取込が完了しました');
  return summary;
}

function summaryText(s) {
  const n = (v) => formatCount(Number(v) || 0);
  const ignored = Array.isArray(s.ignored_headers) && s.ignored_headers.length ? s.ignored_headers.join('、') : 'なし';
  return '取込結果：全' + n(s.rows) + '行／新規登録' + n(s.inserted) + '件／重複' + n(s.duplicate) + '件'
    + '（空欄を補完した企業' + n(s.enriched) + '社・補完項目' + n(s.filled_fields) + '件）'
    + '／既存値との差異' + n(s.conflicts) + '件（うち架電禁止の相違' + n(s.blocked_conflicts) + '件）'
    + '／無効行' + n(s.invalid) + '件'
    + '／法人番号一致候補' + n(s.corporate_candidates) + '件・法人番号の形式不正' + n(s.invalid_corporate_numbers) + '件'
    + '／保存しなかった列：' + ignored;
}

// Everything an import changes on the page is loaded again.
async function reloadAfterImport() {
  const results = await Promise.allSettled([
    loadReviews(0), refreshStats(), loadSearchOptions(), startQueue(), loadListSummary(),
  ]);
  const failed = results.find((r) => r.status === 'rejected');
  if (failed) throw failed.reason;
}

// Runs one import with the screen's progress and result lines (the caller
// holds the running state).
async function importWithProgress(file, fileName, mapping) {
  setLine('import-result', '');
  try {
    const summary = await send(file, fileName, mapping);
    setLine('import-result', summaryText(summary));
    await reloadAfterImport().catch((e) => toast(e.message));
    toast('CSVの取込が完了しました');
  } catch (e) {
    $('import-progress-wrap').hidden = true;
    setLine('import-result', 'エラー：' + e.message, 'error');
    toast('取込できませんでした：' + e.message);
  } finally {
    clearApproval();
  }
}

function largeImportAccepted(count) {
  if (count > UNTESTED_IMPORT) {
    return window.confirm('約' + formatCount(count) + '件あります。10万件を超える取込は未検証のため、処理時間・メモリ消費・安定性の保証はありません。それでも取り込みますか？');
  }
  if (count > LARGE_IMPORT) {
    return window.confirm('約' + formatCount(count) + '件あります。取込には時間がかかることがあります。完了の表示が出るまで、この画面を閉じずにお待ちください。取り込みを始めますか？');
  }
  return true;
}

// Step ②. The running state is taken before the first wait, so a second
// press cannot start a second import.
async function runImport() {
  if (imp.running) return;
  const approval = imp.approval;
  if (!approval || !imp.file || approval.file !== imp.file) {
    toast('先に「① 内容を確認」を押してください');
    return;
  }
  if (mappingText(imp.mapping) !== approval.mappingText) {
    clearApproval();
    toast('列の割り当てが変わりました。もう一度内容を確認してください');
    return;
  }
  const unstored = unassignedHeaders(approval.analysis.headers, imp.mapping);
  if (unstored.length && !window.confirm('次の列は保存されません：' + unstored.join('、') + '\nこのまま取り込みますか？')) return;
  setRunning(true);
  try {
    if (!largeImportAccepted(await countRecords(approval.file))) return;
    await importWithProgress(approval.file, approval.file.name, approval.mappingText);
  } catch (e) {
    toast('取込できませんでした：' + e.message);
  } finally {
    setRunning(false);
  }
}

// The practice list that ships with the program, imported in one click with
// the mapping its header selects.
async function importPractice() {
  if (imp.running) return;
  setRunning(true);
  try {
    const res = await fetch(PRACTICE_URL, { cache: 'no-store' });
    if (!res.ok) throw new Error('練習用リストを読み込めませんでした');
    const file = await res.blob();
    const mapping = automaticMapping((await readHeader(file)).headers);
    await importWithProgress(file, PRACTICE_FILE_NAME, mappingText(mapping));
  } catch (e) {
    toast('取込できませんでした：' + e.message);
  } finally {
    setRunning(false);
  }
}

export function bindImport() {
  $('csv-file').addEventListener('change', chooseFile);
  $('import-check-btn').addEventListener('click', checkContents);
  $('import-run-btn').addEventListener('click', runImport);
  $('import-confirm-close').addEventListener('click', clearApproval);
  $('import-practice-btn').addEventListener('click', importPractice);
  bindImportReviews();
  // Closing the page mid-import would drop the upload (the import then rolls back).
  window.addEventListener('beforeunload', (e) => {
    if (!imp.running) return;
    e.preventDefault();
    e.returnValue = '';
  });
}
