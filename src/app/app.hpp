#pragma once
// The application handle handed to commands, handlers and tasks: the shell, the container, the
// executor, the clock, the desktop hooks and the data folders. Built once at start-up; the
// pointers it holds live for the whole process.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/capabilities.hpp"
#include "app/container.hpp"
#include "app/error.hpp"
#include "app/liveness.hpp"
#include "app/settings_store.hpp"
#include "base/clock.hpp"
#include "base/executor.hpp"
#include "platform/autostart.hpp"
#include "platform/desktop_hooks.hpp"
#include "platform/mic_detector.hpp"
#include "platform/shell.hpp"

namespace pexalo {

class VersionGate;
class Updater;
class AudioBackend;
class PermissionProvider;
class UrlOpener;
class MeetingRecordingLink;
class PowerAssertions;
class ContextCaptureService;
class ScreenshotService;

struct App {
  Shell* shell = nullptr;
  std::shared_ptr<Container> container;
  TaskExecutor* executor = nullptr;
  Clock* clock = &real_clock();
  DesktopHooks* hooks = nullptr;
  std::filesystem::path data_dir;  // $XDG_DATA_HOME/<identifier>, mode 0700
  std::filesystem::path log_dir;   // $XDG_STATE_HOME/<identifier>/logs
  // The folders of the pages' file-system scope; an unset folder admits nothing.
  ScopeDirectories file_scope;
  AudioBackend* audio_backend = nullptr;     // the audio input layer
  PermissionProvider* permissions = nullptr;  // microphone / screen-recording permissions
  // The open key-value stores (settings.json, ...), one per file.
  std::shared_ptr<StoreRegistry> stores = std::make_shared<StoreRegistry>();
  // Launch at login; null where the platform has none.
  Autostart* autostart = nullptr;
  // The main window's page liveness probes.
  std::shared_ptr<WebviewLiveness> liveness = std::make_shared<WebviewLiveness>();
  // The minimum-version check (API base address, running version); null until assembled.
  std::shared_ptr<VersionGate> version_gate;
  // Release check, download and install of updates; null until assembled.
  std::shared_ptr<Updater> updater;
  // Opens addresses in the user's browser (open_browser); null where none is assembled.
  UrlOpener* url_opener = nullptr;
  // Makes a new microphone-use detector for the platform (meeting monitor, manual detection);
  // empty where none is assembled.
  MicDetectorFactory mic_detector_factory;
  // What the meeting monitor asks of the recording side; null until the recording service is
  // assembled (then no recording counts as running and nothing is auto-paused).
  std::shared_ptr<MeetingRecordingLink> meeting_recording;
  // Keeps the computer awake while recording; null where none is assembled (nothing is held).
  PowerAssertions* power = nullptr;
  // The applications, icons and window text of the desktop for the ask panel; null where none is
  // assembled (the context-capture commands then answer that it is not available).
  ContextCaptureService* context_capture = nullptr;
  // Interactive and silent screenshots for the ask panel; null where none is assembled (the
  // screenshot commands and the capture shortcut then answer that screenshots are not available).
  ScreenshotService* screenshots = nullptr;
};

}  // namespace pexalo
