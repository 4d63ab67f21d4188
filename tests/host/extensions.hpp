#pragma once
// The shell extension commands ("plugin:{extension}|{command}") that the test host answers in
// place of the desktop shell: page-to-page events and the deep-link extension's current addresses.
// Any other extension command is rejected like an unknown command.

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "host_parts.hpp"
#include "platform/shell.hpp"

namespace pexalo {

class HostExtensions {
 public:
  HostExtensions(Shell& shell, DeepLinkFake& deep_link) : shell_(shell), deep_link_(deep_link) {}

  static bool is_extension_command(std::string_view name) { return name.starts_with("plugin:"); }

  // "plugin:event|emit" {event, payload}: to every window.
  // "plugin:event|emit_to" {target, event, payload}: to the window labelled `target`.
  // "plugin:deep-link|get_current": the current deep-link addresses, or null when there are none.
  std::expected<nlohmann::json, std::string> call(const std::string& name, const nlohmann::json& args);

 private:
  Shell& shell_;
  DeepLinkFake& deep_link_;
};

}  // namespace pexalo
