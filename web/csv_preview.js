// What the import screen learns from a CSV file before anything is sent: the
// header row, the approximate number of records and a few sample rows. Only
// the start of the file is decoded; the count scans the raw bytes, which works
// for UTF-8 and Shift_JIS alike because neither uses the bytes of '"' or a
// line feed inside a multi-byte character.
import { SAMPLE_BYTES, SLICE_BYTES, readBytes, readSampleText } from './shift_jis.js';

const ROWS_SAMPLE_BYTES = 256 * 1024;
const QUOTE = 0x22;
const LINE_FEED = 0x0a;

// Records of CSV text in the dialect the server reads: records end at line
// feeds (a carriage return before one is dropped) and empty lines are skipped;
// a field that starts with a double quote runs to its closing quote, with a
// doubled quote standing for one and commas and line breaks taken as text.
// Each field is trimmed. At most `limit` records. With `complete` false the
// text was cut from a longer file, so a last record without its line feed is
// dropped.
export function parseRecords(text, { limit = Infinity, complete = true } = {}) {
  const records = [];
  let record = [];
  let field = '';
  let quoted = false;
  let started = false; // the current record has a character
  const endField = () => {
    record.push(field.trim());
    field = '';
  };
  const endRecord = () => {
    if (started) {
      endField();
      records.push(record);
    }
    record = [];
    field = '';
    started = false;
  };
  for (let i = 0; i < text.length && records.length < limit; i++) {
    const c = text[i];
    const next = text[i + 1];
    if (quoted) {
      if (c !== '"') field += c;
      else if (next === '"') {
        field += '"';
        i++;
      } else if (next === undefined || next === ',' || next === '\n' || (next === '\r' && text[i + 2] === '\n')) {
        quoted = false;
      } else field += c;
      continue;
    }
    if (c === '\n' || (c === '\r' && next === '\n')) {
      if (c === '\r') i++;
      endRecord();
      continue;
    }
    started = true;
    if (c === '"' && field === '') quoted = true;
    else if (c === ',') endField();
    else field += c;
  }
  if (complete && started && records.length < limit) endRecord();
  return records;
}

// The number of data records: line feeds outside quotes, plus one when the
// file does not end with a line feed, less the header; never below 0.
export async function countRecords(file) {
  let quoted = false;
  let lines = 0;
  let last = -1;
  for (let offset = 0; offset < file.size; offset += SLICE_BYTES) {
    const bytes = await readBytes(file, offset, offset + SLICE_BYTES);
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      if (b === QUOTE) quoted = !quoted;
      else if (b === LINE_FEED && !quoted) lines++;
    }
    if (bytes.length) last = bytes[bytes.length - 1];
  }
  if (last !== LINE_FEED) lines++;
  return Math.max(lines - 1, 0);
}

// The header row (fields trimmed) and the encoding the start of the file is in.
export async function readHeader(file) {
  const sample = await readSampleText(file, SAMPLE_BYTES);
  const [header = []] = parseRecords(sample.text, { limit: 1, complete: true });
  return { headers: header, encoding: sample.encoding };
}

// Up to `count` data rows from the first 256 KiB of the file.
export async function sampleRows(file, count) {
  const sample = await readSampleText(file, ROWS_SAMPLE_BYTES);
  const complete = file.size <= ROWS_SAMPLE_BYTES;
  return parseRecords(sample.text, { limit: count + 1, complete }).slice(1);
}
