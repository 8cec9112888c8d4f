// Product templates: shared, named lists of research field labels. Choosing one
// when adding a research section gives the section those labels with empty
// values. A template is identified by its name, never deleted and never renamed,
// and protected by a revision number: a save must carry the id and revision it
// read (0 and 0 for a name not yet stored).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/json.h"
#include "storage/store.h"
#include "util/result.h"

struct ProductTemplate {
  int64_t id = 0;  // 0 for a template not yet stored
  std::string name;
  std::vector<std::string> fields;
  int64_t revision = 0;
  std::string updated_at;
};

// The template changed (or its name was taken) since it was read; answered 409.
extern const Error kTemplateConflict;

JSON productTemplateJSON(const ProductTemplate& t);

// Trims the name and labels in place and checks them; no database.
Status validateTemplate(ProductTemplate& t);

// GET and POST /api/product-templates.
void handleProductTemplates(Store& store, Exchange& ex);
