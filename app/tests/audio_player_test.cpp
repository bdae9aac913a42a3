/*
 * Tests the audio path from a phone-side socket to the sink. It covers PCM byte decoding, and
 * forward_audio_packets' logging, counting and queue limit. It covers how run_audio_stream ends on
 * a closed connection or on the stop signal. It also covers start_audio_output with a missing
 * driver and with SDL's disk driver. Coroutines run on a two-thread runtime while the phone end
 * writes from the test thread, and log lines are caught and filtered to the "[audio] " prefix.
 */
#include "audio/audio_player.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "platform/log/log.hpp"
#include "platform/rt/runtime.hpp"

using namespace morvantel;
namespace asio = boost::asio;
using asio::ip::tcp;
using platform::audio::DeviceFormat;
using platform::audio::Sink;

namespace {

// Spawns the task on the runtime and waits for its result on the calling thread.
template <class T>
T run(platform::rt::Runtime& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

// The phone's end is a plain blocking socket; the app's end belongs to the runtime.
struct Loopback {
  // Listens on an ephemeral loopback port. The blocking connect completes against the listen
  // backlog, so accepting afterwards pairs the two ends.
  explicit Loopback(asio::any_io_executor ex) : app(ex) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    phone.connect(acceptor.local_endpoint());
    app = acceptor.accept(ex);
  }
  void send(bool config, const std::vector<std::uint8_t>& payload) {
    // Each packet is its encoded header with the payload size, then the payload, both written in
    // full.
    const ombrisk::core::MediaPacketHeader header{.config = config, .size = static_cast<std::uint32_t>(payload.size())};
    asio::write(phone, asio::buffer(ombrisk::core::encode_media_packet_header(header)));
    asio::write(phone, asio::buffer(payload));
  }
  void send_pcm(std::size_t bytes, std::uint8_t fill = 0) { send(false, std::vector<std::uint8_t>(bytes, fill)); }

  asio::io_context io;
  tcp::socket phone{io};
  tcp::socket app;
};

std::vector<std::string> audio_lines(const platform::log::CaptureSink& capture) {
  std::vector<std::string> lines;
  for (auto& line : capture.lines())
    if (line.starts_with("[audio] ")) lines.push_back(line);
  return lines;
}

// Closes the phone end first, so forwarding drains what was sent and then fails at end of stream;
// the answer is that failure's message.
std::string forward_until_closed(platform::rt::Runtime& runtime, Loopback& link, std::shared_ptr<Sink> sink) {
  link.phone.close();
  auto forward = [&]() -> asio::awaitable<std::string> {
    auto error = co_await forward_audio_packets(link.app, std::move(sink));
    co_return error.message();
  };
  return run(runtime, forward());
}

}  // namespace

TEST(PcmBytesToSamples, PairsAreLittleEndianAndAnOddByteIsDropped) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int16_t> samples;
  };
  // Pairs are read low byte first: 01 80 is 0x8001, which is -32767 as int16. A trailing odd byte
  // is dropped.
  const std::vector<Case> cases{
      {{}, {}},
      {{0x01}, {}},
      {{0x01, 0x80, 0xFF, 0x7F}, {-32767, 32767}},
      {{0x00, 0x80, 0xFF, 0xFF}, {-32768, -1}},
      {{0x34, 0x12, 0x01, 0x00, 0xAB}, {0x1234, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(pcm_bytes_to_samples(c.bytes), c.samples) << c.bytes.size() << " bytes";
}

TEST(ForwardAudioPackets, LogsTheFirstThreePacketsWithTheQueueBeforeEachAppend) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  platform::log::CaptureSink capture;
  Loopback link(runtime.executor());
  auto sink = std::make_shared<Sink>(DeviceFormat{});

  // The config packet is logged by size and the empty one not at all. Only the first three of the
  // four PCM packets get a line, each with the queue length before its append.
  link.send(true, {1, 2, 3, 4});
  link.send_pcm(0);
  for (int i = 0; i < 4; ++i) link.send_pcm(3840);
  EXPECT_EQ(forward_until_closed(runtime, link, sink), "early eof");

  EXPECT_EQ(audio_lines(capture), (std::vector<std::string>{
                                      "[audio] config packet: 4 bytes",
                                      "[audio] packet #1: 3840 bytes, sink queue: 0",
                                      "[audio] packet #2: 3840 bytes, sink queue: 1",
                                      "[audio] packet #3: 3840 bytes, sink queue: 2",
                                  }));
  EXPECT_EQ(sink->len(), 4u);
}

// Config and empty packets do not count; a one-byte payload counts but plays nothing.
TEST(ForwardAudioPackets, CountsOnlyPcmPacketsAndLogsEveryFiveHundredth) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  platform::log::CaptureSink capture;
  Loopback link(runtime.executor());
  auto sink = std::make_shared<Sink>(DeviceFormat{});

  // A config packet after #250 and an empty one after #499 are not counted; lines appear for #1 to
  // #3 and each multiple of 500.
  for (int i = 1; i <= 1000; ++i) {
    link.send_pcm(1);
    if (i == 250) link.send(true, {9});
    if (i == 499) link.send_pcm(0);
  }
  EXPECT_EQ(forward_until_closed(runtime, link, sink), "early eof");

  EXPECT_EQ(audio_lines(capture), (std::vector<std::string>{
                                      "[audio] packet #1: 1 bytes, sink queue: 0",
                                      "[audio] packet #2: 1 bytes, sink queue: 0",
                                      "[audio] packet #3: 1 bytes, sink queue: 0",
                                      "[audio] config packet: 1 bytes",
                                      "[audio] packet #500: 1 bytes, sink queue: 0",
                                      "[audio] packet #1000: 1 bytes, sink queue: 0",
                                  }));
  // A single byte makes no sample, so no buffer is queued.
  EXPECT_EQ(sink->len(), 0u);
}

// The sink here plays nowhere, so nothing leaves the queue but the limit.
TEST(ForwardAudioPackets, EmptiesTheQueueOnceItHoldsNineBuffers) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  platform::log::CaptureSink capture;
  // Packets sent and buffers left. The queue grows to nine and the next append first empties it,
  // so 10 leaves 1, 18 leaves 9 and 19 leaves 1.
  for (const auto& [packets, held] : std::vector<std::pair<int, std::size_t>>{{8, 8}, {9, 9}, {10, 1}, {18, 9}, {19, 1}}) {
    Loopback link(runtime.executor());
    auto sink = std::make_shared<Sink>(DeviceFormat{});
    for (int i = 1; i <= packets; ++i) link.send_pcm(4, static_cast<std::uint8_t>(i));
    forward_until_closed(runtime, link, sink);
    EXPECT_EQ(sink->len(), held) << packets << " packets";

    // What plays first is the oldest buffer kept: packet (packets - held + 1).
    std::vector<float> out(2);
    sink->mix_into(out);
    // Packet i is filled with byte i, so its samples are i * 0x0101; with 10 packets the kept one
    // is packet 10, sample 0x0A0A.
    const auto first = static_cast<std::int16_t>((packets - held + 1) * 0x0101);
    EXPECT_EQ(out[0], first / 32768.0f) << packets << " packets";
  }
}

TEST(RunAudioStream, AClosedConnectionEndsTheTaskWithOneLine) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  platform::log::CaptureSink capture;
  Loopback link(runtime.executor());
  auto player = std::make_shared<AudioPlayer>(std::promise<void>{}, std::make_shared<Sink>(DeviceFormat{}));
  std::weak_ptr<AudioPlayer> watched = player;
  auto stop = platform::rt::make_stop();

  link.send_pcm(3840);
  link.phone.close();
  // The player is moved into the task, so the expired weak pointer shows the task released it on
  // return.
  run(runtime, run_audio_stream(std::move(link.app), std::move(player), stop));
  EXPECT_TRUE(watched.expired());
  const auto lines = audio_lines(capture);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[audio] stream ended: early eof");
}

TEST(RunAudioStream, TheStopSignalEndsTheTaskSilently) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  platform::log::CaptureSink capture;
  Loopback link(runtime.executor());
  auto player = std::make_shared<AudioPlayer>(std::promise<void>{}, std::make_shared<Sink>(DeviceFormat{}));
  auto stop = platform::rt::make_stop();

  link.send_pcm(3840);
  auto done = asio::co_spawn(runtime.executor(), run_audio_stream(std::move(link.app), player, stop), asio::use_future);
  // Waits up to about a second for the first buffer to reach the sink, so the stop lands while
  // streaming runs.
  for (int i = 0; i < 500 && player->sink()->len() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  stop->notify();
  done.get();
  // Only the test's own share remains once the task has returned.
  EXPECT_EQ(player.use_count(), 1);
  for (const auto& line : audio_lines(capture)) EXPECT_FALSE(line.starts_with("[audio] stream ended")) << line;
}

TEST(StartAudioOutput, NoUsableDriverFails) {
  platform::rt::Runtime runtime{2};
  runtime.start();
  platform::log::CaptureSink capture;
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  // A driver name SDL cannot find makes opening the output fail.
  auto player = run(runtime, start_audio_output());
  ASSERT_FALSE(player);
  EXPECT_EQ(player.error().message(), "Failed to initialize audio output");
  EXPECT_EQ(audio_lines(capture), std::vector<std::string>{"[audio] failed to open output stream"});
}

namespace {

// Reads the whole file as native floats; integer division leaves out a trailing partial float.
std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// Left-channel sign changes per second of sound, halved. Silence (exact zeros: an empty queue) is left
// out, so a gap or a dropped backlog under load does not change the answer.
double left_frequency(const std::vector<float>& frames, double* seconds) {
  int crossings = 0;
  std::size_t sounding = 0;
  float previous = 0.0f;
  // Takes the first value of each pair as left. A sine crosses zero twice per cycle, so 440 Hz
  // over 0.5 s gives 440 crossings, and 440 / 2 / 0.5 = 440.
  for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
    const float s = frames[i];
    if (s == 0.0f) continue;
    if (previous != 0.0f && (previous < 0.0f) != (s < 0.0f)) ++crossings;
    previous = s;
    ++sounding;
  }
  *seconds = static_cast<double>(sounding) / AUDIO_SAMPLE_RATE;
  return sounding == 0 ? 0.0 : crossings / 2.0 / *seconds;
}

}  // namespace

// A session's sound end to end: packets of a 440 Hz sine in, SDL's disk driver's file out.
TEST(StartAudioOutput, PlaysTheStreamOnTheDefaultOutput) {
  // A per-process name keeps runs in parallel from sharing the disk driver's file.
  const auto file = std::filesystem::temp_directory_path() / ("morvantel-audio-" + std::to_string(::getpid()) + ".raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  platform::rt::Runtime runtime{2};
  runtime.start();
  platform::log::CaptureSink capture;

  auto player = run(runtime, start_audio_output());
  ASSERT_TRUE(player);
  Loopback link(runtime.executor());
  auto stop = platform::rt::make_stop();
  // The task gets its own copy of the player share; the test keeps one until the reset below.
  auto done = asio::co_spawn(runtime.executor(), run_audio_stream(std::move(link.app), *player, stop), asio::use_future);

  // 20 ms packets at the pace of a phone, six ahead so the queue never runs dry.
  constexpr int packets = 25;
  constexpr int frames_per_packet = 960;
  auto next = std::chrono::steady_clock::now();
  for (int p = 0; p < packets; ++p) {
    std::vector<std::uint8_t> payload;
    for (int f = 0; f < frames_per_packet; ++f) {
      const double t = static_cast<double>(p * frames_per_packet + f) / AUDIO_SAMPLE_RATE;
      // Amplitude 12000. The int16 value is reinterpreted as uint16 to split it into low and high
      // bytes, and every channel gets the same sample.
      const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * t)));
      for (int channel = 0; channel < AUDIO_CHANNELS; ++channel) {
        payload.push_back(static_cast<std::uint8_t>(s & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(s >> 8));
      }
    }
    link.send(false, payload);
    // The first six packets go out at once as a lead; each later one waits for the next 20 ms
    // mark.
    if (p >= 6) std::this_thread::sleep_until(next += std::chrono::milliseconds(20));
  }
  const auto& sink = (*player)->sink();
  // Gives the output up to two seconds to drain the queue.
  for (int i = 0; i < 200 && sink->len() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(sink->len(), 0u);
  stop->notify();
  done.get();
  player->reset();  // the last share: the audio thread closes the output

  // The file stops growing once the thread has closed the output.
  for (std::uintmax_t seen = 0, i = 0; i < 40; ++i) {
    // Polls every 50 ms, at most 40 times, until two reads in a row give the same size.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto size = std::filesystem::file_size(file);
    if (size == seen) break;
    seen = size;
  }
  const auto frames = read_floats(file);
  std::filesystem::remove(file);

  double seconds = 0;
  EXPECT_NEAR(left_frequency(frames, &seconds), 440.0, 5.0);
  // 25 packets of 20 ms make 0.5 s, the most sound the file can hold.
  EXPECT_LE(seconds, 0.5 + 1e-3);
  EXPECT_GE(seconds, 0.2);  // a loaded machine may drop a backlog, as the queue limit wants
  for (const auto& line : audio_lines(capture)) EXPECT_FALSE(line.starts_with("[audio] stream ended")) << line;
}
