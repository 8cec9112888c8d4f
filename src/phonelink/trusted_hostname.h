// The host name of the trusted LAN HTTPS mode: a fully qualified name inside a
// public domain, since the operator's certificate comes from a publicly
// trusted authority, which issues only for such names.
#pragma once

#include <string_view>

// True when `name` is lower case, at most 253 characters, free of ":/\?#@ ",
// not an IP address, has at least three labels of 1 to 63 characters of
// [a-z0-9-] (no hyphen at either end), and its last label has two characters
// or more and is none of "local", "internal", "localhost", "invalid", "test".
bool validTrustedHostname(std::string_view name);
