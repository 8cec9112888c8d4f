#include "http/router.h"

#include <gtest/gtest.h>

TEST(Router, LongestMatchWinsAndEverythingElseGoesToTheRoot) {
  Router r;
  for (const char* p :
       {"/", "/api/lead/", "/api/leads", "/api/import", "/api/import-reviews/ack"}) {
    Route route;
    route.pattern = p;
    r.add(route);
  }
  struct Case {
    const char* path;
    const char* pattern;
  };
  const Case cases[] = {
      {"/api/lead/12", "/api/lead/"},
      {"/api/lead/", "/api/lead/"},
      {"/api/leads", "/api/leads"},
      {"/api/leads/x", "/"},
      {"/api/importx", "/"},
      {"/api/import-reviews/ack", "/api/import-reviews/ack"},
      {"/app.js", "/"},
      {"/api/nothing", "/"},
  };
  for (const Case& c : cases) {
    const Route* m = r.match(c.path);
    ASSERT_NE(m, nullptr) << c.path;
    EXPECT_EQ(m->pattern, c.pattern) << c.path;
  }
  EXPECT_TRUE(r.isBareSubtreeRoot("/api/lead"));
  EXPECT_FALSE(r.isBareSubtreeRoot("/api/leads"));
}

TEST(CleanPath, ResolvesDotsAndRepeatedSlashes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"/", "/"},      {"/a//b", "/a/b"},  {"/a/./b", "/a/b"}, {"/a/../b", "/b"},
      {"/../x", "/x"}, {"/a/b/", "/a/b/"}, {"/a/..", "/"},     {"/api/lead/7", "/api/lead/7"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}
