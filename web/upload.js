// Uploads a large body with progress reports. fetch() tells nothing about how
// much of a request body has been sent, so this one request goes through
// XMLHttpRequest; its answer is read like the API client reads every answer.
import { tokenHeader } from './api.js';

// POSTs `body` to `path`; onProgress({sent, total}) while the body goes out and
// onProgress({sent: total, total, sentAll: true}) once all of it is sent.
// Resolves with the decoded JSON answer; rejects with a readable message.
export function uploadWithProgress(path, body, headers, onProgress = () => {}) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    for (const [name, value] of Object.entries({ ...headers, ...tokenHeader() })) {
      xhr.setRequestHeader(name, value);
    }
    xhr.upload.addEventListener('progress', (e) => {
      onProgress({ sent: e.loaded, total: e.lengthComputable ? e.total : body.size });
    });
    xhr.upload.addEventListener('load', () => {
      onProgress({ sent: body.size, total: body.size, sentAll: true });
    });
    xhr.addEventListener('load', () => {
      let data;
      try {
        data = JSON.parse(xhr.responseText);
      } catch {
        reject(new Error('応答を読み取れませんでした'));
        return;
      }
      if (xhr.status < 200 || xhr.status > 299) {
        const message = data && typeof data.error === 'string' && data.error ? data.error : '';
        reject(new Error(message || '通信エラー (' + xhr.status + ')'));
        return;
      }
      resolve(data);
    });
    xhr.addEventListener('error', () => reject(new Error('通信が途中で切れました')));
    xhr.addEventListener('abort', () => reject(new Error('送信が中断されました')));
    xhr.send(body);
  });
}
