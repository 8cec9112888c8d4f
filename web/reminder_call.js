// The address of the old stand-alone call page: it forwards to the callback tab
// of the main page, which records calls the same way the calling view does.
const lead = new URLSearchParams(window.location.search).get('lead') || '';
const message = document.getElementById('reminder-call-message');

if (/^[0-9]{1,18}$/.test(lead)) {
  message.textContent = '旧URLから新しい共通テレアポ画面へ移動します。移動しない場合は再架電予定一覧から開き直してください。';
  window.location.replace('/index.html?callback_lead=' + lead);
} else {
  message.textContent = '正しい企業IDが指定されていません。アラートから開き直してください。';
}
