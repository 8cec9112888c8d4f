// libFuzzer target for the CSV reader: any input parses without a fault, and the
// records never depend on how the input is split into pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "calling/csv_reader.h"

namespace {

std::vector<std::vector<std::string>> readInPieces(std::string_view input, size_t piece) {
  std::vector<std::vector<std::string>> out;
  CSVReader reader([&](const CSVRecord& r) {
    std::vector<std::string> fields;
    for (size_t i = 0; i < r.size(); ++i) fields.emplace_back(r[i]);
    out.push_back(std::move(fields));
    return true;
  });
  for (size_t at = 0; at < input.size(); at += piece) reader.feed(input.substr(at, piece));
  reader.finish();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size; the rest is the CSV text.
  size_t piece = static_cast<size_t>(data[0] % 7) + 1;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto whole = readInPieces(input, input.size() + 1);
  auto pieces = readInPieces(input, piece);
  if (whole != pieces) std::abort();
  for (const auto& record : whole) {
    if (record.empty()) std::abort();  // a record always has at least one field
  }
  return 0;
}
