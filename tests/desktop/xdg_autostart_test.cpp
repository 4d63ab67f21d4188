#include "platform/linux/xdg_autostart.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/file_util.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::linux_platform {
namespace {

// The program and arguments a desktop session runs for an entry: the Exec value as GLib's key
// file reader unescapes it, "%%" turned into "%", then split by GLib's shell-quote rules.
std::vector<std::string> launched_argv(const std::filesystem::path& entry) {
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> out;
  if (g_key_file_load_from_file(kf, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    std::string line = exec ? exec : "";
    g_free(exec);
    for (size_t p = 0; (p = line.find("%%", p)) != std::string::npos; ++p) line.erase(p, 1);
    gint argc = 0;
    gchar** argv = nullptr;
    if (g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) {
      for (gint i = 0; i < argc; ++i) out.emplace_back(argv[i]);
      g_strfreev(argv);
    }
  }
  g_key_file_free(kf);
  return out;
}

TEST(XdgAutostart, ExecLineStartsTheProgramHiddenWhateverItsPath) {
  for (const std::string exe : {"/usr/bin/pexalo", "/opt/My Apps/pexalo", "/home/o'neil/\"quoted\" dir/pexalo",
                                "/tmp/$HOME/`id`/back\\slash/100%/pexalo", "/tmp/tab\there/line\nbreak/pexalo"}) {
    SCOPED_TRACE(exe);
    TempDir tmp;
    XdgAutostart autostart(tmp.path() / "autostart", "com.pexalo.desktop", exe, "Pexalo");
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(launched_argv(autostart.entry_path()), (std::vector<std::string>{exe, "--hidden"}));
  }
}

TEST(XdgAutostart, ExecLineText) {
  EXPECT_EQ(desktop_exec_argument("/opt/My App/pexalo"), "\"/opt/My App/pexalo\"");
  EXPECT_EQ(desktop_exec_argument("/a \"b\"/c"), "\"/a \\\\\"b\\\\\"/c\"");
  EXPECT_EQ(autostart_desktop_entry("/opt/My App/pexalo", "Pexalo"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Pexalo\n"
            "Exec=\"/opt/My App/pexalo\" --hidden\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(XdgAutostart, EnableDisableAndStatus) {
  TempDir tmp;
  XdgAutostart autostart(tmp.path() / "config" / "autostart", "com.pexalo.desktop", "/usr/bin/pexalo", "Pexalo");
  EXPECT_EQ(autostart.is_enabled(), false);
  EXPECT_TRUE(autostart.disable()) << "removing an absent entry succeeds";

  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.entry_path(), tmp.path() / "config" / "autostart" / "com.pexalo.desktop.desktop");
  EXPECT_EQ(autostart.is_enabled(), true);
  struct stat st {};
  ASSERT_EQ(::stat(autostart.entry_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // An entry the session was told to skip does not count.
  std::ofstream(autostart.entry_path(), std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(autostart.is_enabled(), false);
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST(XdgAutostart, FailuresAreReported) {
  TempDir tmp;
  std::ofstream(tmp.path() / "autostart") << "a file where the folder should be";
  XdgAutostart autostart(tmp.path() / "autostart", "com.pexalo.desktop", "/usr/bin/pexalo", "Pexalo");
  EXPECT_FALSE(autostart.enable());
  XdgAutostart unknown(tmp.path() / "ok", "com.pexalo.desktop", "", "Pexalo");
  EXPECT_FALSE(unknown.enable());
}

}  // namespace
}  // namespace pexalo::linux_platform
