#include "app/static_files.h"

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

std::string rawQuery(const httplib::Request& req) {
  size_t q = req.target.find('?');
  return q == std::string::npos ? "" : req.target.substr(q + 1);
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
    std::string query = rawQuery(ex.req);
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
  ex.res.set_content(reinterpret_cast<const char*>(file->data), file->size, contentTypeFor(name));
}
