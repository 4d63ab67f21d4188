/*
 * Tests how audio devices are named, listed and chosen by default. Parsing and display() are
 * checked as inverses of each other, and a fake backend with a default host and a system-audio
 * host supplies devices for the listing and the default lookups. Both hosts matter for outputs:
 * system-audio sources are registered as inputs of their host but reported as output devices.
 */
#include <gtest/gtest.h>

#include "audio/device.hpp"
#include "platform/fake/fake_audio.hpp"

namespace pexalo {
namespace {

struct ParseCase {
  std::string text;
  std::optional<AudioDevice> device;  // nullopt: fails with `error`
  std::string error;
};

TEST(AudioDeviceTest, ParsesDisplayForms) {
  const std::string no_type = "Device type (input/output) not specified in the name";
  // Suffixes that touch are all removed, but a space ends the stripping: "Studio Mic
  // (input)(input)" gives "Studio Mic", while "Mic(input) (input)" keeps "Mic(input)". A suffix of
  // the other type stays in the name. A bare "(input)" is accepted with an empty name, although
  // empty text is an error.
  const std::vector<ParseCase> cases = {
      {"", std::nullopt, "Device name cannot be empty"},
      {"   ", std::nullopt, "Device name cannot be empty"},
      {"Studio Mic", std::nullopt, no_type},
      {"Studio Mic (input) ", std::nullopt, no_type},  // the type test looks at the untrimmed end
      {"input)", std::nullopt, no_type},
      {"Display 1 (output)", AudioDevice{"Display 1", DeviceType::Output}, ""},
      {"Studio Mic (input)", AudioDevice{"Studio Mic", DeviceType::Input}, ""},
      {"Studio Mic (Input)", AudioDevice{"Studio Mic", DeviceType::Input}, ""},
      {"Studio Mic (INPUT)", AudioDevice{"Studio Mic", DeviceType::Input}, ""},
      {"(input)", AudioDevice{"", DeviceType::Input}, ""},
      {"(output)", AudioDevice{"", DeviceType::Output}, ""},
      {"Studio Mic (input)(input)", AudioDevice{"Studio Mic", DeviceType::Input}, ""},
      {"  Padded   (output)", AudioDevice{"Padded", DeviceType::Output}, ""},
      {"Mic(input) (input)", AudioDevice{"Mic(input)", DeviceType::Input}, ""},
      {"USB Audio (2) (input)", AudioDevice{"USB Audio (2)", DeviceType::Input}, ""},
      {"Line (input) (output)", AudioDevice{"Line (input)", DeviceType::Output}, ""},
  };
  for (const auto& c : cases) {
    auto r = AudioDevice::from_name(c.text);
    if (c.device) {
      // Asserted before the dereference below; the message shows the parse error.
      ASSERT_TRUE(r.has_value()) << "'" << c.text << "': " << r.error();
      EXPECT_EQ(*r, *c.device) << "'" << c.text << "' gave '" << r->name << "'";
    } else {
      ASSERT_FALSE(r.has_value()) << "'" << c.text << "' parsed as '" << r->name << "'";
      EXPECT_EQ(r.error(), c.error) << "'" << c.text << "'";
    }
  }
}

TEST(AudioDeviceTest, DisplayFormRoundTrips) {
  // Names that contain parts of a suffix survive because display() puts a space before its own.
  // None starts or ends with a space, since parsing trims those away.
  for (const std::string name : {"Studio Mic", "Display 1", "Monitor of Built-in Audio", "x", "Mic(input)",
                                 "Über Mikrofon", "A (2)", "Speakers (output"}) {
    for (DeviceType type : {DeviceType::Input, DeviceType::Output}) {
      const AudioDevice d{name, type};
      auto parsed = AudioDevice::from_name(d.display());
      ASSERT_TRUE(parsed.has_value()) << d.display();
      EXPECT_EQ(*parsed, d) << d.display();
    }
  }
  EXPECT_EQ(AudioDevice({"Studio Mic", DeviceType::Input}).display(), "Studio Mic (input)");
  EXPECT_EQ(fmt::format("{}", AudioDevice{"Display 1", DeviceType::Output}), "Display 1 (output)");
}

TEST(AudioDeviceTest, OutputNameFilter) {
  EXPECT_TRUE(should_include_output_device("HDMI Output"));
  EXPECT_FALSE(should_include_output_device("Desk Speakers"));
  EXPECT_FALSE(should_include_output_device("MacBook SPEAKERS"));
  EXPECT_FALSE(should_include_output_device("Sam's AirPods Pro"));
  EXPECT_FALSE(should_include_output_device("airpods"));
  // Only the plural is filtered: "Speaker" stays, while "Speakers" is dropped in any letter case.
  EXPECT_TRUE(should_include_output_device("Speaker"));
}

FakeDeviceSpec device(std::string name, bool input, bool output) {
  FakeDeviceSpec s;
  s.name = std::move(name);
  s.input = input;
  s.output = output;
  return s;
}

std::vector<std::string> displays(const std::vector<AudioDevice>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.display());
  return out;
}

TEST(AudioDeviceTest, ListsInFourPasses) {
  FakeAudioBackend backend;
  auto& host = backend.default_host();
  // Dropped by the name filter of pass 3, but not listed under any other type, so pass 4 brings it
  // back as an output.
  host.add_device(device("Desk Speakers", false, true));
  host.add_device(device("Headset", true, true));
  host.add_device(device("Studio Mic", true, false));
  auto unreadable = device("Broken", true, true);
  // A device whose name cannot be read is left out of every pass without failing the listing.
  unreadable.name_readable = false;
  host.add_device(unreadable);
  host.add_device(device("HDMI", false, true));
  // Appears only as an input: the filter rejects its output side, and pass 4 skips it because the
  // name is already listed.
  host.add_device(device("AirPods", true, true));
  host.add_device(device("Aggregate", false, false));  // neither input nor output
  host.add_device(device("Aggregate", false, false));  // same name again: listed once
  // Added as inputs, yet pass 2 lists them as outputs.
  backend.system_audio_host().add_device(device("Display 1", true, false));
  backend.system_audio_host().add_device(device("Display 2", true, false));

  auto list = list_audio_devices(backend);
  ASSERT_TRUE(list.has_value()) << list.error();
  EXPECT_EQ(displays(*list), (std::vector<std::string>{
                                 // pass 1: every input, unfiltered
                                 "Headset (input)", "Studio Mic (input)", "AirPods (input)",
                                 // pass 2: system-audio sources in the system's order
                                 "Display 1 (output)", "Display 2 (output)",
                                 // pass 3: outputs passing the name filter
                                 "Headset (output)", "HDMI (output)",
                                 // pass 4: the rest of the devices whose name is not listed yet
                                 "Desk Speakers (output)", "Aggregate (output)"}));
}

TEST(AudioDeviceTest, ListingFailsOnlyForTheFirstThreePasses) {
  FakeAudioBackend backend;
  backend.default_host().add_device(device("Studio Mic", true, false));
  backend.system_audio_host().add_device(device("Display 1", true, false));

  // The default host still works here, but the error replaces the whole list instead of shortening
  // it.
  backend.system_audio_host().fail_enumeration("shareable content unavailable");
  auto list = list_audio_devices(backend);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "shareable content unavailable");

  // Passing nullopt ends the simulated failure.
  backend.system_audio_host().fail_enumeration(std::nullopt);
  // A system-audio host without devices is no error, unlike one that cannot enumerate; the list
  // just lacks its entries.
  backend.system_audio_host().remove_device("Display 1");
  list = list_audio_devices(backend);
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(displays(*list), (std::vector<std::string>{"Studio Mic (input)"}));

  // The microphone is still registered, but the list fails with the host's own text.
  backend.default_host().fail_enumeration("host gone");
  list = list_audio_devices(backend);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "host gone");
}

TEST(AudioDeviceTest, DefaultsAndFallbacks) {
  FakeAudioBackend backend;
  auto& host = backend.default_host();
  auto& system = backend.system_audio_host();

  // With no devices at all, both lookups return an error text rather than an empty device.
  EXPECT_EQ(default_input_device(backend).error(), "No default input device found");
  EXPECT_EQ(default_output_device(backend).error(), "No default output device found");

  host.add_device(device("Studio Mic", true, false));
  host.add_device(device("Headset", true, true));
  host.set_default_input("Headset");
  host.set_default_output("Headset");
  EXPECT_EQ(*default_input_device(backend), (AudioDevice{"Headset", DeviceType::Input}));
  // No system-audio source: the default host's default output device.
  EXPECT_EQ(*default_output_device(backend), (AudioDevice{"Headset", DeviceType::Output}));

  // The first system-audio source wins, even though the default host has a default output set.
  system.add_device(device("Display 7", true, false));
  system.add_device(device("Display 9", true, false));
  EXPECT_EQ(*default_output_device(backend), (AudioDevice{"Display 7", DeviceType::Output}));

  // A system-audio host that cannot enumerate falls back as well.
  system.fail_enumeration("no shareable content");
  EXPECT_EQ(*default_output_device(backend), (AudioDevice{"Headset", DeviceType::Output}));
  system.fail_enumeration(std::nullopt);

  // An unreadable primary source name falls back; an unreadable default microphone name fails.
  system.remove_device("Display 7");
  system.remove_device("Display 9");
  auto hidden = device("Display 3", true, false);
  hidden.name_readable = false;
  system.add_device(hidden);
  // The unreadable source is skipped in favour of the default host's output, without an error.
  EXPECT_EQ(*default_output_device(backend), (AudioDevice{"Headset", DeviceType::Output}));

  auto broken = device("Broken Mic", true, false);
  broken.name_readable = false;
  host.add_device(broken);
  // Readable microphones are still registered, but the input lookup does not fall back to them.
  host.set_default_input("Broken Mic");
  EXPECT_EQ(default_input_device(backend).error(), "The device name cannot be read");

  // Clearing the defaults is enough to make both lookups fail. "Studio Mic" and "Headset" still
  // exist, and neither is chosen in place of a missing default.
  host.set_default_input(std::nullopt);
  host.set_default_output(std::nullopt);
  EXPECT_EQ(default_input_device(backend).error(), "No default input device found");
  EXPECT_EQ(default_output_device(backend).error(), "No default output device found");
}

}  // namespace
}  // namespace pexalo
