// Card text recognition over HTTP: a rendered Japanese card read by the real
// Tesseract, the arguments and picture an engine is given, every refusal of a
// hostile upload with its status, no engine (503), an engine past the time limit
// (504, and nothing of it left running), and no file left in the temporary folder.
#include <gtest/gtest.h>

#include <sstream>

#include "card_fixtures.h"
#include "cards/image_decoder.h"
#include "cards/test_pictures.h"
#include "platform/test_processes.h"

using namespace testing_app;
using test_processes::endsSoon;

namespace {

const char* const kOCR = "/api/business-card/ocr";
const char* const kNoEngine =
    "Windows標準OCRで日本語を利用できない場合があります。WindowsのOCR言語環境を確認するか、手入力を"
    "ご利用ください。画像は外部送信していません";

Reply postCard(AppProcess& app, const std::string& data, const std::string& fileName = "card.png",
               const std::string& contentType = "image/png") {
  return postMultipart(app, kOCR,
                       multipartBody({}, UploadFile{"card", fileName, contentType, data}));
}

// The engines these tests give the program are Linux programs (the real Tesseract,
// shell-script stand-ins on PATH, the temporary folder in TMPDIR); the Windows
// program looks for tesseract.exe and Windows' own OCR, and its unit tests cover the
// child processes and the time limit there.
const char* const kLinuxEngines = "the engines given to the program are Linux programs";

std::string errorOf(const Reply& r) {
  return r.json().value("error", "");
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(CardOCR, RealTesseractReadsARenderedJapaneseCard) {
  if (underWine()) GTEST_SKIP() << kLinuxEngines;
  TempHome home;
  fs::path tmp = home.root / "tmp";
  fs::path picture = home.root / "card.jpg";
  // Wider than 1800 pixels, so the engine reads the scaled copy.
  renderJapaneseCard(picture, 2000, 1150);
  ASSERT_FALSE(HasFatalFailure());
  AppProcess app(home, cardEnv(tmp, "/usr/bin:/bin"));

  Reply r = postCard(app, readFile(picture), "名刺.jpg", "image/jpeg");
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = r.json();
  EXPECT_EQ(answer["candidates"]["phone"], "03-1234-5678") << answer["raw"];
  EXPECT_EQ(answer["candidates"]["fax"], "03-1234-5679") << answer["raw"];
  EXPECT_EQ(answer["candidates"]["email"], "yamada@aozora-tech.co.jp") << answer["raw"];
  EXPECT_EQ(answer["notice"],
            "OCRは候補です。確認してから入力欄へ反映してください。登録はまだ行っていません。");
  EXPECT_NE(answer["raw"].get<std::string>().find("TEL"), std::string::npos);
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  EXPECT_EQ(fileNames(tmp), std::vector<std::string>{});
}

TEST(CardOCR, TheEngineGetsTheUploadOrItsScaledCopyInItsOwnFolder) {
  if (underWine()) GTEST_SKIP() << kLinuxEngines;
  TempHome home;
  fs::path tmp = home.root / "tmp";
  fs::path seen = home.root / "seen";
  fs::create_directories(seen);
  // Records what it was given and answers like a card, on both streams.
  fs::path bin = standInTesseract(
      home, "cp \"$1\" '" + seen.string() +
                "/picture'\n"
                "echo \"$*\" > '" +
                seen.string() +
                "/args'\n"
                "pwd > '" +
                seen.string() +
                "/cwd'\n"
                "echo '会社名：青空商事'\necho 'ＴＥＬ：０３－１１１１－２２２２'\n"
                "echo 'Estimating resolution as 300' >&2\n");
  AppProcess app(home, cardEnv(tmp, bin.string() + ":/usr/bin:/bin"));

  struct Case {
    std::string data;
    std::string file;  // the name the engine must see
    uint32_t width, height;
  } cases[] = {
      {pngOf(1800, 1000), "card.png", 1800, 1000},
      {jpegOf(300, 200), "card.jpg", 300, 200},
      {pngOf(1801, 1000), "card_native.png", 1800, 999},
      {jpegOf(1000, 3000), "card_native.png", 600, 1800},
  };
  for (const Case& c : cases) {
    Reply r = postCard(app, c.data);
    ASSERT_EQ(r.status, 200) << r.body;
    auto answer = r.json();
    EXPECT_EQ(answer["raw"],
              "会社名：青空商事\nＴＥＬ：０３－１１１１－２２２２\nEstimating resolution as 300");
    EXPECT_EQ(answer["candidates"], json({{"name", "青空商事"}, {"phone", "03-1111-2222"}}));
    std::string args = readFile(seen / "args");
    EXPECT_TRUE(args.ends_with("/" + c.file + " stdout -l jpn+eng --psm 11\n")) << args;
    std::string cwd = readFile(seen / "cwd");
    EXPECT_EQ(cwd.rfind(tmp.string() + "/velmora-card-ocr-", 0), 0u) << cwd;
    EXPECT_EQ(args.rfind(cwd.substr(0, cwd.size() - 1) + "/" + c.file, 0), 0u) << args;
    Result<ImageHeader> header = readImageHeader(readFile(seen / "picture"));
    ASSERT_TRUE(header.ok()) << c.file;
    EXPECT_EQ(header.value().width, c.width) << c.file;
    EXPECT_EQ(header.value().height, c.height) << c.file;
    EXPECT_EQ(fileNames(tmp), std::vector<std::string>{});
  }
}

TEST(CardOCR, LongTextIsCutToItsFirst8000Characters) {
  if (underWine()) GTEST_SKIP() << kLinuxEngines;
  TempHome home;
  fs::path reply = home.root / "reply";
  fs::path bin = standInTesseract(home, "cat '" + reply.string() + "'\n");
  AppProcess app(home, cardEnv(home.root / "tmp", bin.string() + ":/usr/bin:/bin"));
  struct Case {
    std::string text;
    std::string raw;
  } cases[] = {
      {repeated("a", 30000), repeated("a", 30000)},
      {"  " + repeated("b", 32768) + "\n\n", repeated("b", 32768)},  // trimmed first
      {repeated("あ", 13334), repeated("あ", 8000)},                 // 40,002 bytes
  };
  for (const Case& c : cases) {
    std::ofstream(reply, std::ios::trunc) << c.text;
    Reply r = postCard(app, pngOf(300, 200));
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    EXPECT_EQ(r.json()["raw"], c.raw) << c.text.size();
  }
}

TEST(CardOCR, EveryHostileUploadIsRefusedWithItsStatusAndNothingIsLeft) {
  if (underWine()) GTEST_SKIP() << kLinuxEngines;
  TempHome home;
  fs::path tmp = home.root / "tmp";
  fs::path bin = standInTesseract(home, "echo should not run; exit 1\n");
  AppProcess app(home, cardEnv(tmp, bin.string() + ":/usr/bin:/bin"));
  const std::string multipart = "multipart/form-data; boundary=" + kBoundary;
  std::string png = pngOf(200, 100);
  std::string bigPNG = pngOf(2000, 1000);

  struct Case {
    const char* what;
    std::string body;
    std::string contentType;
    int status;
    std::string error;
  } cases[] = {
      {"no card field", multipartBody({{"card", "text"}}, std::nullopt), multipart, 400,
       "画像を読み取れません：http: no such file"},
      {"not a form", png, "image/png", 400,
       "画像を読み取れません：request Content-Type isn't multipart/form-data"},
      {"no closing boundary",
       multipartBody({}, UploadFile{.data = png}).substr(0, png.size() + 100), multipart, 400,
       "画像を読み取れません：multipart: closing boundary missing"},
      {"body over the limit",
       multipartBody({}, UploadFile{.data = std::string(8 * 1024 * 1024 + 32 * 1024, 'x')}),
       multipart, 400, "画像を読み取れません：http: request body too large"},
      {"empty file", multipartBody({}, UploadFile{.data = ""}), multipart, 400,
       "画像は8MB以下のJPEGまたはPNGを選んでください"},
      {"file over 8 MiB",
       multipartBody({}, UploadFile{.data = png + std::string(8 * 1024 * 1024, 'x')}), multipart,
       400, "画像は8MB以下のJPEGまたはPNGを選んでください"},
      {"GIF named .png", multipartBody({}, UploadFile{.data = "GIF89a\x01\x00\x01\x00"}), multipart,
       400, "JPEG・PNG画像のみ対応しています"},
      {"text claiming PNG", multipartBody({}, UploadFile{.data = "<svg>not a png</svg>"}),
       multipart, 400, "JPEG・PNG画像のみ対応しています"},
      {"PNG signature and garbage",
       multipartBody({}, UploadFile{.data = png.substr(0, 8) + std::string(200, 'g')}), multipart,
       400, "画像形式または大きさが不正です"},
      {"59 pixels wide", multipartBody({}, UploadFile{.data = pngOf(59, 100)}), multipart, 400,
       "画像形式または大きさが不正です"},
      {"29 pixels high", multipartBody({}, UploadFile{.data = jpegOf(100, 29)}), multipart, 400,
       "画像形式または大きさが不正です"},
      {"6000 x 6000 announced",
       multipartBody({}, UploadFile{.data = test_pictures::pngHeaderOnly(6000, 6000)}), multipart,
       400, "画像形式または大きさが不正です"},
      {"50,000 x 50,000 PNG",
       multipartBody({}, UploadFile{.data = test_pictures::pngHeaderOnly(50000, 50000)}), multipart,
       400, "画像形式または大きさが不正です"},
      {"50,000 x 50,000 JPEG",
       multipartBody({}, UploadFile{.fileName = "card.jpg",
                                    .contentType = "image/jpeg",
                                    .data = test_pictures::jpegHeaderOnly(50000, 50000)}),
       multipart, 400, "画像形式または大きさが不正です"},
      {"large picture cut short",
       multipartBody({}, UploadFile{.data = bigPNG.substr(0, bigPNG.size() / 2)}), multipart, 422,
       "名刺画像を読み取れませんでした。JPEGまたはPNGを確認してください"},
  };
  for (const Case& c : cases) {
    Reply r = postMultipart(app, kOCR, c.body, c.contentType);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(errorOf(r), c.error) << c.what;
    EXPECT_EQ(fileNames(tmp), std::vector<std::string>{}) << c.what;
  }
  Reply wrong = app.get(kOCR);
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "");
  // Still serving.
  EXPECT_EQ(app.get("/api/stats").status, 200);
}

TEST(CardOCR, NoEngineOrAFailingOneIs503) {
  if (underWine()) GTEST_SKIP() << kLinuxEngines;
  TempHome home;
  fs::path tmp = home.root / "tmp";
  std::string png = pngOf(300, 200);
  {
    AppProcess app(home, cardEnv(tmp, "/nonexistent"));
    Reply r = postCard(app, png);
    EXPECT_EQ(r.status, 503) << r.body;
    EXPECT_EQ(errorOf(r), kNoEngine);
    EXPECT_EQ(fileNames(tmp), std::vector<std::string>{});
  }
  for (const char* script : {"echo broken >&2; exit 1\n", "echo '   '\n"}) {
    fs::path bin = standInTesseract(home, script);
    AppProcess app(home, cardEnv(tmp, bin.string() + ":/usr/bin:/bin"));
    Reply r = postCard(app, png);
    EXPECT_EQ(r.status, 503) << script << r.body;
    EXPECT_EQ(errorOf(r), kNoEngine) << script;
    EXPECT_EQ(fileNames(tmp), std::vector<std::string>{});
    app.post("/api/app/shutdown", "");
    app.waitExit();
  }
}

TEST(CardOCR, AnEnginePastTheTimeLimitIsKilledWithWhatItStarted) {
  if (underWine()) GTEST_SKIP() << kLinuxEngines;
  TempHome home;
  fs::path tmp = home.root / "tmp";
  fs::path pids = home.root / "pids";
  // The engine starts a helper of its own and then never finishes.
  fs::path bin = standInTesseract(home, "sleep 60 &\necho $! >> '" + pids.string() +
                                            "'\necho $$ >> '" + pids.string() + "'\nsleep 60\n");
  std::map<std::string, std::string> env = cardEnv(tmp, bin.string() + ":/usr/bin:/bin");
  env["KESTOVA_TEST_OCR_TIME_LIMIT_MS"] = "3000";
  AppProcess app(home, env);

  Reply r = postCard(app, pngOf(300, 200));
  EXPECT_EQ(r.status, 504) << r.body;
  EXPECT_EQ(errorOf(r), "OCRが時間内に完了しませんでした。より鮮明な画像を選んでください");
  EXPECT_EQ(fileNames(tmp), std::vector<std::string>{});
  std::istringstream lines(readFile(pids));
  pid_t helper = 0, engine = 0;
  ASSERT_TRUE(lines >> helper >> engine) << readFile(pids);
  EXPECT_TRUE(endsSoon(engine));
  EXPECT_TRUE(endsSoon(helper));
  EXPECT_EQ(app.get("/api/stats").status, 200);
}

}  // namespace
