#include "http/multipart.h"

#include <gtest/gtest.h>

namespace {

const std::string kType = "multipart/form-data; boundary=----kestova7";

std::string part(const std::string& disposition, const std::string& content,
                 const std::string& extraHeaders = "") {
  return "------kestova7\r\nContent-Disposition: " + disposition + "\r\n" + extraHeaders + "\r\n" +
         content + "\r\n";
}
const std::string kEnd = "------kestova7--\r\n";

TEST(Multipart, FilesAndValuesAsBrowsersSendThem) {
  std::string picture = "\x89PNG\r\n\x1a\n\r\n----kestova7 looks like a boundary but is not\r\n";
  std::string body = "preamble to ignore\r\n" + part("form-data; name=\"lead_id\"", "42") +
                     part("form-data; name=\"card\"; filename=\"名刺 1.png\"", picture,
                          "Content-Type: image/png\r\n") +
                     part("form-data; name=\"empty\"", "") +
                     part("form-data; name=\"card\"; filename=\"second.png\"", "two") + kEnd +
                     "epilogue";
  Result<MultipartForm> form = MultipartForm::parse(kType, body);
  ASSERT_TRUE(form.ok()) << form.error().message();
  ASSERT_EQ(form.value().parts().size(), 4u);
  const FormPart* card = form.value().file("card");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->data, picture);
  EXPECT_EQ(card->fileName, "名刺 1.png");
  EXPECT_EQ(card->contentType, "image/png");
  EXPECT_EQ(form.value().value("lead_id"), "42");
  EXPECT_EQ(form.value().value("empty"), "");
  EXPECT_EQ(form.value().value("card"), "");  // files are not values
  EXPECT_EQ(form.value().file("lead_id"), nullptr);
  EXPECT_EQ(form.value().file("missing"), nullptr);

  // The parts stay valid when the form moves.
  MultipartForm moved = std::move(form).value();
  EXPECT_EQ(moved.file("card")->data, picture);
}

TEST(Multipart, HeaderForms) {
  struct Case {
    std::string contentType;
    std::string body;
    std::string name, fileName;
  } cases[] = {
      // Quoted boundary, upper-case type, padding after the delimiter.
      {"Multipart/Form-Data; boundary=\"a b\"",
       "--a b  \r\nContent-Disposition: form-data; "
       "name=x\r\n\r\nv\r\n--a b--",
       "x", ""},
      // An older client's unescaped Windows path keeps its backslashes.
      {kType, part("form-data; name=\"card\"; filename=\"C:\\Users\\t\\card.jpg\"", "x") + kEnd,
       "card", "C:\\Users\\t\\card.jpg"},
      // Escaped quote; header names in any case.
      {kType,
       part("form-data; NAME=\"c\\\"d\"; filename=\"\"", "x", "content-type: text/plain\r\n") +
           kEnd,
       "c\"d", ""},
      // Not a form field: kept, but answers to no name.
      {kType, part("attachment; name=\"card\"", "x") + kEnd, "", ""},
      // No header lines at all.
      {kType, "------kestova7\r\n\r\nx\r\n" + kEnd, "", ""},
  };
  for (const Case& c : cases) {
    Result<MultipartForm> form = MultipartForm::parse(c.contentType, c.body);
    ASSERT_TRUE(form.ok()) << c.body << ": " << form.error().message();
    ASSERT_EQ(form.value().parts().size(), 1u) << c.body;
    EXPECT_EQ(form.value().parts()[0].name, c.name) << c.body;
    EXPECT_EQ(form.value().parts()[0].fileName.value_or(""), c.fileName) << c.body;
    EXPECT_EQ(form.value().parts()[0].data, "x" == c.name ? "v" : "x") << c.body;
  }
}

TEST(Multipart, Refusals) {
  MultipartLimits small;
  small.maxParts = 2;
  small.maxHeaderBytes = 64;
  std::string field = part("form-data; name=\"a\"", "1");
  struct Case {
    std::string contentType;
    std::string body;
    std::string error;
  } cases[] = {
      {"application/json", field + kEnd, "request Content-Type isn't multipart/form-data"},
      {"", field + kEnd, "request Content-Type isn't multipart/form-data"},
      {"multipart/form-data", field + kEnd, "no multipart boundary param in Content-Type"},
      {"multipart/form-data; boundary=", field + kEnd,
       "no multipart boundary param in Content-Type"},
      {"multipart/form-data; boundary=" + std::string(71, 'b'), field + kEnd,
       "no multipart boundary param in Content-Type"},
      {"multipart/form-data; boundary=\"open", field + kEnd,
       "request Content-Type isn't multipart/form-data"},
      {kType, "", "multipart: closing boundary missing"},
      {kType, field, "multipart: closing boundary missing"},
      {kType, field + "------kestova7", "multipart: closing boundary missing"},
      {kType, field + "------kestova7\r\n", "multipart: closing boundary missing"},
      {kType, "------kestova7\r\nContent-Disposition: form-data; name=\"a\"\r\n",
       "multipart: closing boundary missing"},
      {kType, field + field + field + kEnd, "multipart: too many parts"},
      {kType, part("form-data; name=\"a\"", "1", "X-Long: " + std::string(60, 'x') + "\r\n") + kEnd,
       "multipart: part header too large"},
      {kType, "------kestova7\r\n" + std::string(100, 'h'), "multipart: part header too large"},
      {kType, part("form-data; name=\"a\"", "1", " folded: line\r\n") + kEnd,
       "multipart: malformed part header"},
      {kType, part("form-data; name=\"a", "1") + kEnd, "multipart: malformed part header"},
      {kType, part("form-data; name=\"a\"; name=\"b\"", "1") + kEnd,
       "multipart: malformed part header"},
      {kType, part("form-data; name=\"a\"", "1", "no colon\r\n") + kEnd,
       "multipart: malformed part header"},
  };
  for (const Case& c : cases) {
    Result<MultipartForm> form = MultipartForm::parse(c.contentType, c.body, small);
    ASSERT_FALSE(form.ok()) << c.contentType << " " << c.body;
    EXPECT_EQ(form.error().message(), c.error) << c.contentType << " " << c.body;
  }
}

TEST(Multipart, FileBaseName) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"card.png", "card.png"},
      {"../../etc/passwd", "passwd"},
      {"C:\\fakepath\\名刺.jpg", "名刺.jpg"},
      {"dir/", "dir"},
      {"a/b\\c", "c"},
      {"", ""},
      {"/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fileBaseName(c.in), c.out) << c.in;
}

}  // namespace
