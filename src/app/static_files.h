// The embedded web folder, served as a file tree at "/". The files are compiled
// into the program at build time, so what a page loads always matches the server.
#pragma once

#include <cstddef>
#include <string_view>

#include "http/exchange.h"

struct EmbeddedFile {
  const char* path;  // relative to the web folder, '/'-separated ("views/calling.js")
  const unsigned char* data;
  size_t size;
  const unsigned char* brotli;  // the same bytes brotli-compressed at build time, or nullptr
  size_t brotliSize;
};

// Generated at build time from web/.
extern const EmbeddedFile kEmbeddedWeb[];
extern const size_t kEmbeddedWebCount;

// The file at `path` ("index.html", "views/calling.js"), or nullptr.
const EmbeddedFile* findWebFile(std::string_view path);

// "/" serves index.html; "/<file>" the file with a type chosen by its extension,
// in its stored brotli form when the client accepts it; "/index.html" redirects
// permanently to "/" keeping the query; otherwise 404.
void serveStatic(Exchange& ex);
