// multipart/form-data bodies (RFC 7578) as the card upload sends them: the whole
// body, already read within the route's limit, is split into its parts in memory.
// A body must end with its closing boundary; the number of parts and the size of
// each part's header block are bounded, so a hostile body costs no more than its
// own bytes. Part contents are not copied: they point into the form's own body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

struct MultipartLimits {
  size_t maxParts = 100;
  size_t maxHeaderBytes = 8 * 1024;  // one part's header lines together
};

struct FormPart {
  std::string name;                     // the name parameter of Content-Disposition
  std::optional<std::string> fileName;  // the filename parameter as sent, when there is one
  std::string contentType;              // as sent; "" when absent
  std::string_view data;                // the content, inside the form's body
};

class MultipartForm {
 public:
  // Splits `body` by the boundary that `contentType` (the request's Content-Type
  // header) names. Errors are short English texts: "request Content-Type isn't
  // multipart/form-data", "no multipart boundary param in Content-Type",
  // "multipart: closing boundary missing", "multipart: too many parts",
  // "multipart: part header too large", "multipart: malformed part header".
  static Result<MultipartForm> parse(std::string_view contentType, std::string body,
                                     const MultipartLimits& limits = {});

  // The first part named `name` that carries a non-empty file name; nullptr when none.
  const FormPart* file(std::string_view name) const;

  // The content of the first part named `name` without a file name; "" when none.
  std::string value(std::string_view name) const;

  const std::vector<FormPart>& parts() const { return parts_; }

 private:
  std::unique_ptr<const std::string> body_;  // on the heap, so parts stay valid when moved
  std::vector<FormPart> parts_;
};

inline constexpr const char* kNoSuchFile = "http: no such file";

// The last element of a file name as a browser or an older client may send it,
// split at both '/' and '\'.
std::string fileBaseName(std::string_view fileName);
