// Turns the phone's H.264/H.265 Annex-B output into what the UI's video decoder takes (a codec
// string, an avcC/hvcC description, length-prefixed access units) and into frame-channel messages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvantel {

using Bytes = std::vector<std::uint8_t>;
using NalUnit = std::span<const std::uint8_t>;  // one NAL unit without its start code

inline constexpr std::string_view DEFAULT_H264_CODEC = "avc1.42001e";
inline constexpr std::string_view DEFAULT_HEVC_CODEC = "hev1.1.6.L93.B0";

struct DecoderConfig {
  std::string codec;
  Bytes description;  // avcC or hvcC record; empty when none could be built

  bool operator==(const DecoderConfig&) const = default;
};

// NAL units of an Annex-B stream, in order, as slices of the input. Bytes before the first start
// code and empty units are dropped.
std::vector<NalUnit> split_annexb_nal_units(std::span<const std::uint8_t> stream);

// The same NAL units, each behind its length as a 4-byte big-endian integer.
Bytes annexb_to_length_prefixed(std::span<const std::uint8_t> access_unit);

// An H.265 NAL unit's payload after its 2-byte header, with emulation-prevention bytes removed.
Bytes strip_emulation_prevention(NalUnit unit);

DecoderConfig h264_codec_config(std::span<const NalUnit> units);
DecoderConfig hevc_codec_config(std::span<const NalUnit> units);

struct FrameConfig {
  std::string codec;
  Bytes description;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

struct FramePacket {
  bool key = false;
  Bytes data;  // length-prefixed access unit
  std::uint64_t timestamp = 0;  // microseconds
};

struct FrameDisconnected {
  std::string reason;
};

struct FrameKestrova {
  std::string host;
};

using FrameEvent = std::variant<FrameConfig, FramePacket, FrameDisconnected, FrameKestrova>;

// Compact JSON: {"event":"<name>","data":{...}} with the payload members in their fixed order and
// byte fields in standard Base64. Invalid UTF-8 in a text is replaced, so this never fails.
std::string frame_event_to_json(const FrameEvent& event);

// The messages for the media packets of the video connection: a config packet's parameter sets
// become "config" (no size); every other packet is one access unit and becomes "packet".
FrameConfig video_config_event(std::span<const std::uint8_t> config_payload, bool is_hevc);
FramePacket video_packet_event(std::span<const std::uint8_t> access_unit, bool key, std::uint64_t timestamp);

}  // namespace morvantel
