// POST /api/business-card/ocr: a card photograph in, its recognised text and
// candidate lead fields out. The upload is checked in a fixed order before any
// pixel is decoded (form, size, type by content, size from the header), lives only
// in a private temporary folder that is gone before the answer is sent, and is
// recognised on this PC within a time limit. Nothing is stored; no lock is taken.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "http/exchange.h"
#include "util/result.h"

// The route's handler.
void cardOCRHTTP(Exchange& ex);

// Writes the copy of `bytes` whose longer side is 1800 pixels (nearest neighbour)
// to `output` as PNG, owner read/write only. Errors: the decoder's or the file's.
Status prepareCardForNativeOCR(std::string_view bytes, const std::filesystem::path& output);

// 25 seconds, or the milliseconds in KESTOVA_TEST_OCR_TIME_LIMIT_MS: an override
// that exists only so tests of the time limit need not wait 25 seconds.
std::chrono::milliseconds cardOCRTimeLimit();
