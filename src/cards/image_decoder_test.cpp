#include "cards/image_decoder.h"

#include <gtest/gtest.h>

#include "cards/test_pictures.h"

namespace {

using namespace test_pictures;

std::vector<uint8_t> decodeAll(const std::string& bytes) {
  Result<std::unique_ptr<ImageDecoder>> d = ImageDecoder::open(bytes);
  EXPECT_TRUE(d.ok()) << d.error().message();
  if (!d.ok()) return {};
  const ImageHeader& h = d.value()->header();
  std::vector<uint8_t> pixels(size_t{h.width} * h.height * 4);
  for (uint32_t y = 0; y < h.height; ++y) {
    Status st = d.value()->nextRow(pixels.data() + size_t{y} * h.width * 4);
    EXPECT_TRUE(st.ok()) << st.error().message();
  }
  EXPECT_FALSE(d.value()->nextRow(pixels.data()).ok());  // no row past the end
  return pixels;
}

TEST(ImageDecoder, SniffsOnlyTheTwoSignatures) {
  struct Case {
    std::string bytes;
    ImageType type;
  } cases[] = {
      {std::string("\x89PNG\r\n\x1a\n", 8), ImageType::kPNG},
      {std::string("\x89PNG\r\n\x1a", 7), ImageType::kOther},
      {"\xff\xd8\xff\xe0", ImageType::kJPEG},
      {"\xff\xd8\xfe", ImageType::kOther},
      {"GIF89a", ImageType::kOther},
      {"<html>\x89PNG", ImageType::kOther},
      {std::string("\xef\xbb\xbf\x89PNG\r\n\x1a\n", 11), ImageType::kOther},
      {"", ImageType::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(sniffImageType(c.bytes), c.type) << c.bytes;
  EXPECT_STREQ(imageMimeType(ImageType::kPNG), "image/png");
  EXPECT_STREQ(imageMimeType(ImageType::kJPEG), "image/jpeg");
}

TEST(ImageDecoder, HeadersAnnouncingAnySizeAreReadWithoutDecoding) {
  Result<ImageHeader> png = readImageHeader(pngHeaderOnly(50000, 50000));
  ASSERT_TRUE(png.ok()) << png.error().message();
  EXPECT_EQ(png.value().type, ImageType::kPNG);
  EXPECT_EQ(png.value().width, 50000u);
  EXPECT_EQ(png.value().height, 50000u);
  Result<ImageHeader> jpeg = readImageHeader(jpegHeaderOnly(50000, 40000));
  ASSERT_TRUE(jpeg.ok()) << jpeg.error().message();
  EXPECT_EQ(jpeg.value().type, ImageType::kJPEG);
  EXPECT_EQ(jpeg.value().width, 50000u);
  EXPECT_EQ(jpeg.value().height, 40000u);
}

TEST(ImageDecoder, BrokenHeadersAreErrors) {
  std::string png = pngHeaderOnly(100, 100);
  std::string badCRC = png;
  badCRC[20] ^= 1;
  for (const std::string& bytes :
       {std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 20), badCRC, pngHeaderOnly(0, 10),
        std::string("\xff\xd8\xff", 3), jpegHeaderOnly(100, 100).substr(0, 12),
        jpegHeaderOnly(0, 100), std::string("GIF89a")}) {
    EXPECT_FALSE(readImageHeader(bytes).ok()) << bytes.size();
  }
}

TEST(ImageDecoder, PNGColourTypesComeOutAsRGBA) {
  struct Case {
    const char* what;
    PNGPicture picture;
    std::vector<uint8_t> want;
  } cases[] = {
      {"RGBA", {2, 1, 6, 8, false, {}, {1, 2, 3, 4, 5, 6, 7, 8}}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"RGB", {2, 1, 2, 8, false, {}, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"grey", {2, 1, 0, 8, false, {}, {9, 200}}, {9, 9, 9, 255, 200, 200, 200, 255}},
      {"grey, 1 bit", {2, 1, 0, 1, false, {}, {0x80}}, {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey and alpha", {1, 1, 4, 8, false, {}, {7, 128}}, {7, 7, 7, 128}},
      {"palette",
       {2, 1, 3, 8, false, {10, 20, 30, 40, 50, 60}, {1, 0}},
       {40, 50, 60, 255, 10, 20, 30, 255}},
      {"16 bits keep their top byte",
       {1, 1, 2, 16, false, {}, {0x12, 0x34, 0xab, 0xcd, 0xff, 0x00}},
       {0x12, 0xab, 0xff, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeAll(png(c.picture)), c.want) << c.what;
}

TEST(ImageDecoder, InterlacedPNG) {
  PNGPicture picture{9, 9, 0, 8, true, {}, {}};
  for (int i = 0; i < 81; ++i) picture.rows.push_back(static_cast<uint8_t>(i * 3));
  std::vector<uint8_t> pixels = decodeAll(png(picture));
  ASSERT_EQ(pixels.size(), 81u * 4);
  for (int i = 0; i < 81; ++i) EXPECT_EQ(pixels[i * 4], i * 3) << i;
}

TEST(ImageDecoder, JPEGInRGBAndCMYK) {
  std::vector<uint8_t> red(16 * 16 * 3);
  for (size_t i = 0; i < red.size(); i += 3) red[i] = 255;
  std::vector<uint8_t> pixels = decodeAll(jpeg(16, 16, red, false));
  ASSERT_EQ(pixels.size(), 16u * 16 * 4);
  EXPECT_NEAR(pixels[0], 255, 4);
  EXPECT_NEAR(pixels[1], 0, 4);
  EXPECT_EQ(pixels[3], 255);

  // Adobe CMYK stores inverted inks: 255 is no ink. Cyan alone gives (0, 255, 255).
  std::vector<uint8_t> cyan(16 * 16 * 4, 255);
  for (size_t i = 0; i < cyan.size(); i += 4) cyan[i] = 0;
  pixels = decodeAll(jpeg(16, 16, cyan, true));
  ASSERT_EQ(pixels.size(), 16u * 16 * 4);
  EXPECT_NEAR(pixels[0], 0, 4);
  EXPECT_NEAR(pixels[1], 255, 4);
  EXPECT_NEAR(pixels[2], 255, 4);
}

TEST(ImageDecoder, TruncatedPicturesFailWhileDecoding) {
  std::vector<uint8_t> noise(64 * 64 * 3);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 % 251);
  PNGPicture picture{64, 64, 2, 8, false, {}, noise};
  for (std::string whole : {png(picture), jpeg(64, 64, noise, false)}) {
    std::string cut = whole.substr(0, whole.size() / 2);
    Result<std::unique_ptr<ImageDecoder>> d = ImageDecoder::open(cut);
    ASSERT_TRUE(d.ok()) << d.error().message();  // the header is intact
    std::vector<uint8_t> row(64 * 4);
    Status st = OkStatus();
    for (int y = 0; y < 64 && st.ok(); ++y) st = d.value()->nextRow(row.data());
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(st.error().message().empty());
    EXPECT_FALSE(d.value()->nextRow(row.data()).ok());
  }
}

}  // namespace
