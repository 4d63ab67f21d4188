#pragma once
// Opens an address in the user's default browser or mail program. The caller decides which
// addresses may be opened; an implementation hands the address over whole, as one argument, and
// never through a shell. open() returns once the opener has started: it neither waits for the
// browser nor reports what the opener did afterwards. Failures are plain error texts.

#include <expected>
#include <string>
#include <string_view>

namespace pexalo {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual std::expected<void, std::string> open(std::string_view url) = 0;
};

}  // namespace pexalo
