#pragma once
// Opens addresses with xdg-open, started directly (posix_spawn, no shell) with the address as its
// single argument, the standard streams inherited and no other open descriptor. A detached thread
// waits for the child, so no zombie is left behind; its exit status is not looked at.

#include <string>

#include "platform/url_opener.hpp"

namespace pexalo::linux_platform {

class XdgUrlOpener final : public UrlOpener {
 public:
  // `program`: the opener; a name without "/" is looked up on PATH.
  explicit XdgUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}

  std::expected<void, std::string> open(std::string_view url) override;

 private:
  std::string program_;
};

}  // namespace pexalo::linux_platform
