#pragma once
// The error type of the services. Every variant has a fixed display text; a command whose service
// fails rejects with exactly that text.

#include <string>
#include <string_view>

namespace pexalo {

class AppError {
 public:
  enum class Kind {
    AudioDevice,
    Recording,
    Authentication,
    Transcription,
    Network,
    Io,
    Serialization,
    Store,
    Window,
    MacOSDelegate,
    SystemTray,
    Plugin,
    DeepLink,
    Permission,
    Configuration,
    Shell,
    Image,
    Unauthorized,
    Internal,
  };

  AppError(Kind kind, std::string payload = {}) : kind_(kind), payload_(std::move(payload)) {}

  static AppError audio_device(std::string s) { return {Kind::AudioDevice, std::move(s)}; }
  static AppError recording(std::string s) { return {Kind::Recording, std::move(s)}; }
  static AppError authentication(std::string s) { return {Kind::Authentication, std::move(s)}; }
  static AppError transcription(std::string s) { return {Kind::Transcription, std::move(s)}; }
  // Typed causes: an HTTP client error, an input-output error, a JSON error, a shell error.
  static AppError network(std::string cause) { return {Kind::Network, std::move(cause)}; }
  static AppError io(std::string cause) { return {Kind::Io, std::move(cause)}; }
  static AppError serialization(std::string cause) { return {Kind::Serialization, std::move(cause)}; }
  static AppError shell(std::string cause) { return {Kind::Shell, std::move(cause)}; }
  static AppError store(std::string s) { return {Kind::Store, std::move(s)}; }
  static AppError window(std::string s) { return {Kind::Window, std::move(s)}; }
  static AppError macos_delegate(std::string s) { return {Kind::MacOSDelegate, std::move(s)}; }
  static AppError system_tray(std::string s) { return {Kind::SystemTray, std::move(s)}; }
  static AppError plugin(std::string s) { return {Kind::Plugin, std::move(s)}; }
  static AppError deep_link(std::string s) { return {Kind::DeepLink, std::move(s)}; }
  static AppError permission(std::string s) { return {Kind::Permission, std::move(s)}; }
  static AppError configuration(std::string s) { return {Kind::Configuration, std::move(s)}; }
  static AppError image(std::string s) { return {Kind::Image, std::move(s)}; }
  static AppError unauthorized() { return {Kind::Unauthorized}; }
  static AppError internal(std::string s) { return {Kind::Internal, std::move(s)}; }

  Kind kind() const { return kind_; }
  // The payload text (for typed variants, the cause's own text).
  const std::string& payload() const { return payload_; }
  // True for the variants built from a typed cause (Network, Io, Serialization, Shell).
  bool has_cause() const;

  std::string display() const;

  bool operator==(const AppError&) const = default;

 private:
  Kind kind_;
  std::string payload_;
};

// Name of the shell at the start of a Shell error's display text.
inline constexpr std::string_view kShellShortName = "GTK";

}  // namespace pexalo
