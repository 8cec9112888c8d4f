#include "cards/business_card_ocr.h"

#include <cstdlib>

#include "cards/card_picture.h"
#include "cards/card_recognition.h"
#include "cards/card_text_candidates.h"
#include "cards/image_decoder.h"
#include "http/multipart.h"
#include "platform/temp_dir.h"
#include "util/integer_text.h"
#include "util/private_file.h"
#include "util/text.h"

namespace {

constexpr uint32_t kNativeOCRLongestSide = 1800;
constexpr size_t kRawWholeBytes = 32768;
constexpr size_t kRawCutChars = 8000;
constexpr std::chrono::seconds kTimeLimit{25};

const char* const kTempPrefix = "velmora-card-ocr-";
const char* const kNotice =
    "OCRは候補です。確認してから入力欄へ反映してください。登録はまだ行っていません。";

const char* const kNoEngineMessage =
    "Windows標準OCRで日本語を利用できない場合があります。WindowsのOCR言語環境を確認するか、手入力を"
    "ご利用ください。画像は外部送信していません";

// An answer that ends the request early.
struct Refusal {
  int status;
  std::string message;
};

Result<std::string> uploadedCard(Exchange& ex) {
  // Read before the body: the HTTP layer may drop the header once it hands the body over.
  std::string contentType = ex.header("Content-Type");
  Result<std::string> body = ex.body.readAll();
  if (!body.ok()) return body.error();
  Result<MultipartForm> form = MultipartForm::parse(contentType, std::move(body).value());
  if (!form.ok()) return form.error();
  const FormPart* card = form.value().file("card");
  if (card == nullptr) return Error(kNoSuchFile);
  return std::string(card->data);
}

// The checks that need no file and no decoding, in their order.
std::optional<Refusal> checkUpload(const std::string& bytes, ImageHeader& header) {
  if (bytes.empty() || bytes.size() > kMaxCardPictureBytes) {
    return Refusal{400, "画像は8MB以下のJPEGまたはPNGを選んでください"};
  }
  ImageType type = sniffImageType(bytes);
  if (type == ImageType::kOther) return Refusal{400, "JPEG・PNG画像のみ対応しています"};
  Result<ImageHeader> read = readImageHeader(bytes);
  if (!read.ok() || !acceptableCardSize({read.value().width, read.value().height})) {
    return Refusal{400, "画像形式または大きさが不正です"};
  }
  header = read.value();
  return std::nullopt;
}

// Writes the upload into `dir` and, for a large picture, its scaled copy; `picture`
// is the file the engines will read.
std::optional<Refusal> writePictures(const std::string& bytes, const ImageHeader& header,
                                     const std::filesystem::path& dir,
                                     std::filesystem::path& picture) {
  picture = dir / (header.type == ImageType::kPNG ? "card.png" : "card.jpg");
  if (!writePrivateFileAtomic(picture, bytes).ok()) {
    return Refusal{500, "画像の一時読み込みに失敗しました"};
  }
  if (header.width <= kNativeOCRLongestSide && header.height <= kNativeOCRLongestSide) {
    return std::nullopt;
  }
  picture = dir / "card_native.png";
  if (!prepareCardForNativeOCR(bytes, picture).ok()) {
    return Refusal{422, "名刺画像を読み取れませんでした。JPEGまたはPNGを確認してください"};
  }
  return std::nullopt;
}

std::string rawText(const std::string& recognised) {
  std::string raw = trimSpace(recognised);
  if (raw.size() <= kRawWholeBytes) return raw;
  size_t end = 0;
  for (size_t chars = 0; chars < kRawCutChars && end < raw.size(); ++chars) decodeUTF8(raw, end);
  return raw.substr(0, end);
}

JSON recognitionAnswer(const std::string& recognised) {
  std::string raw = rawText(recognised);
  JSON candidates = JSON::object();
  for (auto& [key, value] : cardTextCandidates(raw)) candidates[key] = value;
  JSON answer;
  answer["raw"] = raw;
  answer["candidates"] = std::move(candidates);
  answer["notice"] = kNotice;
  return answer;
}

}  // namespace

std::chrono::milliseconds cardOCRTimeLimit() {
  const char* override = std::getenv("KESTOVA_TEST_OCR_TIME_LIMIT_MS");
  std::optional<int64_t> ms = override != nullptr ? parseInt64(override) : std::nullopt;
  if (ms && *ms > 0) return std::chrono::milliseconds(*ms);
  return kTimeLimit;
}

Status prepareCardForNativeOCR(std::string_view bytes, const std::filesystem::path& output) {
  Result<ImageHeader> header = readImageHeader(bytes);
  if (!header.ok()) return header.error();
  PixelSize size =
      fitLongestSide({header.value().width, header.value().height}, kNativeOCRLongestSide);
  Result<RGBAImage> scaled = decodeScaled(bytes, size);
  if (!scaled.ok()) return scaled.error();
  Result<std::string> png = encodePNG(scaled.value());
  if (!png.ok()) return png.error();
  return writePrivateFileAtomic(output, png.value());
}

void cardOCRHTTP(Exchange& ex) {
  Result<std::string> bytes = uploadedCard(ex);
  if (!bytes.ok()) return errorResp(ex.res, 400, bytes.error().prefixed("画像を読み取れません："));
  ImageHeader header;
  if (std::optional<Refusal> r = checkUpload(bytes.value(), header)) {
    return errorResp(ex.res, r->status, r->message);
  }
  // Removed on every way out below, before the answer leaves.
  Result<std::unique_ptr<TempDir>> dir = TempDir::create(kTempPrefix);
  if (!dir.ok()) return errorResp(ex.res, 500, "OCRの一時領域を用意できません");
  std::filesystem::path picture;
  if (std::optional<Refusal> r =
          writePictures(bytes.value(), header, dir.value()->path(), picture)) {
    return errorResp(ex.res, r->status, r->message);
  }

  OCRDeadline deadline = std::chrono::steady_clock::now() + cardOCRTimeLimit();
  Result<std::string> text = recognizeBusinessCard(deadline, picture);
  if (std::chrono::steady_clock::now() >= deadline) {
    return errorResp(ex.res, 504,
                     "OCRが時間内に完了しませんでした。より鮮明な画像を選んでください");
  }
  if (!text.ok()) {
    return errorResp(ex.res, 503, kNoEngineMessage);
  }
  jsonResp(ex.res, 200, recognitionAnswer(text.value()));
}
