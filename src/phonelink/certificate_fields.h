// The fields every certificate the phone link issues needs filled in the same
// way: a random serial, a common name, and extensions written in OpenSSL's
// configuration syntax ("critical,CA:TRUE,pathlen:0").
#pragma once

#include <string>

#include "phonelink/x509_objects.h"

// A uniformly random serial number in [0, 2^128) as 16 big-endian bytes, or
// the random source's error.
Result<std::string> randomSerial();

// Gives `cert` a fresh randomSerial.
Status setSerial(X509* cert);
Status setCommonName(X509_NAME* name, const char* commonName);
// Adds one extension; `issuer` is the signing certificate (itself when self-signed).
Status addExtension(X509* cert, X509* issuer, int nid, const char* value);
