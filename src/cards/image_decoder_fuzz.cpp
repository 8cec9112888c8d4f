// libFuzzer target for the picture header reader and the row decoder: any bytes
// are read without a fault; a header that opens gives a size the decoders accept,
// and small pictures are decoded to the end (errors allowed, faults not).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cards/image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Result<std::unique_ptr<ImageDecoder>> decoder = ImageDecoder::open(bytes);
  if (!decoder.ok()) return 0;
  const ImageHeader& h = decoder.value()->header();
  if (h.width == 0 || h.height == 0 || h.type != sniffImageType(bytes)) std::abort();
  if (uint64_t{h.width} * h.height > 1 << 20) return 0;  // keep each run short
  std::vector<uint8_t> row(size_t{h.width} * 4);
  for (uint32_t y = 0; y < h.height; ++y) {
    if (!decoder.value()->nextRow(row.data()).ok()) break;
  }
  return 0;
}
