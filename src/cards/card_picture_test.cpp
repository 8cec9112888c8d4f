#include "cards/card_picture.h"

#include <gtest/gtest.h>

#include "cards/image_decoder.h"
#include "cards/test_pictures.h"

namespace {

TEST(CardPicture, FitLongestSide) {
  struct Case {
    PixelSize in;
    uint32_t longest;
    PixelSize want;
  } cases[] = {
      {{3000, 2000}, 1600, {1600, 1066}}, {{1801, 1000}, 1800, {1800, 999}},
      {{1000, 1801}, 1800, {999, 1800}},  {{1600, 1600}, 1600, {1600, 1600}},
      {{1, 5000}, 1800, {1, 1800}},       {{50000, 3}, 1600, {1600, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fitLongestSide(c.in, c.longest), c.want) << c.in.width << "x" << c.in.height;
  }
}

// A picture whose every pixel tells where it came from: red = x, green = y.
RGBAImage coordinates(uint32_t width, uint32_t height) {
  RGBAImage image{{width, height}, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      image.pixels.insert(image.pixels.end(),
                          {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255});
    }
  }
  return image;
}

TEST(CardPicture, NearestNeighbourTakesThePixelAtTheScaledPosition) {
  Result<std::string> png = encodePNG(coordinates(7, 5));
  ASSERT_TRUE(png.ok());
  Result<RGBAImage> scaled = decodeScaled(png.value(), {3, 2});
  ASSERT_TRUE(scaled.ok()) << scaled.error().message();
  // x: 0*7/3, 1*7/3, 2*7/3 = 0, 2, 4; y: 0*5/2, 1*5/2 = 0, 2.
  std::vector<uint8_t> want;
  for (uint8_t y : {0, 2}) {
    for (uint8_t x : {0, 2, 4}) want.insert(want.end(), {x, y, 7, 255});
  }
  EXPECT_EQ(scaled.value().pixels, want);
  EXPECT_EQ(scaled.value().size, (PixelSize{3, 2}));
}

TEST(CardPicture, PNGRoundTripKeepsEveryPixel) {
  RGBAImage image = coordinates(40, 30);
  image.pixels[3] = 0;  // one transparent pixel
  Result<std::string> png = encodePNG(image);
  ASSERT_TRUE(png.ok());
  Result<ImageHeader> header = readImageHeader(png.value());
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.value().width, 40u);
  Result<RGBAImage> back = decodeScaled(png.value(), image.size);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().pixels, image.pixels);
}

TEST(CardPicture, JPEGPutsTransparentPartsOverWhite) {
  RGBAImage image{{16, 16}, std::vector<uint8_t>(16 * 16 * 4, 0)};  // black, fully transparent
  Result<std::string> jpeg = encodeJPEG(image, 84);
  ASSERT_TRUE(jpeg.ok());
  EXPECT_EQ(sniffImageType(jpeg.value()), ImageType::kJPEG);
  Result<RGBAImage> back = decodeScaled(jpeg.value(), {16, 16});
  ASSERT_TRUE(back.ok());
  for (size_t i = 0; i < back.value().pixels.size(); ++i) {
    ASSERT_GE(back.value().pixels[i], 250) << i;
  }
}

TEST(CardPicture, DecodingErrorsComeFromTheDecoder) {
  Result<std::string> png = encodePNG(coordinates(50, 50));
  ASSERT_TRUE(png.ok());
  std::string cut = png.value().substr(0, png.value().size() - 30);
  Result<RGBAImage> scaled = decodeScaled(cut, {10, 10});
  ASSERT_FALSE(scaled.ok());
  EXPECT_EQ(scaled.error().message().rfind("png: ", 0), 0u) << scaled.error().message();
  EXPECT_FALSE(decodeScaled("not a picture", {10, 10}).ok());
}

}  // namespace
