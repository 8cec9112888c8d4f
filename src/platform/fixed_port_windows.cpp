#include <winsock2.h>

#include "platform/fixed_port.h"
#include "platform/wide_text_windows.h"

Status claimFixedPort(std::intptr_t socket) {
  BOOL on = TRUE;
  if (::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return Error(systemErrorText(static_cast<DWORD>(WSAGetLastError())));
  }
  return OkStatus();
}
