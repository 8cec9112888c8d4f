// libFuzzer target for candidate extraction: any text (valid UTF-8 or not) gives
// candidates without a fault, only under the known keys, each value non-empty and
// found in the normalised text without its carriage returns (the address may join
// a postal code and a line).
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "cards/card_text_candidates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<std::string> kKeys = {"name",
                                              "phone",
                                              "fax",
                                              "email",
                                              "website",
                                              "address",
                                              "contact",
                                              "representative_name",
                                              "corporate_number"};
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string normalized = normalizeCardOCRASCII(text);
  std::erase(normalized, '\r');
  for (const auto& [key, value] : cardTextCandidates(text)) {
    if (kKeys.count(key) == 0 || value.empty()) std::abort();
    if (key != "address" && normalized.find(value) == std::string::npos) std::abort();
  }
  LabeledPhones phones = cardLabeledPhones(text);
  if ((!phones.phone.empty() || !phones.fax.empty()) && !phones.hasLabel) std::abort();
  return 0;
}
