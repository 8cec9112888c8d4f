// The one API client of the page. The per-launch token comes from /api/config
// and lives only in memory; every API request carries it as X-Preview-Token.
// Errors surface as thrown Error objects whose message the operator can read.

let token = '';

export function setToken(value) {
  token = value || '';
}

// The header that requests made outside api() (downloads, uploads, streams,
// keep-alive requests sent while the page unloads) must carry themselves.
export function tokenHeader() {
  return { 'X-Preview-Token': token };
}

// api(path, {method, body, headers, keepalive}) → the decoded JSON answer.
// A body that is not a string is sent as JSON.
export async function api(path, options = {}) {
  const init = { method: options.method || 'GET', cache: 'no-store', credentials: 'same-origin' };
  const headers = {};
  if (options.body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = typeof options.body === 'string' ? options.body : JSON.stringify(options.body);
  }
  headers['X-Preview-Token'] = token;
  Object.assign(headers, options.headers || {});
  init.headers = headers;
  if (options.keepalive) init.keepalive = true;

  const res = await fetch(path, init);
  let data;
  try {
    data = await res.json();
  } catch {
    throw new Error('応答を読み取れませんでした');
  }
  if (!res.ok) {
    const message = data && typeof data.error === 'string' && data.error ? data.error : '';
    throw new Error(message || '通信エラー (' + res.status + ')');
  }
  return data;
}
