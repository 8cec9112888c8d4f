#include <windows.h>

#include "platform/termination.h"

namespace {

std::function<void()>* g_onRequest = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (g_onRequest == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      (*g_onRequest)();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Status watchTerminationRequests(std::function<void()> onRequest) {
  // The GUI program has no console; this only serves when it was given one.
  g_onRequest = new std::function<void()>(std::move(onRequest));
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  return OkStatus();
}

const char* howToStopSentence() {
  return "Windows GUI版では画面右上の ⏻ アプリを終了 "
         "ボタンから終了してください。";
}

void raiseOpenFileLimit() {}
