#include "http/json.h"

#include <gtest/gtest.h>

TEST(EncodeJSON, EscapesMarkupCharactersAndEndsWithANewline) {
  JSON v;
  v["a"] = "<b>&</b>";
  EXPECT_EQ(encodeJSON(v), "{\"a\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"}\n");
}

TEST(EncodeJSON, RecordsKeepTheirOrderAndMapsSortByBytes) {
  JSON record;
  record["zeta"] = 1;
  record["alpha"] = 2;
  EXPECT_EQ(encodeJSON(record), "{\"zeta\":1,\"alpha\":2}\n");
  JSONMap map;
  map["b"] = 1;
  map["B"] = 2;
  map["a"] = 3;
  map["あ"] = 4;
  EXPECT_EQ(encodeJSON(JSON(map)), "{\"B\":2,\"a\":3,\"b\":1,\"あ\":4}\n");
}

TEST(EncodeJSON, KeepsJapaneseTextAndReplacesInvalidBytes) {
  JSON v = JSON::array({"日本語", std::string("a\xFF")});
  EXPECT_EQ(encodeJSON(v), "[\"日本語\",\"a\xEF\xBF\xBD\"]\n");
  EXPECT_EQ(encodeJSON(JSON::array()), "[]\n");
}
