// Meeting audio plays in the program's web view with only the GStreamer plugins that the Debian
// package's dependencies bring: GStreamer is pointed at the plugins of the installed packages that
// the package's Depends reach (tests/package/gst_plugins_of_package.sh), the shell's main window
// plays a short tone in each format the pages accept, and the private sound server receives it.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/build_context.hpp"
#include "desktop/package/package_fixture.hpp"
#include "desktop/shell/gtk_pump.hpp"
#include "desktop/shell/page_script.hpp"
#include "desktop/startup/program_home.hpp"
#include "platform/linux/gtk_shell.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::linux_platform {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}

// The loudest sample of signed 16-bit little-endian audio.
int peak_of(const std::string& pcm) {
  int peak = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | (static_cast<uint8_t>(pcm[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak;
}

TEST(PackagedWebviewAudio, MeetingAudioPlaysWithThePackagesGStreamerPlugins) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-env";
  TempDir tmp;
  auto deb = xtest::built_package();
  ASSERT_TRUE(deb) << deb.error();
  const auto plugins = tmp.path() / "gst-plugins";
  const std::string listed = xtest::run_command(fmt::format("'{}/tests/package/gst_plugins_of_package.sh' '{}' '{}' 2>&1",
                                                            PEXALO_SOURCE_DIR, deb->string(), plugins.string()));
  std::cout << listed;
  ASSERT_FALSE(std::filesystem::is_empty(plugins)) << listed;
  // Before anything starts GStreamer here or in the web process, which inherits the environment.
  ::setenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.c_str(), 1);
  ::setenv("GST_PLUGIN_PATH_1_0", "", 1);
  ::setenv("GST_REGISTRY_1_0", (tmp.path() / "gst-registry.bin").c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "run under scripts/test-env";

  auto built = create_build_context();
  ASSERT_TRUE(built) << built.error();
  BuildContext context = std::move(*built);
  std::erase_if(context.windows, [](const WindowConfig& w) { return w.label != "main"; });
  GtkShellOptions options;
  options.context = &context;
  options.ephemeral_web_data = true;
  options.runtime_dir = tmp.path();
  auto shell = std::make_unique<GtkShell>(std::move(options));
  ASSERT_TRUE(shell->create_windows());
  WebKitWebView* view = shell->web_view("main");
  ASSERT_TRUE(xtest::pump_until([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && is_app_origin_url(uri) && !webkit_web_view_is_loading(view);
  }));

  // A half-second 440 Hz tone in each format, with the type the pages give a file of that name.
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"},   {"aac", "audio/aac"}, {"ogg", "audio/ogg"},
      {"webm", "audio/webm"}, {"flac", "audio/flac"}, {"wav", "audio/wav"}};
  json files = json::array();
  for (const auto& [ext, type] : formats) {
    const std::string bytes = xtest::slurp(fmt::format("{}/tests/desktop/package/audio/tone.{}", PEXALO_SOURCE_DIR, ext));
    ASSERT_FALSE(bytes.empty()) << ext;
    files.push_back({{"ext", ext}, {"type", type}, {"data", base64(bytes)}});
  }

  // What the sound server's output receives while the page plays.
  const auto captured = tmp.path() / "captured.raw";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const pid_t recorder = xtest::spawn_program(
      {"parec", "-d", "sys_out.monitor", "--raw", "--format=s16le", "--rate=16000", "--channels=1",
       "--latency-msec=20", captured.string()},
      env, tmp.path() / "parec.log");
  ASSERT_GT(recorder, 0);

  // Each file plays from a blob address, one after the other, to its end.
  auto played = xtest::run_page_script(view, fmt::format(R"(
    const results = [];
    for (const f of {}) {{
      const bytes = Uint8Array.from(atob(f.data), c => c.charCodeAt(0));
      const url = URL.createObjectURL(new Blob([bytes], {{type: f.type}}));
      const audio = new Audio();
      results.push(await new Promise(resolve => {{
        audio.onended = () => resolve({{ext: f.ext, ended: true, duration: Math.round(audio.duration * 10) / 10}});
        audio.onerror = () => resolve({{ext: f.ext, error: `${{audio.error && audio.error.code}} ${{audio.error && audio.error.message}}`}});
        audio.src = url;
        audio.play().catch(e => resolve({{ext: f.ext, error: String(e)}}));
      }}));
      URL.revokeObjectURL(url);
    }}
    return results;)", files.dump()), 60s);
  ::kill(recorder, SIGTERM);
  ::waitpid(recorder, nullptr, 0);
  ASSERT_TRUE(played) << played.error();

  ASSERT_EQ(played->size(), formats.size()) << played->dump();
  for (const json& r : *played) {
    EXPECT_EQ(r.value("ended", false), true) << r.dump();
    EXPECT_NEAR(r.value("duration", 0.0), 0.5, 0.15) << r.dump();
  }
  const std::string pcm = xtest::slurp(captured);
  EXPECT_GT(pcm.size(), 16000u * 2) << "less than a second of audio was recorded";
  EXPECT_GT(peak_of(pcm), 4000) << "the tones did not reach the sound server";
  shell.reset();
}

}  // namespace
}  // namespace pexalo::linux_platform
