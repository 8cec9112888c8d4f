#include "phonelink/pairing_attempts.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {
const PairingAttempts::Time t0 = std::chrono::system_clock::time_point() + 1000h;
}

TEST(PairingAttempts, FivePerAddressWithinTenMinutes) {
  PairingAttempts log;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(log.admit("192.168.1.2", t0 + i * 1s)) << i;
  EXPECT_FALSE(log.admit("192.168.1.2", t0 + 10s));  // the sixth
  EXPECT_TRUE(log.admit("192.168.1.3", t0 + 10s));   // another phone is not held back
  // A refused attempt is not recorded, so the oldest one frees a place at 10 minutes.
  EXPECT_FALSE(log.admit("192.168.1.2", t0 + 10min - 1s));
  EXPECT_TRUE(log.admit("192.168.1.2", t0 + 10min));
  EXPECT_FALSE(log.admit("192.168.1.2", t0 + 10min));
}

TEST(PairingAttempts, TwentyOverAllAddressesWithinTenMinutes) {
  PairingAttempts log;
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(log.admit("10.0.0." + std::to_string(i / 4), t0 + i * 1s)) << i;
  }
  EXPECT_FALSE(log.admit("10.0.0.99", t0 + 30s));   // the 21st, from a fresh address
  EXPECT_TRUE(log.admit("10.0.0.99", t0 + 10min));  // the first one left the window
  log.clear();
  EXPECT_TRUE(log.admit("10.0.0.0", t0 + 10min));
}
