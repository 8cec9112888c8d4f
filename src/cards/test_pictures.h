// Pictures for the card tests, made in memory: PNG in any colour type, bit depth
// and interlacing, JPEG in RGB or CMYK, and bare headers that announce any size.
// Test code only.
#pragma once

#include <png.h>
#include <zlib.h>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_pictures {

struct PNGPicture {
  uint32_t width = 1;
  uint32_t height = 1;
  int colorType = 6;  // PNG_COLOR_TYPE_RGB_ALPHA
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint8_t> palette;  // RGB triples, for colour type 3
  std::vector<uint8_t> rows;     // packed rows as libpng takes them
};
inline std::string png(const PNGPicture& picture) {
  std::string out;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  if (setjmp(png_jmpbuf(p))) std::abort();
  png_set_write_fn(
      p, &out,
      [](png_structp w, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(p, info, picture.width, picture.height, picture.bitDepth, picture.colorType,
               picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!picture.palette.empty()) {
    png_set_PLTE(p, info, reinterpret_cast<png_const_colorp>(picture.palette.data()),
                 static_cast<int>(picture.palette.size() / 3));
  }
  png_write_info(p, info);
  size_t rowBytes = picture.rows.size() / picture.height;
  std::vector<png_bytep> rows;
  for (uint32_t y = 0; y < picture.height; ++y) {
    rows.push_back(const_cast<png_bytep>(picture.rows.data() + y * rowBytes));
  }
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

// `pixels` holds 3 bytes (RGB) or 4 bytes (CMYK, stored inverted as Adobe does) a pixel.
inline std::string jpeg(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                        bool cmyk) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = cmyk ? 4 : 3;
  c.in_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  if (cmyk) c.write_Adobe_marker = TRUE;
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  size_t rowBytes = size_t{width} * c.input_components;
  while (c.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + c.next_scanline * rowBytes);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A PNG signature, an IHDR for the size and the start of an IDAT: enough for a
// header reader, nothing to decode.
inline std::string pngHeaderOnly(uint32_t width, uint32_t height) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string ihdr = "IHDR" + be32(width) + be32(height) + std::string("\x08\x06\x00\x00\x00", 5);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), static_cast<uInt>(ihdr.size()));
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(static_cast<uint32_t>(crc)) +
         be32(1000) + "IDAT" + std::string(64, '\0');
}

// A JPEG start with a frame header for the size and a scan header: the same for JPEG.
inline std::string jpegHeaderOnly(uint16_t width, uint16_t height) {
  auto be16 = [](uint16_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  std::string frame = std::string("\xff\xc0\x00\x11\x08", 5) + be16(height) + be16(width) +
                      std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  std::string scan("\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 14);
  return std::string("\xff\xd8", 2) + frame + scan + std::string(64, '\x55');
}

}  // namespace test_pictures
