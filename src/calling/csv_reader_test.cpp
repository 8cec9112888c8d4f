#include "calling/csv_reader.h"

#include <gtest/gtest.h>

namespace {

using Records = std::vector<std::vector<std::string>>;

// Reads `input` handed over in pieces of `piece` bytes (0: all at once).
Records readAll(std::string_view input, size_t piece = 0) {
  Records out;
  CSVReader reader([&](const CSVRecord& r) {
    std::vector<std::string> fields;
    for (size_t i = 0; i < r.size(); ++i) fields.emplace_back(r[i]);
    out.push_back(fields);
    return true;
  });
  if (piece == 0) piece = input.size() + 1;
  for (size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece));
  reader.finish();
  return out;
}

struct Case {
  const char* name;
  std::string input;
  Records want;
};

const Case kCases[] = {
    {"plain", "a,b,c\n1,2,3\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
    {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
    {"crlf", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
    {"cr before end of input dropped", "a,b\r", {{"a", "b"}}},
    {"lone cr is text", "a\rb,c\n", {{"a\rb", "c"}}},
    {"variable field count", "a\nb,c,d\n,\n", {{"a"}, {"b", "c", "d"}, {"", ""}}},
    {"empty lines skipped", "\n\na\r\n\r\nb\n\n", {{"a"}, {"b"}}},
    {"blank line with a space is a record", " \n", {{" "}}},
    {"trailing comma", "a,\n", {{"a", ""}}},
    {"empty input", "", {}},
    {"quoted with comma and line breaks", "\"a,b\",\"x\r\ny\"\n", {{"a,b", "x\ny"}}},
    {"doubled quote", "\"say \"\"hi\"\"\",z\n", {{"say \"hi\"", "z"}}},
    {"empty quoted field is a record", "\"\"\n", {{""}}},
    {"quote inside unquoted field", "ab\"c,d\"\n", {{"ab\"c", "d\""}}},
    {"stray quote inside quoted field", "\"ab\"c,d\",e\n", {{"ab\"c,d", "e"}}},
    {"quoted field open at end of input", "x,\"ab\ncd", {{"x", "ab\ncd"}}},
    {"empty line inside quotes is text", "\"a\n\nb\"\n", {{"a\n\nb"}}},
    {"quote then end of input", "\"ab\"", {{"ab"}}},
    {"spaces kept", " a , \"b\" \n", {{" a ", " \"b\" "}}},
    {"bom is data", "\xEF\xBB\xBFname\n", {{"\xEF\xBB\xBFname"}}},
    {"nul and invalid utf-8 pass through",
     std::string("a\0\xFF,b\n", 6),
     {{std::string("a\0\xFF", 3), "b"}}},
};

TEST(CSVReader, ReadsTheDialect) {
  for (const Case& c : kCases) {
    EXPECT_EQ(readAll(c.input), c.want) << c.name;
    // Where the input is split never changes the records.
    EXPECT_EQ(readAll(c.input, 1), c.want) << c.name << " (byte by byte)";
    EXPECT_EQ(readAll(c.input, 2), c.want) << c.name << " (two bytes)";
  }
}

TEST(CSVReader, SinkStopsTheReader) {
  int seen = 0;
  CSVReader reader([&](const CSVRecord&) { return ++seen < 2; });
  EXPECT_FALSE(reader.feed("a\nb\nc\nd\n"));
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(reader.feed("e\n"));
  EXPECT_FALSE(reader.finish());
  EXPECT_EQ(seen, 2);
}

}  // namespace
