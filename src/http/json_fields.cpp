#include "http/json_fields.h"

#include <cmath>

const char* jsonKindName(const JSON& v) {
  switch (v.type()) {
    case JSON::value_t::string:
      return "string";
    case JSON::value_t::boolean:
      return "bool";
    case JSON::value_t::array:
      return "array";
    case JSON::value_t::object:
      return "object";
    case JSON::value_t::null:
      return "null";
    default:
      return "number";
  }
}

JSONFields::JSONFields(const JSON& value) : value_(value) {
  if (!value.is_object() && !value.is_null()) {
    error_ = Error(std::string("json: cannot unmarshal ") + jsonKindName(value) + " into object");
  }
}

const JSON* JSONFields::lookup(const char* key) {
  if (error_ || !value_.is_object()) return nullptr;
  auto it = value_.find(key);
  if (it == value_.end() || it->is_null()) return nullptr;
  return &*it;
}

bool JSONFields::has(const char* key) const {
  if (!value_.is_object()) return false;
  auto it = value_.find(key);
  return it != value_.end() && !it->is_null();
}

void JSONFields::fail(const char* key, const JSON& got, const char* want) {
  error_ = Error(std::string("json: cannot unmarshal ") + jsonKindName(got) + " into field " + key +
                 " of type " + want);
}

JSONFields& JSONFields::text(const char* key, std::string& out) {
  if (const JSON* v = lookup(key)) {
    if (v->is_string())
      out = v->get<std::string>();
    else
      fail(key, *v, "string");
  }
  return *this;
}

JSONFields& JSONFields::integer(const char* key, int64_t& out) {
  if (const JSON* v = lookup(key)) {
    if (v->is_number_integer()) {
      if (v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX))
        fail(key, *v, "int64");
      else
        out = v->get<int64_t>();
    } else if (v->is_number_float()) {
      double d = v->get<double>();
      if (std::floor(d) == d && std::fabs(d) < 9.2e18)
        out = static_cast<int64_t>(d);
      else
        fail(key, *v, "int64");
    } else {
      fail(key, *v, "int64");
    }
  }
  return *this;
}

JSONFields& JSONFields::boolean(const char* key, bool& out) {
  if (const JSON* v = lookup(key)) {
    if (v->is_boolean())
      out = v->get<bool>();
    else
      fail(key, *v, "bool");
  }
  return *this;
}

JSONFields& JSONFields::texts(const char* key, std::vector<std::string>& out) {
  if (const JSON* v = lookup(key)) {
    if (!v->is_array()) {
      fail(key, *v, "[]string");
      return *this;
    }
    std::vector<std::string> items;
    for (const JSON& item : *v) {
      if (item.is_null()) {
        items.emplace_back();
      } else if (item.is_string()) {
        items.push_back(item.get<std::string>());
      } else {
        fail(key, item, "string");
        return *this;
      }
    }
    out = std::move(items);
  }
  return *this;
}

JSONFields& JSONFields::raw(const char* key, JSON& out) {
  if (error_ || !value_.is_object()) return *this;
  auto it = value_.find(key);
  if (it != value_.end()) out = *it;
  return *this;
}
