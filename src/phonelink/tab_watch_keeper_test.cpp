#include "phonelink/tab_watch_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Waits up to 5 s for `done`.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

}  // namespace

TEST(TabWatchKeeper, AClosedConnectionReleasesItsClaimOnceWithoutWaitingForAComment) {
  TabWatchKeeper keeper;
  ASSERT_TRUE(keeper.ready().ok());
  auto stream = std::make_shared<ResponseStream>();
  std::atomic<int> released{0};
  std::thread::id releasedOn;
  keeper.hold(stream, [&] {
    releasedOn = std::this_thread::get_id();
    ++released;
  });
  EXPECT_EQ(stream->take().data, ": connected\n\n");
  EXPECT_EQ(keeper.held(), 1u);
  EXPECT_EQ(released, 0);

  stream->connectionEnded();  // what the server does when the peer goes away
  EXPECT_TRUE(eventually([&] { return released == 1; }));
  EXPECT_NE(releasedOn, std::this_thread::get_id());
  EXPECT_EQ(keeper.held(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released, 1);
}

TEST(TabWatchKeeper, AStreamAlreadyGoneIsReleasedAtOnce) {
  TabWatchKeeper keeper;
  ASSERT_TRUE(keeper.ready().ok());
  auto stream = std::make_shared<ResponseStream>();
  stream->connectionEnded();
  int released = 0;
  keeper.hold(stream, [&] { ++released; });
  EXPECT_EQ(released, 1);
  EXPECT_EQ(keeper.held(), 0u);
}
