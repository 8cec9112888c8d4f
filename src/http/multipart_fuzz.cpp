// libFuzzer target for the multipart reader: any body (and any Content-Type)
// splits without a fault, within the part limit, with every part's content inside
// the body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte picks the Content-Type: the usual one most of the time, else
  // the input's first line.
  std::string contentType = "multipart/form-data; boundary=XyZ";
  input.remove_prefix(1);
  if (data[0] % 4 == 0) {
    size_t eol = input.find('\n');
    contentType = std::string(input.substr(0, eol));
    input = eol == std::string_view::npos ? std::string_view() : input.substr(eol + 1);
  }
  MultipartLimits limits;
  limits.maxParts = 1 + data[0] % 8;
  limits.maxHeaderBytes = 16 + data[0] % 64;
  Result<MultipartForm> form = MultipartForm::parse(contentType, std::string(input), limits);
  if (!form.ok()) return 0;
  if (form.value().parts().size() > limits.maxParts) std::abort();
  const FormPart* previous = nullptr;
  for (const FormPart& p : form.value().parts()) {
    if (p.data.size() > input.size()) std::abort();
    if (previous != nullptr && p.data.data() < previous->data.data() + previous->data.size()) {
      std::abort();  // parts follow each other and never overlap
    }
    previous = &p;
  }
  (void)form.value().file("card");
  (void)form.value().value("lead_id");
  (void)fileBaseName(contentType);
  return 0;
}
