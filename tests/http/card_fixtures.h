// Fixtures for the business-card tests: multipart bodies built by hand (as a
// browser sends them), pictures made in memory, a Japanese business card rendered
// by ImageMagick with a Japanese font, and stand-in recognition engines.
#pragma once

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "cards/card_picture.h"
#include "harness.h"

namespace testing_app {

inline const std::string kBoundary = "----KestovaCardBoundary7MA4YWxk";

struct UploadFile {
  std::string name = "card";
  std::string fileName = "card.png";
  std::string contentType = "image/png";
  std::string data;
};

// A complete multipart/form-data body: the values in order, then the file.
inline std::string multipartBody(const std::vector<std::pair<std::string, std::string>>& values,
                                 const std::optional<UploadFile>& file) {
  std::string body;
  for (const auto& [name, value] : values) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
            value + "\r\n";
  }
  if (file) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + file->name +
            "\"; filename=\"" + file->fileName + "\"\r\nContent-Type: " + file->contentType +
            "\r\n\r\n" + file->data + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

inline Reply postMultipart(AppProcess& app, const std::string& path, const std::string& body,
                           const std::string& contentType = "multipart/form-data; boundary=" +
                                                            kBoundary) {
  return app.post(path, body, true, {}, contentType);
}

// A picture of the given size: white with a dark band whose place depends on `seed`,
// so that pictures with different seeds differ.
inline RGBAImage plainPicture(uint32_t width, uint32_t height, uint32_t seed = 0,
                              uint8_t alpha = 255) {
  RGBAImage image{{width, height}, std::vector<uint8_t>(size_t{width} * height * 4, 255)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
      if ((x + seed * 7) % 50 < 10) p[0] = p[1] = p[2] = 30;
      p[3] = alpha;
    }
  }
  return image;
}

inline std::string pngOf(uint32_t width, uint32_t height, uint32_t seed = 0, uint8_t alpha = 255) {
  return encodePNG(plainPicture(width, height, seed, alpha)).value();
}

inline std::string jpegOf(uint32_t width, uint32_t height, uint32_t seed = 0) {
  return encodeJPEG(plainPicture(width, height, seed), 90).value();
}

// The lines of the test card, top to bottom.
inline const std::vector<std::string> kCardLines = {
    "株式会社青空テクノロジー",
    "営業部 部長",
    "山田 太郎",
    "〒105-0011 東京都港区芝公園1-2-3",
    "TEL 03-1234-5678",
    "FAX 03-1234-5679",
    "yamada@aozora-tech.co.jp",
    "https://www.aozora-tech.co.jp",
};

// Renders the test card with ImageMagick and the IPA P Gothic font into `path`
// (its extension picks the format). Fails the test when either is missing: the
// test dependencies install both.
inline void renderJapaneseCard(const fs::path& path, int width, int height) {
  const char* convert = "/usr/bin/convert";
  const char* font = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
  ASSERT_TRUE(fs::exists(convert)) << "ImageMagick is missing: run scripts/install-deps --test";
  ASSERT_TRUE(fs::exists(font))
      << "fonts-ipafont-gothic is missing: run scripts/install-deps --test";
  int size = height * 6 / 100;
  std::vector<std::string> argv = {convert,
                                   "-size",
                                   std::to_string(width) + "x" + std::to_string(height),
                                   "xc:white",
                                   "-font",
                                   font,
                                   "-pointsize",
                                   std::to_string(size),
                                   "-fill",
                                   "black"};
  int y = size * 2;
  for (const std::string& line : kCardLines) {
    argv.insert(argv.end(),
                {"-annotate", "+" + std::to_string(size * 3 / 2) + "+" + std::to_string(y), line});
    y += size * 17 / 10;
  }
  argv.push_back(path.string());
  std::string command;
  for (const std::string& a : argv) {
    std::string quoted = "'";
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += quoted + "' ";
  }
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(fs::exists(path));
}

// A folder holding one program named tesseract with the given shell script body,
// for putting first on the program's PATH.
inline fs::path standInTesseract(const TempHome& home, const std::string& script) {
  fs::path dir = home.root / "standin-bin";
  fs::create_directories(dir);
  std::ofstream(dir / "tesseract") << "#!/bin/sh\n" << script;
  fs::permissions(dir / "tesseract", fs::perms::owner_all);
  return dir;
}

// The environment of a program whose temporary folder is `tmp` and whose PATH is `path`.
inline std::map<std::string, std::string> cardEnv(const fs::path& tmp, const std::string& path) {
  fs::create_directories(tmp);
  return {{"TMPDIR", tmp.string()}, {"PATH", path}};
}

}  // namespace testing_app
