// connect_device and disconnect_device through a real shell App, against the fake adb whose phone
// runs the fake scrcpy server (real H.264/H.265 from ffmpeg).
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../tests/fakes/adb/fake_adb.hpp"
#include "app_test_support.hpp"
#include "commands_test_support.hpp"
#include "ombrisk/core/adb.hpp"
#include "platform/codec/base64.hpp"
#include "state.hpp"

namespace morvantel::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
namespace shell = platform::shell;

constexpr const char* serial = "R58";

// A shell App holding AppState with the session commands, the page that calls them, and a phone.
class Phone {
 public:
  // Members are declared in the order their initializers need: the environment entries read the
  // fake's state directory and the temporary resource path. The app is built only after the
  // environment and the placeholder server file are in place.
  explicit Phone(json server_options)
      : fake_(process_fake_adb()),
        fake_dir_("FAKE_ADB_DIR", fake_.state_dir().string()),
        resources_env_("MORVANTEL_RESOURCE_DIR", resources_.path().string()),
        port_env_("MORVANTEL_SCRCPY_PORT", std::to_string(fakes::free_local_port())),
        audio_env_("SDL_AUDIODRIVER", "dummy") {
    std::filesystem::create_directories(resources_.path() / "resources");
    // A placeholder file under resources; its contents are not a real server.
    std::ofstream(resources_ / "resources/scrcpy-server-v2.7") << "PK fake server";
    fake_.set_scenario(fakes::scrcpy_phone(std::move(server_options)));

    app_ = command_test_app();
    page_ = std::make_unique<shell::testing::TestPage>(*app_);
  }
  // Disconnects, then waits up to 20 s for the fake's server processes to end, so nothing spills
  // into the next test.
  ~Phone() {
    // Ends what a test left running while the fake still answers.
    call("disconnect_device");
    wait_until([&] { return fake_.running_servers().empty(); });
  }

  // onFrame names the page channel the frames go to, as __CHANNEL__:N, and the settings are passed
  // as given.
  static json connect_args(int channel, const std::string& codec, bool audio = false) {
    return {{"serial", serial},
            {"onFrame", "__CHANNEL__:" + std::to_string(channel)},
            {"settings", {{"max_size", 0}, {"max_fps", 30}, {"video_bit_rate", 2000000},
                          {"video_codec", codec}, {"audio", audio}}}};
  }

  Reply call(const std::string& name, json args = json::object()) {
    return reply_of(page_->call(*app_, name, std::move(args)));
  }

  // Sends all calls at once and answers their replies in call order.
  std::vector<Reply> call_together(const std::vector<std::pair<std::string, json>>& calls) {
    std::vector<std::uint64_t> ids;
    for (const auto& [name, args] : calls) {
      ids.push_back(next_callback_);
      app_->receive(page_->page, json{{"cmd", name}, {"callback", next_callback_++}, {"args", args}}.dump());
    }
    std::vector<Reply> replies(calls.size());
    pump_until([&](const std::vector<json>& items) {
      std::size_t found = 0;
      for (const auto& item : items)
        for (std::size_t i = 0; i < ids.size(); ++i)
          if (item["t"] == "reply" && item["callback"] == ids[i]) replies[i] = reply_of(item), ++found;
      return found == ids.size();
    });
    return replies;
  }

  // The messages of channel `id` so far, in their order.
  std::vector<json> frames(int id) {
    std::vector<json> out;
    for (const auto& item : page_->wait_items(0))
      if (item["t"] == "channel" && item["id"] == id) out.push_back(item["message"]);
    return out;
  }

  // Takes what reaches the page until `done(items)` holds or 40 s pass.
  template <class F>
  bool pump_until(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    for (auto items = page_->wait_items(0); !done(items); items = page_->wait_items(items.size() + 1))
      if (std::chrono::steady_clock::now() > deadline) return false;
    return true;
  }

  // True once channel `id` holds `count` messages.
  bool wait_frames(int id, std::size_t count) {
    // Each check re-reads all items, so the count covers every message on the channel so far.
    return pump_until([&](const std::vector<json>&) { return frames(id).size() >= count; });
  }

  // Polls `done` until it holds or `limit` passes.
  template <class F>
  bool wait_until(F done, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  std::vector<json> frames_until_disconnected(int id) {
    EXPECT_TRUE(pump_until([&](const std::vector<json>&) {
      const auto f = frames(id);
      return !f.empty() && f.back()["event"] == "disconnected";
    })) << "no \"disconnected\" on channel " << id;
    return frames(id);
  }

  // Also reports false while the slot's lock is held by someone else, not only when a session is
  // present.
  bool slot_empty() {
    auto& state = app_->state<AppState>();
    auto slot = state.android_session->try_lock();
    return slot && !slot->operator*().has_value();
  }

  const fakes::FakeAdb& fake() const { return fake_; }

 private:
  const fakes::FakeAdb& fake_;
  TempDir resources_;
  ScopedEnv fake_dir_, resources_env_, port_env_, audio_env_;
  std::unique_ptr<shell::App> app_;
  std::unique_ptr<shell::testing::TestPage> page_;
  std::uint64_t next_callback_ = 1000;
};

// The description record's parameter sets and the packets, back in Annex-B form.
std::string annexb_stream(const std::vector<json>& messages, bool hevc) {
  const auto unit = [](std::string& out, const std::string& bytes, std::size_t at, std::size_t size) {
    out += std::string("\0\0\0\1", 4) + bytes.substr(at, size);
  };
  // Reads two bytes as a big-endian number.
  const auto u16 = [](const std::string& b, std::size_t at) {
    return (std::size_t{static_cast<unsigned char>(b[at])} << 8) | static_cast<unsigned char>(b[at + 1]);
  };
  std::string out;
  const auto description = platform::codec::base64_decode(messages.at(0)["data"]["description"].get<std::string>());
  const std::string d(description->begin(), description->end());
  std::size_t at = 0;
  // Reads count entries, each a 2-byte length followed by that many bytes, and moves at past them.
  const auto sets = [&](std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = u16(d, at);
      unit(out, d, at + 2, size);
      at += 2 + size;
    }
  };
  // The offsets follow the HEVC and AVC decoder configuration records. For HEVC, byte 22 is the
  // array count, and each array starts with a type byte and a 2-byte unit count. For AVC, the low
  // 5 bits of byte 5 count the sequence sets from byte 6, and one byte after them counts the
  // picture sets.
  if (hevc) {
    at = 23;
    for (std::size_t arrays = static_cast<unsigned char>(d[22]); arrays > 0; --arrays) {
      const std::size_t count = u16(d, at + 1);
      at += 3;
      sets(count);
    }
  } else {
    at = 6;
    sets(static_cast<unsigned char>(d[5]) & 0x1F);
    const std::size_t pps = static_cast<unsigned char>(d[at++]);
    sets(pps);
  }
  for (const auto& m : messages) {
    if (m["event"] != "packet") continue;
    const auto bytes = platform::codec::base64_decode(m["data"]["data"].get<std::string>());
    const std::string p(bytes->begin(), bytes->end());
    // The loop stops once fewer than 4 bytes remain.
    for (std::size_t i = 0; i + 4 <= p.size();) {
      // Each unit in a packet has a 4-byte big-endian length built from two 16-bit halves, so
      // bytes 00 00 01 2C give 300.
      const std::size_t size = (u16(p, i) << 16) | u16(p, i + 2);
      unit(out, p, i + 4, size);
      i += 4 + size;
    }
  }
  return out;
}

// Returns the command's whole standard output, and the commands below add 2>&1 so errors show up
// in it too.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// For each codec, the fake sends 6 frames and then closes. The channel gets a config message, 6
// packets with only the first a key frame, and a disconnected event with reason "early eof": 8
// messages in all.
TEST(SessionCommands, StreamsConfigThenEveryFrameAndEndsWhenThePhoneCloses) {
  for (const std::string codec : {"h264", "h265"}) {
    SCOPED_TRACE(codec);
    Phone phone(json{{"frames", 6}});
    const auto size = phone.call("connect_device", Phone::connect_args(1, codec));
    ASSERT_TRUE(size.ok) << size;
    EXPECT_EQ(size.value, json::array({320, 640}));

    const auto messages = phone.frames_until_disconnected(1);
    ASSERT_EQ(messages.size(), 8u);
    EXPECT_EQ(messages[0]["event"], "config");
    EXPECT_TRUE(messages[0]["data"]["codec"].get<std::string>().starts_with(codec == "h264" ? "avc1.64" : "hev1.1.6.L"));
    for (std::size_t i = 1; i <= 6; ++i) {
      EXPECT_EQ(messages[i]["event"], "packet");
      EXPECT_EQ(messages[i]["data"]["key"], i == 1);
    }
    EXPECT_EQ(messages[7], json::parse(R"({"event":"disconnected","data":{"reason":"early eof"}})"));
    // The slot empties by itself once the phone has closed.
    EXPECT_TRUE(phone.wait_until([&] { return phone.slot_empty(); }));

    TempDir dir;
    const std::string file = dir / ("clip." + codec);
    // The rebuilt stream must decode with no error output and yield exactly 6 frames.
    std::ofstream(file, std::ios::binary) << annexb_stream(messages, codec == "h265");
    EXPECT_EQ(run("ffmpeg -v error -i " + file + " -f null - 2>&1"), "");
    EXPECT_EQ(run("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                  file),
              "6\n");
  }
}

TEST(SessionCommands, AServerThatDiesEndsTheSessionWithItsReason) {
  // The server sends 3 frames and then hangs. After it is killed, the session ends with "early
  // eof" and the slot empties.
  Phone phone(json{{"after", "hang"}, {"frames", 3}});
  ASSERT_TRUE(phone.call("connect_device", Phone::connect_args(1, "h264")).ok);
  // 4 messages means the config and all 3 packets have arrived.
  ASSERT_TRUE(phone.wait_frames(1, 4));
  for (int pid : phone.fake().running_servers()) ::kill(pid, SIGKILL);

  const auto messages = phone.frames_until_disconnected(1);
  EXPECT_EQ(messages.back()["data"]["reason"], "early eof");
  EXPECT_TRUE(phone.wait_until([&] { return phone.slot_empty(); }));
}

TEST(SessionCommands, DisconnectTearsDownOnceAndSendsNothing) {
  Phone phone(json{{"after", "hang"}, {"frames", 3}});
  ASSERT_TRUE(phone.call("connect_device", Phone::connect_args(1, "h264", /*audio=*/true)).ok);
  ASSERT_TRUE(phone.wait_frames(1, 4));
  // Only adb calls made from here on count as teardown.
  const std::size_t before = phone.fake().calls().size();

  const auto reply = phone.call("disconnect_device");
  ASSERT_TRUE(reply.ok) << reply;
  EXPECT_EQ(reply.value, nullptr);
  EXPECT_TRUE(phone.slot_empty());
  // The video task has ended once its server process is gone.
  EXPECT_TRUE(phone.wait_until([&] { return phone.fake().running_servers().empty(); }));
  // The pause lets any late adb call or channel message show up before the checks.
  std::this_thread::sleep_for(500ms);

  const auto calls = phone.fake().calls();
  const fakes::Calls teardown(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end());
  // Teardown is exactly two adb calls: removing the reverse tunnel and ending the server process
  // on the phone.
  EXPECT_EQ(teardown, (fakes::Calls{{"-s", serial, "reverse", "--remove", "localabstract:scrcpy"},
                                    {"-s", serial, "shell", "pkill -f com.genymobile.scrcpy.Server"}}));
  // With nothing running, a disconnect runs no adb at all.
  ASSERT_TRUE(phone.call("disconnect_device").ok);
  EXPECT_EQ(phone.fake().calls().size(), calls.size());
  EXPECT_EQ(phone.frames(1).size(), 4u);  // no "disconnected"
}

// Both connects answer ok, but only one server keeps running and one channel reaches 4 messages,
// and neither channel sees a disconnected event.
TEST(SessionCommands, OverlappingConnectsLeaveOneSessionRunning) {
  Phone phone(json{{"after", "hang"}, {"frames", 3}});
  const auto replies = phone.call_together({{"connect_device", Phone::connect_args(1, "h264")},
                                            {"connect_device", Phone::connect_args(2, "h264")}});
  ASSERT_TRUE(replies[0].ok) << replies[0];
  ASSERT_TRUE(replies[1].ok) << replies[1];
  EXPECT_TRUE(phone.wait_until([&] { return phone.fake().running_servers().size() == 1; }));
  // The calls race to the connect lock, so either may be the one left running.
  EXPECT_TRUE(phone.pump_until([&](const std::vector<json>&) {
    return phone.frames(1).size() == 4 || phone.frames(2).size() == 4;
  }));
  // The first session was ended by the second connect, not by a failure.
  for (int channel : {1, 2})
    for (const auto& m : phone.frames(channel)) EXPECT_NE(m["event"], "disconnected");
  EXPECT_FALSE(phone.slot_empty());
}

TEST(SessionCommands, BrokenStartsAnswerTheirTextAndLeaveNoSession) {
  struct Case {
    json options;
    std::string error;
  };
  // Both scenarios fail while reading the stream header, one at end of stream and one on a
  // timeout. The error carries the start-failure prefix, and the slot stays empty.
  const std::vector<Case> cases = {
      {{{"header_bytes", 40}}, "Failed to start scrcpy server: early eof"},
      {{{"header_delay", 8}}, "Failed to start scrcpy server: Timeout waiting for stream header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Phone phone(c.options);
    EXPECT_EQ(phone.call("connect_device", Phone::connect_args(1, "h264")).error, c.error);
    EXPECT_TRUE(phone.slot_empty());
  }
}

// The message names the bad key and the command: first an onFrame that is not a string, then, with
// onFrame fixed, a missing settings key.
TEST(SessionCommands, ArgumentErrorsNameTheKey) {
  Phone phone(json::object());
  auto args = Phone::connect_args(1, "h264");
  args["onFrame"] = 5;
  EXPECT_EQ(phone.call("connect_device", args).error,
            "invalid args `onFrame` for command `connect_device`: invalid channel value `5`, expected a string in "
            "the `__CHANNEL__:ID` format");
  args.erase("settings");
  args["onFrame"] = "__CHANNEL__:1";
  EXPECT_EQ(phone.call("connect_device", args).error,
            "invalid args `settings` for command `connect_device`: command connect_device missing required key "
            "settings");
}

}  // namespace
}  // namespace morvantel::testing
