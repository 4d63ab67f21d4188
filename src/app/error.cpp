/*
 * Turns an AppError into its display text by putting a prefix chosen by kind in front of the
 * payload, and tells which kinds carry the text of an underlying error. Both depend only on the
 * stored kind and payload.
 */
#include "app/error.hpp"

#include <fmt/format.h>

namespace pexalo {

bool AppError::has_cause() const {
  // Must agree with the factories that take a cause; a new factory of that sort needs its kind
  // added here.
  return kind_ == Kind::Network || kind_ == Kind::Io || kind_ == Kind::Serialization || kind_ == Kind::Shell;
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::AudioDevice:
      return fmt::format("Audio device error: {}", payload_);
    case Kind::Recording:
      return fmt::format("Recording error: {}", payload_);
    case Kind::Authentication:
      return fmt::format("Authentication error: {}", payload_);
    case Kind::Transcription:
      return fmt::format("Transcription error: {}", payload_);
    case Kind::Network:
      return fmt::format("Network error: {}", payload_);
    case Kind::Io:
      return fmt::format("IO error: {}", payload_);
    case Kind::Serialization:
      return fmt::format("Serialization error: {}", payload_);
    case Kind::Store:
      return fmt::format("Store error: {}", payload_);
    case Kind::Window:
      return fmt::format("Window management error: {}", payload_);
    case Kind::MacOSDelegate:
      return fmt::format("macOS delegate error: {}", payload_);
    case Kind::SystemTray:
      return fmt::format("System tray error: {}", payload_);
    case Kind::Plugin:
      return fmt::format("Plugin initialization error: {}", payload_);
    case Kind::DeepLink:
      return fmt::format("Deep link error: {}", payload_);
    case Kind::Permission:
      return fmt::format("Permission error: {}", payload_);
    case Kind::Configuration:
      return fmt::format("Configuration error: {}", payload_);
    case Kind::Shell:
      // The prefix comes from kShellShortName, so a payload "x" gives "GTK error: x".
      return fmt::format("{} error: {}", kShellShortName, payload_);
    case Kind::Image:
      return fmt::format("Image processing error: {}", payload_);
    case Kind::Unauthorized:
      // The payload is left out, even if the constructor was given one.
      return "Unauthorized";
    case Kind::Internal:
      return fmt::format("Internal error: {}", payload_);
  }
  // Reached only when kind_ holds a value outside the enumerators listed above.
  return payload_;
}

}  // namespace pexalo
