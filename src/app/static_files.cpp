#include "app/static_files.h"

#include <charconv>
#include <string>

namespace {

const char* contentTypeFor(std::string_view path) {
  struct Type {
    const char* ext;
    const char* type;
  };
  static const Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".csv", "text/csv; charset=utf-8"},
      {".webmanifest", "application/manifest+json"},
  };
  for (const Type& t : kTypes) {
    std::string_view ext(t.ext);
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return t.type;
  }
  return "application/octet-stream";
}

// Whether an Accept-Encoding value admits brotli ("br", not with q=0).
bool acceptsBrotli(std::string_view accepted) {
  while (!accepted.empty()) {
    size_t comma = accepted.find(',');
    std::string_view item = accepted.substr(0, comma);
    accepted = comma == std::string_view::npos ? std::string_view() : accepted.substr(comma + 1);
    size_t semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding != "br") continue;
    std::string_view params = semi == std::string_view::npos ? "" : item.substr(semi + 1);
    size_t q = params.find("q=");
    if (q == std::string_view::npos) return true;
    std::string_view value = params.substr(q + 2);
    double weight = 0;
    std::from_chars(value.data(), value.data() + value.size(), weight);
    return weight > 0;
  }
  return false;
}

}  // namespace

const EmbeddedFile* findWebFile(std::string_view path) {
  for (size_t i = 0; i < kEmbeddedWebCount; ++i) {
    if (path == kEmbeddedWeb[i].path) return &kEmbeddedWeb[i];
  }
  return nullptr;
}

void serveStatic(Exchange& ex) {
  const std::string& path = ex.req.path;
  if (path == "/index.html" || (path.size() > 11 && path.ends_with("/index.html"))) {
    const std::string& query = ex.req.rawQuery;
    std::string target = path.substr(0, path.size() - 10);
    if (!query.empty()) target += "?" + query;
    ex.res.status = 301;
    setHeader(ex.res, "Location", target);
    return;
  }
  std::string name = path.substr(1);
  if (name.empty() || name.back() == '/') name += "index.html";
  const EmbeddedFile* file = findWebFile(name);
  if (file == nullptr) {
    textResp(ex.res, 404, "404 page not found");
    return;
  }
  ex.res.status = 200;
  ex.res.set("Content-Type", contentTypeFor(name));
  if (file->brotli == nullptr) {
    ex.res.body.assign(reinterpret_cast<const char*>(file->data), file->size);
    return;
  }
  ex.res.set("Vary", "Accept-Encoding");
  if (acceptsBrotli(ex.header("Accept-Encoding"))) {
    ex.res.set("Content-Encoding", "br");
    ex.res.body.assign(reinterpret_cast<const char*>(file->brotli), file->brotliSize);
  } else {
    ex.res.body.assign(reinterpret_cast<const char*>(file->data), file->size);
  }
}
