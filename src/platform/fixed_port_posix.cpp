#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/fixed_port.h"

Status claimFixedPort(std::intptr_t socket) {
  int on = 1;
  if (::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return Error(std::strerror(errno));
  }
  return OkStatus();
}
