/*
 * Checks the real output path through SDL. With the disk driver the device writes its mixed float
 * stream to a file, which is read back and tested for the queued tone; an unknown driver name must
 * make opening fail. The environment variables are set before open_default so that SDL sees them.
 */
#include "platform/audio/output_device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

using namespace platform::audio;

namespace {

std::vector<float> read_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / sizeof(float));
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
  return out;
}

// Sign changes of the left channel per second of the non-silent stretch, halved: the frequency.
double left_frequency(const std::vector<float>& frames, int channels, int rate) {
  std::vector<float> left;
  for (std::size_t i = 0; i + channels <= frames.size(); i += channels) left.push_back(frames[i]);
  // Leading and trailing samples below 0.01 are skipped so the silence around the tone does not
  // dilute the rate; a 440 Hz sine over 0.25 s gives about 220 sign changes, 110 cycles, 440 per
  // second.
  auto first = std::find_if(left.begin(), left.end(), [](float s) { return std::abs(s) > 0.01f; });
  auto last = std::find_if(left.rbegin(), left.rend(), [](float s) { return std::abs(s) > 0.01f; }).base();
  if (first >= last) return 0.0;
  int crossings = 0;
  for (auto it = first + 1; it < last; ++it)
    if ((*(it - 1) < 0.0f) != (*it < 0.0f)) ++crossings;
  return crossings / 2.0 / (static_cast<double>(last - first) / rate);
}

}  // namespace

TEST(OutputDevice, DiskDriverRecordsTheQueuedSine) {
  const auto file = std::filesystem::temp_directory_path() / ("morvantel-audio-" + std::to_string(::getpid()) + ".raw");
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  {
    // The device lives in this block so it is closed, and the file finished, before the file is
    // read below.
    auto device = OutputDevice::open_default();
    ASSERT_TRUE(device) << device.error().message();
    auto sink = device->create_sink();
    ASSERT_TRUE(sink) << sink.error().message();
    // A second sink on the same device must be refused.
    EXPECT_FALSE(device->create_sink());

    std::vector<std::int16_t> sine;
    // 12000 stereo frames, a quarter second of 440 Hz at 48 kHz, with both channels equal.
    for (int i = 0; i < 48000 / 4; ++i) {
      const auto s = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * 440.0 * i / 48000));
      sine.push_back(s);
      sine.push_back(s);
    }
    (*sink)->append(sine, 2, 48000);
    // Waits up to 200 times 20 ms for the device to drain the one queued buffer.
    for (int i = 0; i < 200 && (*sink)->len() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ((*sink)->len(), 0u);
  }
  const DeviceFormat format{2, 48000};
  const auto frames = read_floats(file);
  std::filesystem::remove(file);
  // At least the 24000 queued samples must have reached the file.
  EXPECT_GE(frames.size(), 48000u / 4 * 2);
  EXPECT_NEAR(left_frequency(frames, format.channels, format.sample_rate), 440.0, 5.0);
}

TEST(OutputDevice, UnknownDriverFailsToOpen) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  auto device = OutputDevice::open_default();
  ASSERT_FALSE(device);
  EXPECT_EQ(device.error().kind(), AudioError::Kind::OpenFailed);
  EXPECT_TRUE(device.error().message().starts_with("failed to open output stream"));
}
