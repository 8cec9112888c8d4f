#include "phonelink/phone_server.h"

#include <iostream>
#include <system_error>

#include "phonelink/phone_guard.h"
#include "phonelink/phone_pages.h"
#include "phonelink/phone_routes.h"

ServerLimits phoneServerLimits() {
  ServerLimits limits;
  limits.headBytes = 16 * 1024;
  limits.headTime = std::chrono::seconds(5);
  limits.requestTime = std::chrono::seconds(8);
  limits.bodyPause = std::chrono::seconds(8);
  limits.writeTime = std::chrono::seconds(8);
  limits.idleTime = std::chrono::seconds(30);
  // Above the few hundred half-open connections a LAN neighbour can hold
  // within the head time-out, so the paired phone still gets in.
  limits.maxConnections = 512;
  limits.ioThreads = 1;
  limits.workerThreads = 4;
  return limits;
}

namespace {

// mobileHTTPServer: the phone's route table.
Router phoneRouter(PhoneRelay& relay, const PhoneServerConfig& config) {
  Router r;
  auto page = [](const char* path, const char* file, const char* type) {
    return Route{path, false, {"GET"}, {}, WrongMethod::kText, [file, type](Exchange& ex) {
                   servePhonePage(ex, file, type);
                 }};
  };
  r.add(page("/mobile", "mobile.html", "text/html; charset=utf-8"));
  r.add(page("/mobile.js", "mobile.js", "application/javascript; charset=utf-8"));
  r.add(page("/mobile.css", "mobile.css", "text/css; charset=utf-8"));
  // The two POST routes check the method themselves, after the Origin check.
  BodyLimit body{kPhoneBodyLimit, true};
  std::string baseURL = config.baseURL;
  r.add(Route{
      "/phone/request", false, {}, body, WrongMethod::kNotChecked, [&relay, baseURL](Exchange& ex) {
        phoneRequest(relay, baseURL, ex);
      }});
  r.add(Route{"/phone/status", false, {"GET"}, {}, WrongMethod::kText, [&relay](Exchange& ex) {
                phoneStatus(relay, ex);
              }});
  Route current{"/phone/current", false, {"GET"}, {}, WrongMethod::kText, [&relay](Exchange& ex) {
                  phoneCurrent(relay, ex);
                }};
  current.answerAtOnce = [&relay](Exchange& ex) { return phoneCurrentAtOnce(relay, ex); };
  r.add(std::move(current));
  r.add(Route{"/phone/dial-check",
              false,
              {},
              body,
              WrongMethod::kNotChecked,
              [&relay, baseURL](Exchange& ex) { phoneDialCheck(relay, baseURL, ex); }});
  return r;
}

}  // namespace

Result<std::unique_ptr<PhoneServer>> PhoneServer::listen(const std::string& address, int port) {
  std::unique_ptr<PhoneServer> server(new PhoneServer());
  Result<int> bound = server->http_.listen(address, port);
  if (!bound.ok()) return bound.error();
  server->listenerAddress_ = address + ":" + std::to_string(bound.value());
  return server;
}

PhoneServer::~PhoneServer() {
  close();
}

Status PhoneServer::useTLS(const TLSIdentity& identity) {
  return http_.useTLS(identity.chainPEM, identity.keyPEM);
}

Status PhoneServer::serve(PhoneRelay& relay, PhoneServerConfig config) {
  RequestCheck guard = [config](const Request& req, Response& res) {
    return phoneGuard(config, req, res);
  };
  http_.configure(Site{phoneRouter(relay, config), std::move(guard), nullptr});
  try {
    thread_ = std::thread([this] {
      // serveMobile: a server closed by close() ends quietly; anything else is
      // reported where the phone link's warnings go.
      Result<bool> served = http_.serve();
      if (!served.ok()) std::cerr << "スマホ連携: " << served.error().message() << std::endl;
    });
  } catch (const std::system_error& e) {
    return Error(std::string("スマホ連携: ") + e.what());
  }
  return OkStatus();
}

void PhoneServer::close() {
  http_.stop(std::chrono::milliseconds(0));
  if (thread_.joinable()) thread_.join();
}
