// What the handlers share, fixed at start-up and passed by reference.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

class Store;
class HttpServer;
class ShutdownControl;
class OptionalDialStore;
class PhoneRelay;

struct AppContext {
  Store& store;
  HttpServer& server;
  ShutdownControl& shutdown;
  OptionalDialStore& dialPrefs;
  PhoneRelay& relay;
  std::atomic<bool>& mobileConsentAccepted;  // the phone-link consent, never stored
  std::filesystem::path dataDir;
  std::string baseURL;  // http://127.0.0.1:<port>
  std::string token;    // the per-launch API token
  std::string proof;    // the instance proof written to current_ui.json

  // Run by the restore handler before any data is replaced: it must stop the phone
  // link and clear the phone-link consent flag, so that no phone follows or dials
  // leads while they change and the operator has to consent again. Start-up
  // installs it beside the relay.
  std::function<void()> beforeRestore;
};
