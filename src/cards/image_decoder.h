// Uploaded card pictures as pixels: which of the two accepted formats a file is
// (by its first bytes, as WHATWG MIME sniffing tells PNG and JPEG apart from
// everything else), its size from the header alone, and its rows decoded one at a
// time to 8-bit RGBA by libpng or libjpeg-turbo. Every input is untrusted: a
// broken file is an error carrying the decoder's message, never a fault, and
// opening a decoder reads the header only, so a picture announcing a huge size
// can be refused before any pixel memory is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "util/result.h"

enum class ImageType { kOther, kPNG, kJPEG };

// The type by the file's signature; kOther for everything that is not PNG or JPEG.
ImageType sniffImageType(std::string_view bytes);

// "image/png", "image/jpeg", or "" for kOther.
const char* imageMimeType(ImageType type);

struct ImageHeader {
  ImageType type = ImageType::kOther;
  uint32_t width = 0;
  uint32_t height = 0;
};

class ImageDecoder {
 public:
  // Reads the header of a PNG or JPEG; nothing is decoded yet. `bytes` must outlive
  // the decoder. Errors: the decoder's message, or "unsupported image format".
  static Result<std::unique_ptr<ImageDecoder>> open(std::string_view bytes);
  virtual ~ImageDecoder() = default;

  const ImageHeader& header() const { return header_; }

  // Decodes the next row, top to bottom, into `rgba` (width × 4 bytes: red, green,
  // blue, alpha; 16-bit channels keep their top 8 bits). Truncated or corrupt data
  // is an error with the decoder's message; after an error no further row comes.
  virtual Status nextRow(uint8_t* rgba) = 0;

 protected:
  ImageHeader header_;
};

// The header alone: open() without keeping the decoder.
Result<ImageHeader> readImageHeader(std::string_view bytes);
