#include "cards/image_decoder.h"

#include <png.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <cstdio>
// After jpeglib.h: the message codes.
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

// libpng and libjpeg report errors by longjmp. Every function below that calls
// them sets its own jump point first and keeps all state that must survive a jump
// in the decoder object, never in locals with destructors.

namespace {

constexpr unsigned char kPNGSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr unsigned char kJPEGSignature[] = {0xff, 0xd8, 0xff};

// Bounds on what one hostile JPEG may cost while decoding: the memory of libjpeg's
// own buffers (progressive files keep every coefficient) and the number of scans.
constexpr long kJPEGMemoryLimit = 512L * 1024 * 1024;
constexpr int kJPEGScanLimit = 1000;

template <size_t N>
bool startsWith(std::string_view bytes, const unsigned char (&signature)[N]) {
  return bytes.size() >= N && std::memcmp(bytes.data(), signature, N) == 0;
}

class PNGDecoder : public ImageDecoder {
 public:
  explicit PNGDecoder(std::string_view bytes) : bytes_(bytes) {}
  ~PNGDecoder() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
  }

  Status readHeader() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (png_ == nullptr) return Error("png: out of memory");
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) return Error("png: out of memory");
    if (setjmp(png_jmpbuf(png_))) return Error("png: " + message_);
    png_set_read_fn(png_, this, onRead);
    png_read_info(png_, info_);
    header_ = {ImageType::kPNG, png_get_image_width(png_, info_),
               png_get_image_height(png_, info_)};
    return OkStatus();
  }

  Status nextRow(uint8_t* rgba) override {
    if (failed_) return Error("png: " + message_);
    if (setjmp(png_jmpbuf(png_))) {
      failed_ = true;
      return Error("png: " + message_);
    }
    if (!started_) start();
    if (row_ >= header_.height) png_error(png_, "no more rows");
    size_t rowBytes = size_t{header_.width} * 4;
    if (whole_.empty()) {
      png_read_row(png_, rgba, nullptr);
    } else {
      std::memcpy(rgba, whole_.data() + row_ * rowBytes, rowBytes);
    }
    ++row_;
    return OkStatus();
  }

 private:
  // Called under nextRow's jump point.
  void start() {
    started_ = true;
    png_set_expand(png_);  // palette and small grey depths to 8 bits, tRNS to alpha
    png_set_strip_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_add_alpha(png_, 0xff, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    size_t rowBytes = size_t{header_.width} * 4;
    if (png_get_rowbytes(png_, info_) != rowBytes) png_error(png_, "unexpected row layout");
    if (passes > 1) {
      // Interlaced rows are complete only after the last pass: decode the whole picture.
      whole_.resize(rowBytes * header_.height);
      rowPointers_.resize(header_.height);
      for (uint32_t y = 0; y < header_.height; ++y) rowPointers_[y] = whole_.data() + y * rowBytes;
      png_read_image(png_, rowPointers_.data());
    }
  }

  static void onError(png_structp png, png_const_charp message) {
    auto* self = static_cast<PNGDecoder*>(png_get_error_ptr(png));
    self->message_ = message;
    std::longjmp(png_jmpbuf(png), 1);
  }
  static void onWarning(png_structp, png_const_charp) {}
  static void onRead(png_structp png, png_bytep out, size_t length) {
    auto* self = static_cast<PNGDecoder*>(png_get_io_ptr(png));
    if (length > self->bytes_.size() - self->at_) png_error(png, "unexpected EOF");
    std::memcpy(out, self->bytes_.data() + self->at_, length);
    self->at_ += length;
  }

  std::string_view bytes_;
  size_t at_ = 0;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string message_;
  bool started_ = false;
  bool failed_ = false;
  uint32_t row_ = 0;
  std::vector<uint8_t> whole_;
  std::vector<png_bytep> rowPointers_;
};

class JPEGDecoder : public ImageDecoder {
 public:
  explicit JPEGDecoder(std::string_view bytes) : bytes_(bytes) {}
  ~JPEGDecoder() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }

  Status readHeader() {
    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = onError;
    errors_.pub.emit_message = onMessage;
    errors_.owner = this;
    if (setjmp(errors_.jump)) return Error("jpeg: " + message_);
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    cinfo_.mem->max_memory_to_use = kJPEGMemoryLimit;
    progress_.progress_monitor = onProgress;
    cinfo_.progress = &progress_;
    jpeg_mem_src(&cinfo_, reinterpret_cast<const unsigned char*>(bytes_.data()),
                 static_cast<unsigned long>(bytes_.size()));
    jpeg_read_header(&cinfo_, TRUE);
    header_ = {ImageType::kJPEG, cinfo_.image_width, cinfo_.image_height};
    return OkStatus();
  }

  Status nextRow(uint8_t* rgba) override {
    if (failed_) return Error("jpeg: " + message_);
    if (setjmp(errors_.jump)) {
      failed_ = true;
      return Error("jpeg: " + message_);
    }
    if (!started_) start();
    if (cinfo_.output_scanline >= cinfo_.output_height) return Error("jpeg: no more rows");
    JSAMPROW row = cmyk_ ? cmykRow_.data() : rgba;
    if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) {
      failed_ = true;
      return Error("jpeg: unexpected EOF");
    }
    if (cmyk_) cmykToRGBA(rgba);
    return OkStatus();
  }

 private:
  // Called under nextRow's jump point.
  void start() {
    started_ = true;
    cmyk_ = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
    cinfo_.out_color_space = cmyk_ ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo_);
    if (cmyk_) cmykRow_.resize(size_t{cinfo_.output_width} * 4);
  }

  void cmykToRGBA(uint8_t* rgba) const {
    // Adobe's files store the inks inverted, which is what libjpeg hands back for them.
    bool inverted = cinfo_.saw_Adobe_marker;
    for (size_t x = 0; x < cinfo_.output_width; ++x) {
      const uint8_t* p = &cmykRow_[x * 4];
      int k = inverted ? p[3] : 255 - p[3];
      for (int c = 0; c < 3; ++c) {
        int ink = inverted ? p[c] : 255 - p[c];
        rgba[x * 4 + c] = static_cast<uint8_t>(ink * k / 255);
      }
      rgba[x * 4 + 3] = 255;
    }
  }

  // libjpeg hands its callbacks only the error manager: it carries the way back.
  struct ErrorManager {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer to it is one to the whole
    std::jmp_buf jump;
    JPEGDecoder* owner;
  };

  static JPEGDecoder* self(j_common_ptr cinfo) {
    return reinterpret_cast<ErrorManager*>(cinfo->err)->owner;
  }
  static void onError(j_common_ptr cinfo) {
    JPEGDecoder* d = self(cinfo);
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    d->message_ = text;
    std::longjmp(d->errors_.jump, 1);
  }
  // Warnings are corrupt-data notes that libjpeg decodes past, except running out
  // of data: a truncated file is an error, not a picture with a grey bottom.
  static void onMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onError(cinfo);
  }
  static void onProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kJPEGScanLimit) {
      JPEGDecoder* decoder = self(cinfo);
      decoder->message_ = "too many scans";
      std::longjmp(decoder->errors_.jump, 1);
    }
  }

  std::string_view bytes_;
  jpeg_decompress_struct cinfo_{};
  ErrorManager errors_{};
  jpeg_progress_mgr progress_{};
  std::string message_;
  bool created_ = false;
  bool started_ = false;
  bool failed_ = false;
  bool cmyk_ = false;
  std::vector<uint8_t> cmykRow_;
};

}  // namespace

ImageType sniffImageType(std::string_view bytes) {
  if (startsWith(bytes, kPNGSignature)) return ImageType::kPNG;
  if (startsWith(bytes, kJPEGSignature)) return ImageType::kJPEG;
  return ImageType::kOther;
}

const char* imageMimeType(ImageType type) {
  switch (type) {
    case ImageType::kPNG:
      return "image/png";
    case ImageType::kJPEG:
      return "image/jpeg";
    case ImageType::kOther:
      break;
  }
  return "";
}

template <typename Decoder>
Result<std::unique_ptr<ImageDecoder>> openWith(std::string_view bytes) {
  auto decoder = std::make_unique<Decoder>(bytes);
  if (Status st = decoder->readHeader(); !st.ok()) return st.error();
  return std::unique_ptr<ImageDecoder>(std::move(decoder));
}

Result<std::unique_ptr<ImageDecoder>> ImageDecoder::open(std::string_view bytes) {
  switch (sniffImageType(bytes)) {
    case ImageType::kPNG:
      return openWith<PNGDecoder>(bytes);
    case ImageType::kJPEG:
      return openWith<JPEGDecoder>(bytes);
    case ImageType::kOther:
      break;
  }
  return Error("unsupported image format");
}

Result<ImageHeader> readImageHeader(std::string_view bytes) {
  Result<std::unique_ptr<ImageDecoder>> decoder = ImageDecoder::open(bytes);
  if (!decoder.ok()) return decoder.error();
  return decoder.value()->header();
}
