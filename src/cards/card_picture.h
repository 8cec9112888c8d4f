// Scaled copies of card pictures: decode (image_decoder.h), sample down by nearest
// neighbour, and encode again as PNG (the copy handed to text recognition) or JPEG
// (the copy stored with a lead). Decoding runs row by row and keeps only the rows
// the target needs, so memory follows the target size, not the upload's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The largest upload either card route takes: 8 MiB.
inline constexpr size_t kMaxCardPictureBytes = 8 * 1024 * 1024;

// Whether a picture of this size may be decoded at all: at least 60 × 30 pixels
// and at most 30,000,000, so that a header announcing a huge picture is refused
// before any pixel memory is taken.
bool acceptableCardSize(PixelSize size);

// The size whose longer side is `longest` and whose other side keeps the
// proportion (integer division, at least 1).
PixelSize fitLongestSide(PixelSize size, uint32_t longest);

struct RGBAImage {
  PixelSize size;
  std::vector<uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel
};

// Decodes the whole picture and samples it to `target`: target pixel (x, y) is the
// source pixel (x × width / target width, y × height / target height). Errors are
// the decoder's.
Result<RGBAImage> decodeScaled(std::string_view bytes, PixelSize target);

// PNG, 8-bit RGBA, libpng's default settings.
Result<std::string> encodePNG(const RGBAImage& image);

// Baseline JPEG of the given quality; transparent parts come out over white.
Result<std::string> encodeJPEG(const RGBAImage& image, int quality);
