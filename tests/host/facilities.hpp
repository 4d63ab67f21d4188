#pragma once
// Scripting hooks of the test host: `POST /__fake/<facility>` hands the JSON body to the handler
// registered under that facility name and answers its JSON value (200) or its error text (400).
//
// Registering a facility: add a line to register_fake_facilities() in facilities.cpp, e.g.
//
//   facilities.add("permissions", [fakes](const nlohmann::json& body) -> FacilityResult { ... });
//
// A handler runs on an HTTP worker thread, concurrently with commands; it must do its own locking.
// The fakes it drives are reachable through HostFakes (extend that struct with a pointer to a new fake).

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pexalo {

class FakeShell;
struct App;
class CommandStandIns;
class DeepLinkFake;
class EventHub;
class IpcLog;
class FakeUrlOpener;
class FakePermissionProvider;
class FakeMicDetectorControl;

using FacilityResult = std::expected<nlohmann::json, std::string>;
using FacilityHandler = std::function<FacilityResult(const nlohmann::json& body)>;

// The fakes and test-host parts a facility may drive. Every pointer lives as long as the host.
struct HostFakes {
  App* app = nullptr;
  FakeShell* shell = nullptr;
  CommandStandIns* stand_ins = nullptr;
  DeepLinkFake* deep_link = nullptr;
  EventHub* events = nullptr;
  IpcLog* ipc_log = nullptr;
  FakeUrlOpener* url_opener = nullptr;
  // Null when the host runs on the real audio server (--audio=pulse): the facility then refuses.
  FakePermissionProvider* permissions = nullptr;
  FakeMicDetectorControl* mic_detector = nullptr;
};

class FakeFacilities {
 public:
  // Registers `handler` under `name` (lower case letters, digits and "-"); a name already taken or
  // malformed is refused.
  std::expected<void, std::string> add(std::string name, FacilityHandler handler);
  bool has(const std::string& name) const;
  std::vector<std::string> names() const;
  // Runs the facility; an unknown name answers "unknown fake facility: {name}".
  FacilityResult handle(const std::string& name, const nlohmann::json& body) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FacilityHandler, std::less<>> handlers_;
};

// Registers every facility: the host's own ("shell", "commands", "deep-link", "events",
// "ipc-log", "url-opener", "auth-state", "dialog") and those of the platform fakes ("permissions",
// "mic-detector").
std::expected<void, std::string> register_fake_facilities(FakeFacilities& facilities, const HostFakes& fakes);

}  // namespace pexalo
