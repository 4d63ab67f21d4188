/*
 * Walks the open and save dialogs and the file commands from the router to the disk, using a
 * temporary folder and queued dialog answers. A path picked in a dialog becomes a grant for the
 * window that asked, and the next matching read or write uses it up. The application data folder
 * needs no grant, provided the path really ends inside it. The tests therefore keep user files in
 * a separate "home" folder, where success depends on a grant alone.
 */
#include "commands/file_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "base/file_util.hpp"
#include "commands/plugin_commands.hpp"
#include "platform/fake/fake_shell.hpp"
#include "support/temp_dir.hpp"

namespace pexalo {
namespace {

using nlohmann::json;

// The file dialogs and file commands as a page reaches them: through the IPC router, its
// permission check and the extension commands, on the fake shell (answered inline).
class FileCommandsTest : public ::testing::Test {
 protected:
  // The file scope has to know the data folder, since reads there are allowed without a dialog.
  // The windows are added because the commands are called on behalf of their labels.
  FileCommandsTest() {
    app.shell = &shell;
    app.container = std::make_shared<Container>();
    app.data_dir = tmp.path() / "data";
    app.file_scope.app_data = app.data_dir;
    std::filesystem::create_directories(app.data_dir);
    std::filesystem::create_directories(tmp.path() / "home");
    for (const char* label : {"main", "overlay", "notification", "ask-pexalo-panel"}) shell.add_window(label);
  }

  CommandResult call(const std::string& command, json args, const std::string& label = "main") {
    std::optional<CommandResult> answer;
    router.handle(command, std::move(args), label, true, [&](const CommandResult& r) { answer = r; });
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  // Writes in binary mode so that the bytes on disk are exactly the ones given, which the base64
  // checks rely on. The file lands outside the data folder.
  std::string user_file(const std::string& name, const std::string& content) {
    auto path = tmp.path() / "home" / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  CommandResult read(const std::string& path, const std::string& label = "main") {
    return call("plugin:fs|read_file", {{"path", path}}, label);
  }

  TempDir tmp;
  BuildContext context = create_build_context().value();
  App app;
  FakeShell shell;
  // The order of these members matters: the dispatcher and the extension commands are built from
  // the App and the context, and the router from both of them and the context's permissions.
  Dispatcher dispatcher{app};
  ExtensionCommands extensions{app, context};
  IpcRouter router{dispatcher, extensions, *context.permissions};
};

TEST_F(FileCommandsTest, EachPickedFileMayBeReadOnceByItsWindowAndNothingElse) {
  const auto notes = user_file("notes.md", "# Hi\n");
  // The length of 10 is given explicitly because the content holds a zero byte, where a plain C
  // string would end.
  const auto photo = user_file("photo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  const auto other = user_file("secret.txt", "not picked");
  shell.queue_file_dialog_answer({.paths = {notes, photo}});

  auto picked = call("plugin:dialog|open",
                     {{"options", {{"multiple", true}, {"filters", {{{"name", "Supported Files"}, {"extensions", {"md", "png"}}}}}}}});
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(*picked, json({notes, photo}));
  ASSERT_EQ(shell.file_dialogs().size(), 1u);
  EXPECT_EQ(shell.file_dialogs()[0].second.filters, (std::vector<FileFilter>{{"Supported Files", {"md", "png"}}}));
  EXPECT_TRUE(shell.file_dialogs()[0].second.multiple);

  // The refused attempt from the other window does not use up the grant: the main window still
  // reads the photo two lines below.
  EXPECT_FALSE(read(photo, "ask-pexalo-panel")) << "another window has no grant";
  // File contents travel as base64: the five bytes of "# Hi" and its newline become "IyBIaQo=".
  EXPECT_EQ(read(notes), json("IyBIaQo="));
  EXPECT_EQ(read(photo), json("iVBORw0KGgoA/w=="));
  // The first two paths have spent their grant and the third was never picked; all get the same
  // error, so it does not tell the reasons apart.
  for (const auto& path : {notes, photo, other}) {
    auto again = read(path);
    ASSERT_FALSE(again) << path;
    EXPECT_EQ(again.error(), "forbidden path: " + path);
  }
}

TEST_F(FileCommandsTest, OpenAnswersOnePathNullWhenCancelledAndTheShellsError) {
  const auto notes = user_file("notes.md", "x");
  shell.queue_file_dialog_answer({.paths = {notes}});
  EXPECT_EQ(call("plugin:dialog|open", {{"options", json::object()}}), json(notes));
  // The queued answer was used by the call before, and an empty queue acts as a cancelled dialog.
  EXPECT_EQ(call("plugin:dialog|open", json::object()), json(nullptr));
  shell.queue_file_dialog_answer({.error = "no display"});
  EXPECT_EQ(call("plugin:dialog|open", json::object()),
            std::unexpected(std::string("Failed to open the file dialog: no display")));
  // Filters must be a list of objects; a bare string is rejected.
  EXPECT_FALSE(call("plugin:dialog|open", {{"options", {{"filters", "txt"}}}}));
}

TEST_F(FileCommandsTest, TheSavedPathMayBeWrittenOnceAndNotRead) {
  const auto target = (tmp.path() / "home" / "Transcript.txt").string();
  shell.queue_file_dialog_answer({.paths = {target}});
  EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", "Transcript.txt"}}}}), json(target));
  EXPECT_EQ(shell.file_dialogs().at(0).second.default_path, "Transcript.txt");

  // A save grant covers writing only, and this refused read leaves it intact for the write that
  // follows.
  EXPECT_FALSE(read(target));
  EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", target}, {"contents", "Line 1\nLine 2"}}), json(nullptr));
  EXPECT_EQ(read_file(target).value(), "Line 1\nLine 2");
  EXPECT_FALSE(call("plugin:fs|write_text_file", {{"path", target}, {"contents", "again"}}));
  // The second write was refused before touching the file, so the first text is still whole.
  EXPECT_EQ(read_file(target).value(), "Line 1\nLine 2");
  EXPECT_EQ(call("plugin:dialog|save", json::object()), json(nullptr));
}

TEST_F(FileCommandsTest, TheApplicationFoldersAreReadableWithoutADialogButNotThroughALinkOut) {
  std::ofstream(app.data_dir / "screenshot.png") << "png";
  EXPECT_EQ(read((app.data_dir / "screenshot.png").string()), json("cG5n"));

  const auto outside = user_file("private.txt", "private");
  // The link itself lies in the data folder but its target does not, so a check of the path's text
  // alone would let it through. The ".." path below starts with the data folder in the same way
  // and also leads out.
  std::filesystem::create_symlink(outside, app.data_dir / "link.txt");
  EXPECT_FALSE(read((app.data_dir / "link.txt").string()));
  EXPECT_FALSE(read((app.data_dir / ".." / "home" / "private.txt").string()));
  EXPECT_FALSE(read("home/private.txt"));
  EXPECT_FALSE(read(app.data_dir.string())) << "a folder is not a file";
}

}  // namespace
}  // namespace pexalo
