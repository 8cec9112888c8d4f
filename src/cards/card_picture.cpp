#include "cards/card_picture.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

#include "cards/image_decoder.h"

// libpng and libjpeg report errors by longjmp: each encoder keeps everything that
// must survive a jump in its own object and sets the jump point before any call.

namespace {

class PNGEncoder {
 public:
  ~PNGEncoder() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, &info_);
  }

  Result<std::string> encode(const RGBAImage& image) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (png_ == nullptr) return Error("png: out of memory");
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return Error("png: out of memory");
    if (setjmp(png_jmpbuf(png_))) return Error("png: " + message_);
    png_set_write_fn(png_, this, onWrite, nullptr);
    png_set_IHDR(png_, info_, image.size.width, image.size.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png_, info_);
    for (row_ = 0; row_ < image.size.height; ++row_) {
      png_write_row(png_, image.pixels.data() + size_t{row_} * image.size.width * 4);
    }
    png_write_end(png_, nullptr);
    return std::move(out_);
  }

 private:
  static void onError(png_structp png, png_const_charp message) {
    static_cast<PNGEncoder*>(png_get_error_ptr(png))->message_ = message;
    std::longjmp(png_jmpbuf(png), 1);
  }
  static void onWarning(png_structp, png_const_charp) {}
  static void onWrite(png_structp png, png_bytep data, size_t length) {
    static_cast<PNGEncoder*>(png_get_io_ptr(png))
        ->out_.append(reinterpret_cast<char*>(data), length);
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  uint32_t row_ = 0;
  std::string message_;
  std::string out_;
};

class JPEGEncoder {
 public:
  ~JPEGEncoder() {
    if (created_) jpeg_destroy_compress(&cinfo_);
    std::free(buffer_);
  }

  Result<std::string> encode(const RGBAImage& image, int quality) {
    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = onError;
    errors_.owner = this;
    rgb_.resize(size_t{image.size.width} * 3);
    if (setjmp(errors_.jump)) return Error("jpeg: " + message_);
    jpeg_create_compress(&cinfo_);
    created_ = true;
    jpeg_mem_dest(&cinfo_, &buffer_, &size_);
    cinfo_.image_width = image.size.width;
    cinfo_.image_height = image.size.height;
    cinfo_.input_components = 3;
    cinfo_.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo_);
    jpeg_set_quality(&cinfo_, quality, TRUE);
    jpeg_start_compress(&cinfo_, TRUE);
    while (cinfo_.next_scanline < cinfo_.image_height) {
      overWhite(image.pixels.data() + size_t{cinfo_.next_scanline} * image.size.width * 4,
                image.size.width);
      JSAMPROW row = rgb_.data();
      jpeg_write_scanlines(&cinfo_, &row, 1);
    }
    jpeg_finish_compress(&cinfo_);
    return std::string(reinterpret_cast<char*>(buffer_), size_);
  }

 private:
  void overWhite(const uint8_t* rgba, uint32_t width) {
    for (size_t x = 0; x < width; ++x) {
      unsigned alpha = rgba[x * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        rgb_[x * 3 + c] =
            static_cast<uint8_t>((rgba[x * 4 + c] * alpha + 255 * (255 - alpha)) / 255);
      }
    }
  }

  // libjpeg hands its callbacks only the error manager: it carries the way back.
  struct ErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
    JPEGEncoder* owner;
  };
  static void onError(j_common_ptr cinfo) {
    JPEGEncoder* self = reinterpret_cast<ErrorManager*>(cinfo->err)->owner;
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    self->message_ = text;
    std::longjmp(self->errors_.jump, 1);
  }

  jpeg_compress_struct cinfo_{};
  ErrorManager errors_{};
  bool created_ = false;
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 0;
  std::vector<uint8_t> rgb_;
  std::string message_;
};

}  // namespace

bool acceptableCardSize(PixelSize size) {
  constexpr uint32_t kMinWidth = 60;
  constexpr uint32_t kMinHeight = 30;
  constexpr uint64_t kMaxPixels = 30000000;
  return size.width >= kMinWidth && size.height >= kMinHeight &&
         uint64_t{size.width} * size.height <= kMaxPixels;
}

PixelSize fitLongestSide(PixelSize size, uint32_t longest) {
  uint64_t longer = std::max(size.width, size.height);
  if (longer == 0) return {};
  auto side = [&](uint32_t v) {
    return static_cast<uint32_t>(std::max<uint64_t>(1, uint64_t{v} * longest / longer));
  };
  return {side(size.width), side(size.height)};
}

Result<RGBAImage> decodeScaled(std::string_view bytes, PixelSize target) {
  Result<std::unique_ptr<ImageDecoder>> opened = ImageDecoder::open(bytes);
  if (!opened.ok()) return opened.error();
  ImageDecoder& decoder = *opened.value();
  const ImageHeader& source = decoder.header();
  if (target.width == 0 || target.height == 0) return Error("empty target size");
  RGBAImage out{target, std::vector<uint8_t>(size_t{target.width} * target.height * 4)};
  std::vector<uint8_t> row(size_t{source.width} * 4);
  uint64_t decoded = 0;  // rows read so far; `row` holds row decoded - 1
  for (uint64_t y = 0; y < target.height; ++y) {
    uint64_t wanted = y * source.height / target.height;
    while (decoded <= wanted) {
      if (Status st = decoder.nextRow(row.data()); !st.ok()) return st.error();
      ++decoded;
    }
    uint8_t* to = out.pixels.data() + y * target.width * 4;
    for (uint64_t x = 0; x < target.width; ++x) {
      std::copy_n(row.data() + (x * source.width / target.width) * 4, 4, to + x * 4);
    }
  }
  // The rest is decoded too, so that a cut or corrupt end is still found.
  for (; decoded < source.height; ++decoded) {
    if (Status st = decoder.nextRow(row.data()); !st.ok()) return st.error();
  }
  return out;
}

Result<std::string> encodePNG(const RGBAImage& image) {
  return PNGEncoder().encode(image);
}

Result<std::string> encodeJPEG(const RGBAImage& image, int quality) {
  return JPEGEncoder().encode(image, quality);
}
