// What the handlers share, fixed at start-up and passed by reference.
#pragma once

#include <filesystem>
#include <string>

class Store;
class HttpServer;
class ShutdownControl;
class OptionalDialStore;

struct AppContext {
  Store& store;
  HttpServer& server;
  ShutdownControl& shutdown;
  OptionalDialStore& dialPrefs;
  std::filesystem::path dataDir;
  std::string baseURL;  // http://127.0.0.1:<port>
  std::string token;    // the per-launch API token
  std::string proof;    // the instance proof written to current_ui.json
};
