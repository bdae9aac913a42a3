/*
 * Converts the phone's Annex-B video for the UI decoder. Config payloads are split into NAL units,
 * and the parameter sets are picked out by type and turned into a codec string plus an avcC or
 * hvcC description. Every other access unit is re-framed with 4-byte length prefixes. Both results
 * become frame events that one visitor serialises to compact JSON. Parameter sets that would
 * overflow a record field are dropped first, so length and count fields never wrap.
 */
#include "video_codec.hpp"

#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/codec/base64.hpp"

namespace morvantel {
namespace {

// NAL unit types the config builders match: the H.264 ones against the low five bits of the first
// byte, the H.265 ones against bits 1 to 6.
constexpr std::uint8_t H264_SPS = 7;
constexpr std::uint8_t H264_PPS = 8;
constexpr std::uint8_t HEVC_VPS = 32;
constexpr std::uint8_t HEVC_SPS = 33;
constexpr std::uint8_t HEVC_PPS = 34;

// Record limits: lengths are 16 bits, the avcC SPS count 5 bits, its PPS count 8 bits and the hvcC
// per-array count 16 bits. Units beyond them are left out rather than written with wrapped values.
constexpr std::size_t MAX_PARAMETER_SET_SIZE = 0xFFFF;
constexpr std::size_t MAX_AVCC_SPS = 31;
constexpr std::size_t MAX_AVCC_PPS = 255;
constexpr std::size_t MAX_HVCC_ARRAY_UNITS = 0xFFFF;

// The profile fields the codec string and the hvcC record use, after the 2-byte NAL header.
constexpr std::size_t HEVC_PROFILE_BYTES = 13;
// Two header bytes plus the thirteen profile bytes; a shorter first SPS gets no hvcC record.
constexpr std::size_t HEVC_MIN_SPS_FOR_RECORD = 15;

// Writes the low 16 bits of v, high byte first; keep_for_record holds unit sizes within that.
void put_u16(Bytes& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::size_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_unit(Bytes& out, NalUnit unit) {
  put_u16(out, unit.size());
  out.insert(out.end(), unit.begin(), unit.end());
}

// Silently skips a unit that is too long or would push the list past its count limit.
void keep_for_record(std::vector<NalUnit>& list, NalUnit unit, std::size_t max_units) {
  if (unit.size() <= MAX_PARAMETER_SET_SIZE && list.size() < max_units) list.push_back(unit);
}

std::string hex_byte(std::uint8_t b, const char* format) {
  char buf[3];
  std::snprintf(buf, sizeof buf, format, b);
  return buf;
}

// Mirrors the 32 bits so that bit 0 becomes bit 31. Example: 0x60000000 (bits 29 and 30) turns
// into 6.
std::uint32_t reverse_bits(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i, v >>= 1) r = (r << 1) | (v & 1);
  return r;
}

// "hev1.<profile>.<compatibility>.<tier><level>.<constraints>" from the de-emulated SPS payload.
std::string hevc_codec_string(const Bytes& r) {
  // Reads bytes 1 to 12, so r must hold at least 13, which the caller checks. Bytes 2 to 5 are
  // printed in upper-case hex after bit reversal.
  const std::uint32_t compatibility = (std::uint32_t{r[2]} << 24) | (std::uint32_t{r[3]} << 16) |
                                      (std::uint32_t{r[4]} << 8) | r[5];
  char compat[9];
  std::snprintf(compat, sizeof compat, "%X", reverse_bits(compatibility));

  // Bytes 6 to 11 are trimmed of trailing zeros, keeping at least one, so B0 00 00 00 00 00 gives
  // just B0.
  std::size_t constraint_bytes = 6;
  while (constraint_bytes > 1 && r[6 + constraint_bytes - 1] == 0) --constraint_bytes;
  std::string constraints;
  for (std::size_t i = 0; i < constraint_bytes; ++i) {
    if (i) constraints += '.';
    constraints += hex_byte(r[6 + i], "%02X");
  }

  // Profile from the low five bits of byte 1, H or L from its bit 0x20, then the decimal level
  // from byte 12. Profile 1, flags 6, level 93 and B0 reproduce DEFAULT_HEVC_CODEC.
  return "hev1." + std::to_string(r[1] & 0x1F) + "." + compat + "." + ((r[1] & 0x20) ? "H" : "L") +
         std::to_string(r[12]) + "." + constraints;
}

Bytes hvcc_record(const Bytes& r1, const std::vector<NalUnit>& vps, const std::vector<NalUnit>& sps,
                  const std::vector<NalUnit>& pps) {
  // Starts with the byte 1, then copies bytes 1 to 12 of the de-emulated SPS.
  Bytes out{1};
  out.insert(out.end(), r1.begin() + 1, r1.begin() + HEVC_PROFILE_BYTES);  // profile, flags, level
  for (std::uint8_t b : {0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x03}) out.push_back(b);
  // The SPS array always counts, because the caller returns early without one; a VPS or PPS array
  // adds one each.
  out.push_back(static_cast<std::uint8_t>(1 + !vps.empty() + !pps.empty()));
  // Each array is its type byte with the top bit set, a 16-bit unit count, and each unit behind
  // its 16-bit length; an empty list writes nothing.
  const auto put_array = [&out](std::uint8_t type, const std::vector<NalUnit>& units) {
    if (units.empty()) return;
    out.push_back(0x80 | type);
    put_u16(out, units.size());
    for (NalUnit u : units) put_unit(out, u);
  };
  put_array(HEVC_VPS, vps);
  put_array(HEVC_SPS, sps);
  put_array(HEVC_PPS, pps);
  return out;
}

using ordered_json = nlohmann::ordered_json;

std::string base64(const Bytes& bytes) { return platform::codec::base64_encode(std::span<const std::uint8_t>(bytes)); }

// ordered_json keeps members in insertion order, which fixes the key order of every message.
struct EventJson {
  ordered_json operator()(const FrameConfig& e) const {
    ordered_json data{{"codec", e.codec}, {"description", base64(e.description)}};
    if (e.width) data["width"] = *e.width;
    if (e.height) data["height"] = *e.height;
    return wrap("config", std::move(data));
  }
  ordered_json operator()(const FramePacket& e) const {
    return wrap("packet", {{"key", e.key}, {"data", base64(e.data)}, {"timestamp", e.timestamp}});
  }
  ordered_json operator()(const FrameDisconnected& e) const { return wrap("disconnected", {{"reason", e.reason}}); }
  ordered_json operator()(const FrameKestrova& e) const { return wrap("kestrova", {{"host", e.host}}); }

  static ordered_json wrap(const char* name, ordered_json data) {
    ordered_json out = ordered_json::object();
    out["event"] = name;
    out["data"] = std::move(data);
    return out;
  }
};

}  // namespace

std::vector<NalUnit> split_annexb_nal_units(std::span<const std::uint8_t> s) {
  struct StartCode {
    std::size_t begin, end;
  };
  std::vector<StartCode> codes;
  // Finds each 00 00 01 and takes a preceding zero as part of a four-byte code. Example: 00 00 00
  // 01 67 AA 00 00 01 68 gives codes [0,4) and [6,9), so units 67 AA and 68.
  for (std::size_t p = 0; p + 3 <= s.size();) {
    if (s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 1) {
      codes.push_back({p > 0 && s[p - 1] == 0 ? p - 1 : p, p + 3});
      p += 3;
    } else {
      ++p;
    }
  }
  std::vector<NalUnit> units;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // A unit runs to the next start code or the input's end. Back-to-back codes leave an empty
    // span, which is not kept.
    const std::size_t end = k + 1 < codes.size() ? codes[k + 1].begin : s.size();
    if (end > codes[k].end) units.push_back(s.subspan(codes[k].end, end - codes[k].end));
  }
  return units;
}

Bytes annexb_to_length_prefixed(std::span<const std::uint8_t> access_unit) {
  const std::vector<NalUnit> units = split_annexb_nal_units(access_unit);
  std::size_t total = 0;
  for (NalUnit u : units) total += 4 + u.size();
  Bytes out;
  out.reserve(total);
  for (NalUnit u : units) {
    put_u32(out, u.size());
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

Bytes strip_emulation_prevention(NalUnit unit) {
  Bytes out;
  // Two bytes or fewer are only a header and give an empty payload.
  if (unit.size() <= 2) return out;
  out.reserve(unit.size() - 2);
  for (std::size_t i = 2; i < unit.size();) {
    // Each 00 00 03 becomes 00 00 and the byte after it is read normally, so 00 00 03 01 becomes
    // 00 00 01.
    if (i + 2 < unit.size() && unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 3) {
      out.push_back(0);
      out.push_back(0);
      i += 3;
    } else {
      out.push_back(unit[i++]);
    }
  }
  return out;
}

DecoderConfig h264_codec_config(std::span<const NalUnit> units) {
  // The default codec and an empty description are what come back without a usable SPS.
  DecoderConfig config{std::string(DEFAULT_H264_CODEC), {}};
  std::vector<NalUnit> sps, pps;
  for (NalUnit u : units) {
    if (u.empty()) continue;
    // An SPS under four bytes matches neither branch and is ignored. Each qualifying SPS rewrites
    // the codec text, so the last one wins there, while the record uses the first kept one.
    // Example: 67 42 00 1E gives avc1.42001e.
    const std::uint8_t type = u[0] & 0x1F;
    if (type == H264_SPS && u.size() >= 4) {
      config.codec = "avc1." + hex_byte(u[1], "%02x") + hex_byte(u[2], "%02x") + hex_byte(u[3], "%02x");
      keep_for_record(sps, u, MAX_AVCC_SPS);
    } else if (type == H264_PPS) {
      keep_for_record(pps, u, MAX_AVCC_PPS);
    }
  }
  if (sps.empty()) return config;

  Bytes& d = config.description;
  // The sixth byte carries the SPS count in its low five bits, which MAX_AVCC_SPS keeps within 31.
  d = {1, sps[0][1], sps[0][2], sps[0][3], 0xFF, static_cast<std::uint8_t>(0xE0 | sps.size())};
  for (NalUnit u : sps) put_unit(d, u);
  d.push_back(static_cast<std::uint8_t>(pps.size()));
  for (NalUnit u : pps) put_unit(d, u);
  return config;
}

DecoderConfig hevc_codec_config(std::span<const NalUnit> units) {
  DecoderConfig config{std::string(DEFAULT_HEVC_CODEC), {}};
  std::vector<NalUnit> vps, sps, pps;
  for (NalUnit u : units) {
    // Units without a full two-byte header are skipped before the type is read.
    if (u.size() < 2) continue;
    switch ((u[0] >> 1) & 0x3F) {
      case HEVC_VPS:
        keep_for_record(vps, u, MAX_HVCC_ARRAY_UNITS);
        break;
      case HEVC_PPS:
        keep_for_record(pps, u, MAX_HVCC_ARRAY_UNITS);
        break;
      case HEVC_SPS: {
        // The codec text comes from the de-emulated payload, but the record stores the SPS as it
        // arrived.
        const Bytes r = strip_emulation_prevention(u);
        if (r.size() >= HEVC_PROFILE_BYTES) config.codec = hevc_codec_string(r);
        keep_for_record(sps, u, MAX_HVCC_ARRAY_UNITS);
        break;
      }
      default:
        break;
    }
  }
  // Without a long enough first SPS no record is built, though the codec text may already be set.
  if (sps.empty() || sps[0].size() < HEVC_MIN_SPS_FOR_RECORD) return config;
  const Bytes r1 = strip_emulation_prevention(sps[0]);
  if (r1.size() < HEVC_PROFILE_BYTES) return config;
  config.description = hvcc_record(r1, vps, sps, pps);
  return config;
}

std::string frame_event_to_json(const FrameEvent& event) {
  // Indent -1 gives compact output; the replace handler substitutes invalid UTF-8 instead of
  // throwing.
  return std::visit(EventJson{}, event).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

FrameConfig video_config_event(std::span<const std::uint8_t> config_payload, bool is_hevc) {
  const std::vector<NalUnit> units = split_annexb_nal_units(config_payload);
  DecoderConfig config = is_hevc ? hevc_codec_config(units) : h264_codec_config(units);
  return FrameConfig{std::move(config.codec), std::move(config.description), std::nullopt, std::nullopt};
}

FramePacket video_packet_event(std::span<const std::uint8_t> access_unit, bool key, std::uint64_t timestamp) {
  return FramePacket{key, annexb_to_length_prefixed(access_unit), timestamp};
}

}  // namespace morvantel
