// Which text encoding a CSV file uses, and its conversion to UTF-8. Call lists
// come either as UTF-8 or in the Japanese Windows code page (Shift_JIS, what
// spreadsheet programs save by default); the server reads UTF-8 only, so the
// page decides from the start of the file and converts the second kind before
// uploading it.

export const SAMPLE_BYTES = 64 * 1024;
export const SLICE_BYTES = 1024 * 1024;
const MAX_CONVERTED_BYTES = 1024 * 1024 * 1024;
const MAX_SPLIT_BYTES = 3; // a UTF-8 character has at most 3 bytes after its first

export async function readBytes(blob, start, end) {
  return new Uint8Array(await blob.slice(start, end).arrayBuffer());
}

function startsWithByteOrderMark(bytes) {
  return bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
}

// Strict UTF-8 of a sample, or null. When the sample was cut from a longer
// file its last character may be split, so up to three bytes may be dropped
// from its end before giving up.
export function decodeUTF8Sample(bytes, truncated) {
  const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
  const maxCut = truncated ? Math.min(MAX_SPLIT_BYTES, bytes.length) : 0;
  for (let cut = 0; cut <= maxCut; cut++) {
    try {
      return strict.decode(bytes.subarray(0, bytes.length - cut));
    } catch {
      // Not UTF-8 with this end; try a shorter one.
    }
  }
  return null;
}

// The text of a sample of `bytes` taken from the start of a file: UTF-8 when it
// decodes as such, else Shift_JIS; a leading byte-order mark is dropped.
export function decodeSample(bytes, truncated) {
  const utf8 = decodeUTF8Sample(bytes, truncated);
  if (utf8 !== null) return { text: utf8.replace(/^\uFEFF/, ''), encoding: 'UTF-8' };
  return { text: new TextDecoder('shift_jis').decode(bytes).replace(/^\uFEFF/, ''), encoding: 'Shift_JIS' };
}

// The decoded first `limit` bytes of a file.
export async function readSampleText(file, limit) {
  const bytes = await readBytes(file, 0, limit);
  return decodeSample(bytes, file.size > bytes.length);
}

// True when the file can be sent as it is: it starts with a UTF-8 byte-order
// mark or its first 64 KiB decode as UTF-8.
export async function isUTF8File(file) {
  const bytes = await readBytes(file, 0, SAMPLE_BYTES);
  return startsWithByteOrderMark(bytes) || decodeUTF8Sample(bytes, file.size > bytes.length) !== null;
}

// The file converted from Shift_JIS to UTF-8, read in 1 MiB slices through one
// streaming decoder (a character split between two slices is decoded whole).
// onProgress(done bytes, total bytes) is called after each slice.
export async function convertShiftJIS(file, onProgress = () => {}) {
  const decoder = new TextDecoder('shift_jis');
  const encoder = new TextEncoder();
  const parts = [];
  let size = 0;
  const add = (text) => {
    const chunk = encoder.encode(text);
    size += chunk.length;
    if (size > MAX_CONVERTED_BYTES) throw new Error('UTF-8変換後の上限1GBを超えました。CSVを分割してください');
    parts.push(chunk);
  };
  for (let offset = 0; offset < file.size; offset += SLICE_BYTES) {
    add(decoder.decode(await readBytes(file, offset, offset + SLICE_BYTES), { stream: true }));
    onProgress(Math.min(offset + SLICE_BYTES, file.size), file.size);
  }
  add(decoder.decode());
  return new Blob(parts, { type: 'text/csv; charset=utf-8' });
}
