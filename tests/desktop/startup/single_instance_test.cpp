// The single-instance guard: the first instance listens on a private socket, later launches hand
// over their arguments and working directory byte for byte, a socket left by an ended process is
// replaced, and the folder is private to the user.

#include "platform/linux/single_instance.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "support/temp_dir.hpp"

namespace pexalo::linux_platform {
namespace {

// Plays both sides of the guard within one process: acquire on the same folder and name either
// yields an instance to keep or reports that the launch was handed over. The helpers below tell
// these outcomes apart. A request reaches the first instance's callback once serve has been
// called, and a promise carries it back to the test. The last two tests check the choice of folder
// and the message encoding without an instance.
constexpr std::string_view kId = "com.pexalo.desktop";

// Null on an error, but also when the launch was forwarded, and then no expectation fails here;
// callers therefore assert the pointer.
std::unique_ptr<SingleInstance> primary(const std::filesystem::path& dir, const LaunchRequest& launch = {}) {
  auto claimed = SingleInstance::acquire(dir, kId, launch);
  EXPECT_TRUE(claimed) << (claimed ? "" : claimed.error());
  if (!claimed || !std::holds_alternative<std::unique_ptr<SingleInstance>>(*claimed)) return nullptr;
  return std::move(std::get<std::unique_ptr<SingleInstance>>(*claimed));
}

// False for an error as well as for a launch that became the instance itself.
bool forwarded(const std::expected<SingleInstanceResult, std::string>& r) {
  return r && std::holds_alternative<LaunchForwarded>(*r);
}

TEST(SingleInstanceTest, ALaterLaunchHandsItsArgumentsAndFolderToTheRunningInstance) {
  TempDir dir;
  auto first = primary(dir.path());
  ASSERT_TRUE(first);
  struct stat st{};
  ASSERT_EQ(::lstat(first->socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::promise<LaunchRequest> received;
  first->serve([&](LaunchRequest launch) { received.set_value(std::move(launch)); });
  // Blanks, a line break, bytes beyond ASCII and an empty last argument would each show up a
  // hand-over that splits or trims its text.
  const LaunchRequest launch{{"pexalo://m/1?a=b", "two words", "line\nbreak", "h\xc3\xa9", ""}, "/home/u/dir"};
  EXPECT_TRUE(forwarded(SingleInstance::acquire(dir.path(), kId, launch)));
  auto got = received.get_future();
  // The limit makes a request that never arrives fail the test instead of hanging it.
  ASSERT_EQ(got.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(got.get(), launch);
}

TEST(SingleInstanceTest, ALaunchWaitsUntilTheRunningInstanceServes) {
  TempDir dir;
  auto first = primary(dir.path());
  ASSERT_TRUE(first);
  std::promise<LaunchRequest> received;
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first->serve([&](LaunchRequest launch) { received.set_value(std::move(launch)); });
  });
  EXPECT_TRUE(forwarded(SingleInstance::acquire(dir.path(), kId, {{"--hidden"}, "/"})));
  // The thread uses first and received by reference, so it must end before they do.
  later.join();
  EXPECT_EQ(received.get_future().get().args, std::vector<std::string>{"--hidden"});
}

TEST(SingleInstanceTest, ASocketLeftByAnEndedInstanceIsReplaced) {
  TempDir dir;
  const auto socket_path = dir.path() / (std::string(kId) + ".sock");
  {
    // A bound socket whose process is gone: the file stays, nobody listens.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto first = primary(dir.path());
  ASSERT_TRUE(first);
  std::promise<LaunchRequest> received;
  first->serve([&](LaunchRequest launch) { received.set_value(std::move(launch)); });
  EXPECT_TRUE(forwarded(SingleInstance::acquire(dir.path(), kId, {{"again"}, "/"})));
  EXPECT_EQ(received.get_future().get().args, std::vector<std::string>{"again"});

  // Once the instance ends, its socket is gone and the next launch runs as the instance.
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(socket_path));
  EXPECT_TRUE(primary(dir.path()));
}

TEST(SingleInstanceTest, TheRuntimeFolderIsPrivateToTheUser) {
  TempDir dir;
  const auto shared = dir.path() / "shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  auto inside = private_runtime_dir(shared, kId);
  ASSERT_TRUE(inside) << inside.error();
  // In a folder open to everyone, the guard gets a subfolder named after the program and the user:
  // for user id 1000, "com.pexalo.desktop-1000".
  EXPECT_EQ(*inside, shared / fmt::format("{}-{}", kId, ::geteuid()));
  struct stat st{};
  ASSERT_EQ(::lstat(inside->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(dir.path().c_str(), 0700);
  // A folder that already has mode 0700 is used as it is, with no subfolder.
  EXPECT_EQ(private_runtime_dir(dir.path(), kId), dir.path());

  // A link in place of the private folder is refused.
  const auto other = dir.path() / "other";
  std::filesystem::create_directory(other);
  ::chmod(other.c_str(), 01777);
  // The link's target is the folder just accepted above, so the refusal comes from the link and
  // not from the target's mode.
  std::filesystem::create_directory_symlink(dir.path(), other / fmt::format("{}-{}", kId, ::geteuid()));
  EXPECT_FALSE(private_runtime_dir(other, kId));
}

TEST(SingleInstanceTest, IncompleteMessagesAreNotLaunches) {
  EXPECT_EQ(decode_launch(encode_launch({{"a", ""}, "/x"})), (LaunchRequest{{"a", ""}, "/x"}));
  // The length is given because the text holds a zero byte, where a plain C string would stop. The
  // "a" after it has no zero byte of its own, so the message counts as cut off.
  EXPECT_EQ(decode_launch(std::string_view("/x\0a", 4)), std::nullopt);
  EXPECT_EQ(decode_launch(""), std::nullopt);
}

}  // namespace
}  // namespace pexalo::linux_platform
