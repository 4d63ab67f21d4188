#include "services/context/applications.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "platform/fake/fake_applications.hpp"
#include "services/context/app_icon.hpp"

namespace pexalo {
namespace {

using json = nlohmann::json;
constexpr uint32_t kOwn = FakeApplicationSource::kOwnPid;

IconImage solid_icon(uint32_t argb, uint32_t size = 16) { return IconImage{size, size, std::vector<uint32_t>(size * size, argb)}; }

std::vector<std::string> names(const std::vector<AppInfo>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.name + "#" + std::to_string(a.pid));
  return out;
}

class ApplicationsTest : public ::testing::Test {
 protected:
  FakeApplicationSource source;
  DesktopApplications apps{source};
};

TEST_F(ApplicationsTest, FocusedAppKeepsTheLastOtherApplicationWhileThisProgramOrNothingIsInFront) {
  source.set_process(100, 1, solid_icon(0xff0000ff));
  source.set_process(200, 2, std::nullopt);
  struct Step {
    std::optional<DesktopApplication> front;
    std::optional<std::string> expected;  // name#pid of the answer
  } steps[] = {
      {DesktopApplication{kOwn, "Pexalo", true}, std::nullopt},   // nothing seen yet
      {std::nullopt, std::nullopt},
      {DesktopApplication{100, "Editor", true}, "Editor#100"},
      {DesktopApplication{kOwn, "Pexalo", true}, "Editor#100"},    // this program in front
      {std::nullopt, "Editor#100"},                                // nothing in front
      {DesktopApplication{200, std::nullopt, true}, std::nullopt},  // no name: nothing, memory kept
      {DesktopApplication{kOwn, "Pexalo", true}, "Editor#100"},
      {DesktopApplication{0, "No process", true}, std::nullopt},     // no process id
      {DesktopApplication{200, "Terminal", true}, "Terminal#200"},
      {DesktopApplication{kOwn, "Pexalo", true}, "Terminal#200"},
  };
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    source.set_frontmost(s.front);
    auto r = apps.focused_app();
    ASSERT_TRUE(r.has_value());
    if (!s.expected) {
      EXPECT_FALSE(r->has_value());
    } else {
      ASSERT_TRUE(r->has_value());
      EXPECT_EQ((*r)->name + "#" + std::to_string((*r)->pid), *s.expected);
    }
  }
}

TEST_F(ApplicationsTest, FocusedAppCarriesTheSameIconTextThatAppIconAnswersLater) {
  source.set_process(100, 1, solid_icon(0xff336699));
  source.set_frontmost(DesktopApplication{100, "Editor", true});
  auto focused = apps.focused_app();
  ASSERT_TRUE(focused && *focused);
  ASSERT_TRUE((*focused)->icon.has_value());
  EXPECT_EQ(apps.app_icon(100), (*focused)->icon);
  EXPECT_EQ(source.icon_requests(100), 1);
  json j = **focused;
  EXPECT_EQ(j, (json{{"name", "Editor"}, {"pid", 100}, {"icon", *(*focused)->icon}}));
}

TEST_F(ApplicationsTest, DesktopFailuresReachTheCaller) {
  source.fail("Cannot read the desktop's windows: cannot open the X display :9");
  EXPECT_EQ(apps.focused_app().error(), "Cannot read the desktop's windows: cannot open the X display :9");
  EXPECT_EQ(apps.running_apps().error(), "Cannot read the desktop's windows: cannot open the X display :9");
}

TEST_F(ApplicationsTest, RunningAppsSortByNameBytesAndTiesKeepTheDesktopOrder) {
  source.set_running({
      {10, "calendar", true},
      {11, "Zoom", true},
      {12, "\xC3\x89" "diteur", true},  // "Éditeur": after every ASCII name
      {13, "Notes", true},
      {14, "Notes", true},
      {15, "Note", true},  // a prefix sorts first
      {16, "Notes", true},
  });
  auto r = apps.running_apps();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(names(*r), (std::vector<std::string>{"Note#15", "Notes#13", "Notes#14", "Notes#16", "Zoom#11",
                                                  "calendar#10", "\xC3\x89" "diteur#12"}));
  for (const AppInfo& a : *r) EXPECT_EQ(json(a)["icon"], json(nullptr));
}

TEST_F(ApplicationsTest, RunningAppsSkipThisProgramIrregularNamelessAndWindowlessApplications) {
  source.set_running({
      {kOwn, "Pexalo", true},
      {20, "Panel", false},  // not in the task list
      {21, std::nullopt, true},
      {0, "Unknown", true},
      {22, "Browser", true},
      {23, "Daemon", true},  // owns no window
  });
  source.set_window_owners({kOwn, 20, 21, 22, 0});
  EXPECT_EQ(names(*apps.running_apps()), (std::vector<std::string>{"Browser#22"}));
  // Without any window owner known, every regular application but this program is listed.
  source.set_window_owners({});
  EXPECT_EQ(names(*apps.running_apps()), (std::vector<std::string>{"Browser#22", "Daemon#23"}));
}

TEST_F(ApplicationsTest, AnIconThatCannotBeHadIsAskedForOnce) {
  source.set_process(30, 7, std::nullopt);
  EXPECT_EQ(apps.app_icon(30), std::nullopt);
  EXPECT_EQ(apps.app_icon(30), std::nullopt);
  EXPECT_EQ(source.icon_requests(30), 1);
  // No such process: nothing, remembered as well.
  EXPECT_EQ(apps.app_icon(31), std::nullopt);
  EXPECT_EQ(apps.app_icon(31), std::nullopt);
  EXPECT_LE(source.icon_requests(31), 1);
}

TEST_F(ApplicationsTest, AReusedProcessIdGetsItsOwnIconAndAQuitProgramKeepsItsStoredOne) {
  source.set_process(40, 1000, solid_icon(0xffff0000));
  const auto red = apps.app_icon(40);
  ASSERT_TRUE(red.has_value());
  // The program quits: its stored icon is still the answer.
  source.end_process(40);
  EXPECT_EQ(apps.app_icon(40), red);
  // Another program starts under the same id: asked afresh, its own icon.
  source.set_process(40, 2000, solid_icon(0xff00ff00));
  const auto green = apps.app_icon(40);
  ASSERT_TRUE(green.has_value());
  EXPECT_NE(green, red);
  EXPECT_EQ(source.icon_requests(40), 2);
  // A process id seen first without a process, then taken by a program, shows that program's icon.
  EXPECT_EQ(apps.app_icon(41), std::nullopt);
  source.set_process(41, 5, solid_icon(0xff0000ff));
  EXPECT_TRUE(apps.app_icon(41).has_value());
}

TEST(ApplicationsCache, StaysWithinItsCapacityOldestFirst) {
  FakeApplicationSource source;
  DesktopApplications apps(source, 2);
  for (uint32_t pid : {1u, 2u, 3u}) source.set_process(pid, pid, solid_icon(0xff000000 | pid));
  apps.app_icon(1);
  apps.app_icon(2);
  apps.app_icon(3);  // evicts 1
  apps.app_icon(2);
  apps.app_icon(1);
  EXPECT_EQ(source.icon_requests(1), 2);
  EXPECT_EQ(source.icon_requests(2), 1);
}

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [in, out] : vectors) {
    EXPECT_EQ(base64_encode(std::span(reinterpret_cast<const uint8_t*>(in.data()), in.size())), out) << in;
  }
}

TEST(AppIcon, ScalesToThirtyTwoSquareKeepingAspectAndEdgeColours) {
  // 64 x 32, opaque red: fills the width, centred vertically, transparent above and below.
  IconImage wide{64, 32, std::vector<uint32_t>(64 * 32, 0xffff0000)};
  auto s = scale_icon(wide);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->width, 32u);
  EXPECT_EQ(s->height, 32u);
  EXPECT_EQ(s->argb[0], 0u);                       // top row: outside the image
  EXPECT_EQ(s->argb[16 * 32 + 16], 0xffff0000u);   // centre
  EXPECT_EQ(s->argb[31 * 32 + 31], 0u);
  // Half-transparent white next to opaque black keeps straight white, not grey, in its own pixels.
  IconImage mixed{2, 1, {0x80ffffff, 0xff000000}};
  auto m = scale_icon(mixed);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->argb[8 * 32 + 0] & 0x00ffffff, 0x00ffffffu);
  // Bad images give nothing.
  EXPECT_FALSE(scale_icon(IconImage{0, 0, {}}).has_value());
  EXPECT_FALSE(scale_icon(IconImage{2, 2, {1, 2, 3}}).has_value());
}

TEST(AppIcon, EncodesAPngInBase64) {
  auto text = icon_to_png_base64(solid_icon(0xff102030, 48));
  ASSERT_TRUE(text.has_value());
  // The PNG signature, base64-encoded.
  EXPECT_EQ(text->substr(0, 12), "iVBORw0KGgoA");
  EXPECT_EQ(text->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);
  EXPECT_EQ(text->size() % 4, 0u);
}

}  // namespace
}  // namespace pexalo
