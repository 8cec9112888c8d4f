// External dial preparation. The dial button of the calling view either copies
// the lead's number ("manual", the standard) or hands it to the program the PC
// has registered for tel: links ("external"). OptionalDialStore keeps that choice
// in optional_dial_prefs.json behind its own mutex, independent of the Store and
// the phone relay. PrepareExternalDial re-reads the lead at every press and
// refuses do-not-call leads and numbers that cannot be dialled; nothing here
// dials or records a call.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

#include "http/exchange.h"
#include "storage/store.h"

inline constexpr const char* kDialModeManual = "manual";
inline constexpr const char* kDialModeExternal = "external";

// The stored preference; JSON key "mode".
struct OptionalDialPrefs {
  std::string Mode;
};

class OptionalDialStore {
 public:
  explicit OptionalDialStore(std::filesystem::path prefsFile) : filepath(std::move(prefsFile)) {}

  // The stored mode: "manual" without a file or for a mode that is not one of
  // the two; the read or decode error for an unreadable or malformed file.
  Result<std::string> Load();

  // Writes `mode` (0600, replacing the file). An invalid mode is refused with
  // "発信方式が不正です" before anything is written.
  Status Save(const std::string& mode);

  std::mutex mu;
  const std::filesystem::path filepath;
};

bool validDialMode(const std::string& mode);

// What the browser copies or hands over: texts lead_id, name, number, uri.
struct DialPreparation {
  std::string lead_id;
  std::string name;
  std::string number;  // the digits and '+' of the stored phone, in order
  std::string uri;     // "tel:" + number
};

// Checks the id, re-reads the lead (Store mutex inside Get) and refuses leads and
// numbers that must not or cannot be dialled, each with its operator message.
Result<DialPreparation> PrepareExternalDial(Store& store, const std::string& id);

// /api/dial-mode: GET answers the mode, POST {"mode":...} saves it.
void handleDialMode(OptionalDialStore& prefs, Exchange& ex);
// /api/dial-prepare?id=<lead id>
void handleDialPrepare(Store& store, Exchange& ex);
