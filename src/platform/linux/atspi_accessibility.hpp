#pragma once
// The accessibility interface on Linux: AT-SPI, spoken directly over D-Bus (GDBus) on a private
// connection to the accessibility bus. GDBus is thread-safe and needs no main loop on the calling
// thread, so reads may run on any thread at the same time, and nothing here touches the
// toolkit's own accessibility bridge of this process.
//
// - enabled(): the accessibility bus's org.a11y.Status IsEnabled is true (the desktop's
//   accessibility switch; applications that follow it expose their trees only then).
// - enable(): sets IsEnabled to true, as an assistive program would; the desktop keeps it on.
// - application(pid): the registered application whose bus connection belongs to `pid` (the bus
//   tells the process, the application cannot claim another's).
// - Roles: web documents are web areas; headings, list items; labels, static texts and paragraphs
//   are static text; a text view is a text area (a single-line one a text field); entries are text
//   fields, search or address fields when the page marks them so; password texts are passwords,
//   whose text, name and selection are never read.
// - Values are read through the Text interface (at most 4000 characters, object replacement
//   characters dropped); descriptions are the accessible name, else the description.
// - Every call has a time-out (`call_timeout`); one that times out ends every further read of that
//   application in the same capture, and a capture reads nothing after `capture_deadline`.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/accessibility.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace pexalo::linux_platform {

struct AtspiOptions {
  std::chrono::milliseconds call_timeout{1000};
  std::chrono::milliseconds capture_deadline{5000};
};

class AtspiAccessibility final : public AccessibilitySource {
 public:
  explicit AtspiAccessibility(AtspiOptions options = {});
  ~AtspiAccessibility() override;

  bool enabled() override;
  void enable() override;
  std::unique_ptr<AccessibleApplication> application(uint32_t pid) override;

 private:
  std::shared_ptr<GDBusConnection> accessibility_bus();

  AtspiOptions options_;
  std::mutex mutex_;  // guards bus_
  std::shared_ptr<GDBusConnection> bus_;
};

}  // namespace pexalo::linux_platform
