#pragma once
// The one service container of the process. Members are shared so that commands, tasks and
// handlers can hold any of them as long as they need; the container itself never changes after
// start-up.

#include <memory>

#include "app/state.hpp"
#include "base/http_client.hpp"

namespace pexalo {

class RecordingService;
class AuthService;
class TranscriptionService;

struct Container {
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<RecordingService> recording_service;
  std::shared_ptr<AuthService> auth_service;
  std::shared_ptr<TranscriptionService> transcription_service;
  std::shared_ptr<HttpClient> http_client = std::make_shared<HttpClient>();
};

}  // namespace pexalo
