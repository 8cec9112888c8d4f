/*
 * Answers one embedded web file by name with the given content type and no caching, or 404 when no
 * such file exists.
 */
#include "phonelink/phone_pages.h"

#include "app/static_files.h"

void servePhonePage(Exchange& ex, const char* file, const char* contentType) {
  const EmbeddedFile* found = findWebFile(file);
  if (found == nullptr) return textResp(ex.res, 404, "not found");
  ex.res.status = 200;
  setHeader(ex.res, "Content-Type", contentType);
  setHeader(ex.res, "Cache-Control", "no-store");
  ex.res.body.assign(reinterpret_cast<const char*>(found->data), found->size);
}
