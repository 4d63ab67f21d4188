#include <gtest/gtest.h>

#include "app/container.hpp"
#include "app/error.hpp"
#include "app/state.hpp"

namespace pexalo {
namespace {

TEST(AppError, DisplayTexts) {
  struct Case {
    AppError error;
    const char* text;
  };
  const Case cases[] = {
      {AppError::audio_device("x"), "Audio device error: x"},
      {AppError::recording("x"), "Recording error: x"},
      {AppError::authentication("x"), "Authentication error: x"},
      {AppError::transcription("x"), "Transcription error: x"},
      {AppError::network("x"), "Network error: x"},
      {AppError::io("x"), "IO error: x"},
      {AppError::serialization("x"), "Serialization error: x"},
      {AppError::store("x"), "Store error: x"},
      {AppError::window("x"), "Window management error: x"},
      {AppError::macos_delegate("x"), "macOS delegate error: x"},
      {AppError::system_tray("x"), "System tray error: x"},
      {AppError::plugin("x"), "Plugin initialization error: x"},
      {AppError::deep_link("x"), "Deep link error: x"},
      {AppError::permission("x"), "Permission error: x"},
      {AppError::configuration("x"), "Configuration error: x"},
      {AppError::shell("x"), "GTK error: x"},
      {AppError::image("x"), "Image processing error: x"},
      {AppError::unauthorized(), "Unauthorized"},
      {AppError::internal("x"), "Internal error: x"},
  };
  for (auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
  EXPECT_TRUE(AppError::network("x").has_cause());
  EXPECT_FALSE(AppError::store("x").has_cause());
}

TEST(AppState, InitialFlagsAndRecords) {
  AppState s;
  EXPECT_FALSE(s.authenticated->load());
  EXPECT_FALSE(s.features_restricted->load());
  EXPECT_TRUE(s.ask_panel_restricted->load());
  EXPECT_FALSE(s.version_check_deferred->load());
  EXPECT_EQ(*s.mic_monitor->read(), nullptr);

  auto r = s.recording_state->read();
  EXPECT_TRUE(r->failed_chunk_queue.empty());
  EXPECT_FALSE(r->transcription_id || r->session_start_error || r->active_mic_name || r->power_assertion_id ||
               r->started_at || r->last_audio_at);
  EXPECT_EQ(r->chunk_store, nullptr);
  EXPECT_EQ(r->session_start_attempts, 0u);
  EXPECT_FALSE(r->is_recording || r->is_paused || r->device_switch_requested || r->is_finalizing ||
               r->is_discarding || r->finalization_failed || r->discard_failed || r->session_discarded ||
               r->session_start_pending);

  auto a = s.audio_state->read();
  EXPECT_FALSE(a->mic_sample_rate || a->system_sample_rate || a->pipeline_done_rx);
  EXPECT_FALSE(a->mic_buffer || a->system_buffer || a->mic_stream || a->system_stream || a->pipeline_running ||
               a->mic_device || a->system_device);
}

TEST(AppState, AskPanelRuleTruthTable) {
  for (int bits = 0; bits < 8; ++bits) {
    AppState s;
    const bool auth = bits & 1, restricted = bits & 2, panel_restricted = bits & 4;
    s.authenticated->store(auth);
    s.features_restricted->store(restricted);
    s.ask_panel_restricted->store(panel_restricted);
    EXPECT_EQ(s.ask_panel_allowed(), auth && !restricted && !panel_restricted) << bits;
  }
}

TEST(Container, HoldsOneStateAndOneHttpClient) {
  Container c;
  ASSERT_NE(c.state, nullptr);
  ASSERT_NE(c.http_client, nullptr);
  EXPECT_EQ(c.http_client->options().connect_timeout, std::chrono::milliseconds(10000));
}

}  // namespace
}  // namespace pexalo
