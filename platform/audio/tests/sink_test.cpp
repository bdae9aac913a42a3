/*
 * Drives Sink directly, with no device, pulling blocks through mix_into to check queue order,
 * partly played buffers, volume, clearing and format conversion.
 */
#include "platform/audio/sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using platform::audio::DeviceFormat;
using platform::audio::Sink;

namespace {

std::vector<float> pull(Sink& sink, std::size_t n) {
  // Prefilled with -9 so that any slot mix_into failed to write shows up in the comparison.
  std::vector<float> out(n, -9.0f);
  sink.mix_into(out);
  return out;
}

}  // namespace

TEST(Sink, PlaysBuffersInOrderAndCountsThePlayingOne) {
  Sink sink(DeviceFormat{2, 48000});
  const std::vector<std::int16_t> a{16384, 16384, 16384, 16384};
  const std::vector<std::int16_t> b{-32768, -32768};
  sink.append(a, 2, 48000);
  sink.append(b, 2, 48000);
  EXPECT_EQ(sink.len(), 2u);

  EXPECT_EQ(pull(sink, 2), (std::vector<float>{0.5f, 0.5f}));
  EXPECT_EQ(sink.len(), 2u);  // the first one is still playing
  // The two remaining samples of a, then the two of b, then silence for the last two slots.
  EXPECT_EQ(pull(sink, 6), (std::vector<float>{0.5f, 0.5f, -1.0f, -1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(sink.len(), 0u);
}

TEST(Sink, VolumeAppliesToQueuedSoundAtOnce) {
  Sink sink(DeviceFormat{2, 48000});
  const std::vector<std::int16_t> loud(8, 16384);
  sink.append(loud, 2, 48000);
  EXPECT_EQ(sink.volume(), 1.0f);
  EXPECT_EQ(pull(sink, 2), (std::vector<float>{0.5f, 0.5f}));
  sink.set_volume(0.0f);
  EXPECT_EQ(pull(sink, 2), (std::vector<float>{0.0f, 0.0f}));
  sink.set_volume(1.0f);
  EXPECT_EQ(pull(sink, 2), (std::vector<float>{0.5f, 0.5f}));
  sink.set_volume(-3.0f);
  EXPECT_EQ(sink.volume(), 0.0f);
}

TEST(Sink, ClearDropsThePlayingBufferAndKeepsPlaying) {
  Sink sink(DeviceFormat{2, 48000});
  const std::vector<std::int16_t> old(8, 8192);
  const std::vector<std::int16_t> fresh(2, 16384);
  sink.append(old, 2, 48000);
  sink.append(old, 2, 48000);
  pull(sink, 2);
  // The first buffer is only half played here; clear drops it along with the untouched second one.
  sink.clear();
  EXPECT_EQ(sink.len(), 0u);
  sink.append(fresh, 2, 48000);
  EXPECT_EQ(pull(sink, 4), (std::vector<float>{0.5f, 0.5f, 0.0f, 0.0f}));
}

TEST(Sink, OtherFormatsAreConvertedAndUnusableOnesIgnored) {
  Sink sink(DeviceFormat{2, 48000});
  const std::vector<std::int16_t> mono(2400, 1000);  // 100 ms at 24 kHz
  sink.append(mono, 1, 24000);
  ASSERT_EQ(sink.len(), 1u);
  // Far larger than the 9600 converted samples, so the whole buffer drains in one call and the
  // rest stays zero.
  std::vector<float> out(20000, 0.0f);
  sink.mix_into(out);
  EXPECT_EQ(sink.len(), 0u);
  const auto played = std::count_if(out.begin(), out.end(), [](float s) { return s != 0.0f; });
  EXPECT_NEAR(static_cast<double>(played), 9600.0, 200.0);  // 100 ms of stereo at 48 kHz

  // Empty input, zero channels and a zero rate are each dropped before anything is queued.
  sink.append(std::vector<std::int16_t>{}, 2, 48000);
  sink.append(mono, 0, 48000);
  sink.append(mono, 2, 0);
  EXPECT_EQ(sink.len(), 0u);
}
