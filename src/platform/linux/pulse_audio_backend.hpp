#pragma once
// The audio layer over PulseAudio (also served by PipeWire's pulse server).
//
// - Default host: microphones are the sources that are not monitors; output devices are the
//   sinks. Defaults are the server's default source (when it is not a monitor) and default sink.
// - System-audio host: one source per sink monitor, in sink order, offering 48000 Hz, 2 channels,
//   32-bit float (the server converts). Its primary source is the default sink's monitor.
// - A device's name is its description; a later device of the same kind with the same
//   description is named "<description> (2)", "(3)", ...
//
// Every enumeration opens a short connection of its own. Every stream has its own connection and
// threaded main loop, on whose thread its callbacks run; streams never move to another device,
// so a removed device ends the stream and is reported as device loss ("The requested device is
// no longer available ..."); refused access is reported as "Access denied".

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "platform/audio_backend.hpp"

namespace pexalo {

class PulseAudioBackend final : public AudioBackend {
 public:
  // `server`: a server address; nullopt uses the client's default (PULSE_SERVER, the user's
  // socket). A server is never spawned.
  explicit PulseAudioBackend(std::optional<std::string> server = std::nullopt);
  ~PulseAudioBackend() override;

  AudioHost& default_host() override;
  AudioHost& system_audio_host() override;

 private:
  class DefaultHost;
  class SystemHost;
  std::optional<std::string> server_;
  std::unique_ptr<DefaultHost> default_host_;
  std::unique_ptr<SystemHost> system_host_;
};

// Connects to the server and asks for its information; the error text when it does not answer
// within `timeout`.
std::expected<void, std::string> pulse_server_answers(const std::optional<std::string>& server,
                                                      std::chrono::milliseconds timeout);

}  // namespace pexalo
