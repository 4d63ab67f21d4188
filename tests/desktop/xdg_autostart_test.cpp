/*
 * Enables autostart entries in temporary folders and checks what they would launch, how they
 * report their state and how failures surface. The launch tests pass the written entry to
 * launched_argv and compare whole argument vectors, so quoting is judged by its effect; one test
 * pins the exact text instead. The test for the current process also sets process-wide environment
 * variables, which it clears before it ends.
 */
#include "platform/linux/xdg_autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/file_util.hpp"
#include "desktop/desktop_entry.hpp"
#include "support/temp_dir.hpp"

namespace pexalo::linux_platform {
namespace {

using xtest::launched_argv;

TEST(XdgAutostart, ExecLineStartsTheProgramHiddenWhateverItsPath) {
  // These paths mix spaces, quotes, dollar signs, backticks, backslashes, percent signs, a tab and
  // a line break. Each needs care in the Exec quoting or in the entry's string escaping; a bare
  // percent sign, for instance, would start a field code.
  for (const std::string exe : {"/usr/bin/pexalo", "/opt/My Apps/pexalo", "/home/o'neil/\"quoted\" dir/pexalo",
                                "/tmp/$HOME/`id`/back\\slash/100%/pexalo", "/tmp/tab\there/line\nbreak/pexalo"}) {
    SCOPED_TRACE(exe);
    TempDir tmp;
    XdgAutostart autostart(tmp.path() / "autostart", "com.pexalo.desktop", exe, "Pexalo");
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(launched_argv(autostart.entry_path()), (std::vector<std::string>{exe, "--hidden"}));
  }
}

TEST(XdgAutostart, ExecLineKeepsTheEnvironmentTheProgramRunsWith) {
  for (const std::string value : {"development", "a b", "$HOME `id` \"q\" 100%", "back\\slash"}) {
    SCOPED_TRACE(value);
    TempDir tmp;
    XdgAutostart autostart(tmp.path() / "autostart", "com.pexalo.desktop", "/opt/My Apps/pexalo", "Pexalo",
                           {{"APP_ENV", value}});
    ASSERT_TRUE(autostart.enable());
    // A value with spaces must stay inside one argument: "a b" arrives as the single element
    // "APP_ENV=a b", between env and the program.
    EXPECT_EQ(launched_argv(autostart.entry_path()),
              (std::vector<std::string>{"env", "APP_ENV=" + value, "/opt/My Apps/pexalo", "--hidden"}));
  }
}

TEST(XdgAutostart, TheEntryOfThisProcessNamesItsExecutableAndItsEnvironment) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  TempDir tmp;
  const std::string config = (tmp.path() / "config").string();
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ::unsetenv("APP_ENV");
  auto plain = XdgAutostart::for_current_process("com.pexalo.desktop");
  ASSERT_TRUE(plain.enable());
  EXPECT_EQ(plain.entry_path(), tmp.path() / "config" / "autostart" / "com.pexalo.desktop.desktop");
  EXPECT_EQ(launched_argv(plain.entry_path()), (std::vector<std::string>{self, "--hidden"}));

  ::setenv("APP_ENV", "staging", 1);
  // APP_ENV is unset again before enable(), so the staging value expected below has to be captured
  // while this object is made.
  auto staged = XdgAutostart::for_current_process("com.pexalo.desktop");
  ::unsetenv("APP_ENV");
  ::unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(staged.enable());
  EXPECT_EQ(launched_argv(staged.entry_path()), (std::vector<std::string>{"env", "APP_ENV=staging", self, "--hidden"}));
}

TEST(XdgAutostart, ExecLineText) {
  EXPECT_EQ(desktop_exec_argument("/opt/My App/pexalo"), "\"/opt/My App/pexalo\"");
  // Two layers of escaping add up: Exec quoting puts a backslash before each inner quote, then the
  // entry's string escaping doubles that backslash. The file therefore holds two backslashes
  // before each inner quote.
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
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // An entry the session was told to skip does not count.
  std::ofstream(autostart.entry_path(), std::ios::app) << "Hidden=true\n";
  EXPECT_EQ(autostart.is_enabled(), false);
  // Enabling again has to undo the appended Hidden line, otherwise the entry would still count as
  // disabled.
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(autostart.is_enabled(), true);

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
  EXPECT_EQ(autostart.is_enabled(), false);
}

TEST(XdgAutostart, FailuresAreReported) {
  TempDir tmp;
  // A regular file occupies the folder's name, so the entry has nowhere to go.
  std::ofstream(tmp.path() / "autostart") << "a file where the folder should be";
  XdgAutostart autostart(tmp.path() / "autostart", "com.pexalo.desktop", "/usr/bin/pexalo", "Pexalo");
  EXPECT_FALSE(autostart.enable());
  // Here the folder could be created; the empty program path alone must make enable() fail.
  XdgAutostart unknown(tmp.path() / "ok", "com.pexalo.desktop", "", "Pexalo");
  EXPECT_FALSE(unknown.enable());
}

}  // namespace
}  // namespace pexalo::linux_platform
