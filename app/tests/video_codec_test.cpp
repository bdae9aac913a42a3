/*
 * Tests the helpers that turn an Annex-B H.264 or H.265 stream into what a decoder at the far end
 * of the frame channel needs: NAL splitting, length-prefixed output, removal of emulation
 * prevention, codec strings with avcC or hvcC records, and the JSON text of frame-channel
 * messages. Small hand-written byte cases pin the exact behaviour. The later tests check the same
 * helpers against ffmpeg and a scripted fake server, rebuilding an Annex-B stream from the
 * messages alone and decoding it. Those later tests need python3 and ffmpeg on the PATH and write
 * scratch files under the gtest temporary directory.
 */
#include "video_codec.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <unistd.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "platform/codec/base64.hpp"
#include "platform/rt/child_process.hpp"

namespace morvantel {
namespace {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using asio::ip::tcp;

// Each int is narrowed to one byte, so values are expected in 0..255.
Bytes bytes(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }

// NalUnit is iterated as a view with begin and end, so copying each unit gives values that compare
// as plain byte vectors.
std::vector<Bytes> copies(const std::vector<NalUnit>& units) {
  std::vector<Bytes> out;
  for (NalUnit u : units) out.emplace_back(u.begin(), u.end());
  return out;
}

// The views borrow from units, which must outlive the result; at each call site here the source
// vector lives until the end of the full expression.
std::vector<NalUnit> views(const std::vector<Bytes>& units) {
  return std::vector<NalUnit>(units.begin(), units.end());
}

// ---- Annex-B splitting ---------------------------------------------------------------------------

struct SplitCase {
  const char* name;
  Bytes stream;
  std::vector<Bytes> units;
};

// Gives gtest the case name to print when a parameterised case fails.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class AnnexB : public testing::TestWithParam<SplitCase> {};

// Every case is checked twice: as split units, and as the same units each behind a 4-byte
// big-endian length.
TEST_P(AnnexB, SplitsIntoNalUnits) {
  EXPECT_EQ(copies(split_annexb_nal_units(GetParam().stream)), GetParam().units);

  Bytes prefixed;
  for (const Bytes& u : GetParam().units) {
    const auto n = u.size();
    // Big-endian length: a 2-byte unit gets the prefix 00 00 00 02.
    prefixed.insert(prefixed.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
    prefixed.insert(prefixed.end(), u.begin(), u.end());
  }
  EXPECT_EQ(annexb_to_length_prefixed(GetParam().stream), prefixed);
}

// The cases show the rules. Three- and four-byte start codes both split the stream, and bytes
// before the first start code are dropped. In 00 00 00 00 01 the last four bytes form the start
// code, so one leftover zero stays at the end of the previous unit. Empty units are dropped, and a
// trailing 00 00 with no 01 stays part of the last unit.
INSTANTIATE_TEST_SUITE_P(
    StartCodes, AnnexB,
    testing::Values(
        SplitCase{"four_and_three_byte_codes", bytes({0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB}),
                  {bytes({0x67, 0xAA}), bytes({0x68, 0xBB})}},
        SplitCase{"leading_bytes_dropped", bytes({0x65, 0x11, 0, 0, 1, 0x41, 0x22}), {bytes({0x41, 0x22})}},
        SplitCase{"no_start_code", bytes({0x65, 0x11, 0x00, 0x00}), {}},
        SplitCase{"empty_stream", {}, {}},
        SplitCase{"extra_zeros_stay_with_previous_unit", bytes({0, 0, 1, 0xAA, 0, 0, 0, 0, 1, 0xBB}),
                  {bytes({0xAA, 0}), bytes({0xBB})}},
        SplitCase{"empty_units_dropped", bytes({0, 0, 1, 0, 0, 1, 0xBB, 0, 0, 0, 1}), {bytes({0xBB})}},
        SplitCase{"start_code_cut_at_end", bytes({0, 0, 1, 0xAA, 0, 0}), {bytes({0xAA, 0, 0})}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- emulation prevention ------------------------------------------------------------------------

TEST(EmulationPrevention, RemovesThreeAfterTwoZerosAndDropsTheHeader) {
  // The first two bytes are dropped, and a 03 that follows two zeros is removed: 42 01 | 00 00 03
  // 01 gives 00 00 01.
  EXPECT_EQ(strip_emulation_prevention(bytes({0x42, 0x01, 0, 0, 3, 1})), bytes({0, 0, 1}));
  // The zero count restarts after a removed 03, so in 00 00 03 00 00 03 both 03 bytes go and 00 00
  // 00 00 is left.
  EXPECT_EQ(strip_emulation_prevention(bytes({0x42, 0x01, 0, 0, 3, 0, 0, 3})), bytes({0, 0, 0, 0}));
  EXPECT_EQ(strip_emulation_prevention(bytes({0x42, 0x01, 0, 0, 3})), bytes({0, 0}));
  // Zeros with no 03 after them are kept as they are.
  EXPECT_EQ(strip_emulation_prevention(bytes({0x42, 0x01, 0, 0})), bytes({0, 0}));
  // A 03 that is not preceded by two zeros is data and stays.
  EXPECT_EQ(strip_emulation_prevention(bytes({0x42, 0x01, 0x03, 0, 3})), bytes({3, 0, 3}));
  // Input of two bytes or fewer leaves nothing after the header is dropped.
  EXPECT_EQ(strip_emulation_prevention(bytes({0x42, 0x01})), Bytes{});
  EXPECT_EQ(strip_emulation_prevention(bytes({0x42})), Bytes{});
}

// ---- H.264 -------------------------------------------------------------------------------------

TEST(H264Config, CodecStringAndAvcc) {
  // The codec string is avc1. followed by SPS bytes 1 to 3 in hex (64 00 1F gives 64001f). The
  // avcC record holds version 1, those three bytes, FF (4-byte lengths), E1 (one SPS), a 2-byte
  // length and the SPS, then the PPS count, length and PPS. The slice unit 0x65 is left out.
  const std::vector<Bytes> units = {bytes({0x67, 0x64, 0x00, 0x1F, 0xAC}), bytes({0x68, 0xEB}), bytes({0x65, 0x88})};
  const DecoderConfig config = h264_codec_config(views(units));
  EXPECT_EQ(config.codec, "avc1.64001f");
  EXPECT_EQ(config.description, bytes({0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x05, 0x67, 0x64, 0x00, 0x1F,
                                       0xAC, 0x01, 0x00, 0x02, 0x68, 0xEB}));
}

TEST(H264Config, WithoutUsableSpsTheDefaultAndNoDescription) {
  // None of these has an SPS of at least 4 bytes, so each gives the default string and an empty
  // record; an empty unit is skipped instead of being read.
  for (const std::vector<Bytes>& units : std::vector<std::vector<Bytes>>{
           {},
           {bytes({0x68, 0xEB})},
           {bytes({0x67, 0x64, 0x00}), bytes({0x68, 0xEB})},  // 3-byte SPS: ignored
           {Bytes{}, bytes({0x65})}}) {
    const DecoderConfig config = h264_codec_config(views(units));
    EXPECT_EQ(config, (DecoderConfig{"avc1.42001e", {}}));
  }
}

TEST(H264Config, LastSpsNamesTheCodecFirstSpsFillsTheProfileBytes) {
  // 0x27 & 0x1F is 7, so both units count as SPS. The codec string comes from the last one
  // (4d4028), the record's profile bytes come from the first one (42 C0 1E), the SPS count is E2,
  // and the PPS count at the end is 00.
  const std::vector<Bytes> units = {bytes({0x27, 0x42, 0xC0, 0x1E}), bytes({0x67, 0x4D, 0x40, 0x28})};
  const DecoderConfig config = h264_codec_config(views(units));
  EXPECT_EQ(config.codec, "avc1.4d4028");
  EXPECT_EQ(config.description, bytes({0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE2, 0x00, 0x04, 0x27, 0x42, 0xC0, 0x1E,
                                       0x00, 0x04, 0x67, 0x4D, 0x40, 0x28, 0x00}));
}

TEST(H264Config, ParameterSetTooLongForItsLengthFieldIsLeftOut) {
  // 70000 bytes do not fit the 16-bit length field, so this PPS is skipped and the PPS list holds
  // only 68 EB, with count 01.
  Bytes huge_pps(70000, 0x11);
  huge_pps[0] = 0x68;
  const std::vector<Bytes> units = {bytes({0x67, 0x64, 0x00, 0x1F}), huge_pps, bytes({0x68, 0xEB})};
  const DecoderConfig config = h264_codec_config(views(units));
  EXPECT_EQ(config.description, bytes({0x01, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x64, 0x00, 0x1F,
                                       0x01, 0x00, 0x02, 0x68, 0xEB}));
}

// ---- H.265 -------------------------------------------------------------------------------------

Bytes hevc_sps(std::uint8_t profile_byte, Bytes compat = bytes({0x60, 0, 0, 0}),
               Bytes constraints = bytes({0xB0, 0, 0, 0, 0, 0}), std::uint8_t level = 0x5D) {
  // Layout used by these tests: the 2-byte NAL header 42 01, the byte before the profile fields,
  // one byte holding profile space, tier and profile, 4 compatibility-flag bytes, 6 constraint
  // bytes, then the level. A default SPS is 15 bytes long.
  Bytes sps = bytes({0x42, 0x01, 0x01, profile_byte});
  sps.insert(sps.end(), compat.begin(), compat.end());
  sps.insert(sps.end(), constraints.begin(), constraints.end());
  sps.push_back(level);
  return sps;
}

TEST(HevcConfig, CodecStrings) {
  struct Case {
    Bytes sps;
    const char* codec;
  };
  // The form is hev1.profile.flags.tier+level.constraints. The 32-bit compatibility flags are
  // bit-reversed and written in hex: 60000000 becomes 6, 20000000 becomes 4, and 08000001 becomes
  // 80000010. The tier bit 0x20 selects H instead of L, and the level is in decimal (0x5D is 93).
  // Trailing zero constraint bytes are dropped, at least one byte is kept, and zeros between
  // nonzero bytes stay (90.00.01).
  const std::vector<Case> cases = {
      {hevc_sps(0x01), "hev1.1.6.L93.B0"},
      {hevc_sps(0x21), "hev1.1.6.H93.B0"},
      {hevc_sps(0x02), "hev1.2.6.L93.B0"},
      {hevc_sps(0x41), "hev1.1.6.L93.B0"},  // profile space is not written
      {hevc_sps(0x01, bytes({0, 0, 0, 0}), bytes({0x90, 0x00, 0x01, 0, 0, 0}), 120), "hev1.1.0.L120.90.00.01"},
      {hevc_sps(0x01, bytes({0x20, 0, 0, 0}), bytes({0, 0, 0, 0, 0, 0})), "hev1.1.4.L93.00"},
      {hevc_sps(0x04, bytes({0x08, 0, 0, 0x01}), bytes({1, 2, 3, 4, 5, 6}), 153), "hev1.4.80000010.L153.01.02.03.04.05.06"},
  };
  // Each case is a one-unit list whose temporary vector lives for the whole call.
  for (const Case& c : cases) EXPECT_EQ(hevc_codec_config(views({c.sps})).codec, c.codec) << c.codec;
}

TEST(HevcConfig, EmulationPreventionInsideTheProfileBytes) {
  // Compatibility flags 60 00 00 00 and constraints 90 00 00 ... as an encoder writes them: 00 00 03.
  const Bytes sps = bytes({0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03,
                           0x00, 0x00, 0x03, 0x00, 0x5D, 0xA0});
  // The 00 00 03 sequences are removed before the fields are read, so the flags are 60 00 00 00
  // and the constraints are 90 followed by zeros, which gives 6 and 90.
  EXPECT_EQ(hevc_codec_config(views({sps})).codec, "hev1.1.6.L93.90");
  // Compatibility bytes 00 00 03 01 80 are read as 00 00 01 80.
  const Bytes ep = bytes({0x42, 0x01, 0x01, 0x01, 0x00, 0x00, 0x03, 0x01, 0x80, 0xB0, 0, 0, 0, 0, 0, 0x5D});
  // 00000180 reversed is 01800000, written without leading zeros.
  EXPECT_EQ(hevc_codec_config(views({ep})).codec, "hev1.1.1800000.L93.B0");
}

TEST(HevcConfig, HvccRecord) {
  const Bytes vps = bytes({0x40, 0x01, 0x0C});
  const Bytes sps = hevc_sps(0x01);
  const Bytes pps = bytes({0x44, 0x01, 0xC1});
  const DecoderConfig config = hevc_codec_config(views({vps, sps, pps, bytes({0x26, 0x01, 0xAF})}));
  EXPECT_EQ(config.codec, "hev1.1.6.L93.B0");
  // The 23-byte header is followed by one array per parameter-set type. Each array has a type byte
  // with the high bit set (A0, A1, A2 for 32, 33, 34), a 2-byte count, and a 2-byte length before
  // each unit. Byte 21 ends in 3 for 4-byte lengths, byte 22 is the array count (3), the SPS
  // length is 0x0F (15), and the slice unit 0x26 is left out.
  Bytes expected = bytes({0x01, 0x01, 0x60, 0, 0, 0, 0xB0, 0, 0, 0, 0, 0, 0x5D,  // profile, flags, level
                          0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x03, 0x03,
                          0xA0, 0x00, 0x01, 0x00, 0x03, 0x40, 0x01, 0x0C,          // VPS array
                          0xA1, 0x00, 0x01, 0x00, 0x0F});                         // SPS array
  expected.insert(expected.end(), sps.begin(), sps.end());
  expected.insert(expected.end(), {0xA2, 0x00, 0x01, 0x00, 0x03, 0x44, 0x01, 0xC1});  // PPS array
  EXPECT_EQ(config.description, expected);
}

TEST(HevcConfig, HvccWithSpsOnlyHasOneArray) {
  const DecoderConfig config = hevc_codec_config(views({hevc_sps(0x01)}));
  // 23 header bytes, then 5 bytes of array type, count and length, then the 15-byte SPS.
  ASSERT_EQ(config.description.size(), 23u + 5u + 15u);
  EXPECT_EQ(config.description[22], 1);
  EXPECT_EQ(config.description[23], 0xA1);
}

TEST(HevcConfig, ShortSpsGivesNoRecord) {
  // Fourteen bytes leave 12 after the NAL header, one fewer than the profile-to-level fields need.
  Bytes fourteen = hevc_sps(0x21);
  fourteen.pop_back();
  const DecoderConfig short_only = hevc_codec_config(views({fourteen}));
  EXPECT_EQ(short_only, (DecoderConfig{"hev1.1.6.L93.B0", {}}));  // r has 12 bytes: default codec too

  // A later, long SPS names the codec, but the record needs the first SPS to be long enough.
  const DecoderConfig later = hevc_codec_config(views({fourteen, hevc_sps(0x21)}));
  EXPECT_EQ(later.codec, "hev1.1.6.H93.B0");
  EXPECT_TRUE(later.description.empty());

  // With only a VPS and a one-byte PPS there is no SPS to read, so the default string is used and
  // there is no record.
  EXPECT_EQ(hevc_codec_config(views({bytes({0x40, 0x01, 0x0C}), bytes({0x44})})), (DecoderConfig{"hev1.1.6.L93.B0", {}}));
}

// ---- frame-channel messages ---------------------------------------------------------------------

TEST(FrameEventJson, ExactTexts) {
  // The texts are compared exactly, so the key order, the escaping and the omission of unset width
  // and height all matter.
  EXPECT_EQ(frame_event_to_json(FrameDisconnected{"early eof"}),
            R"({"event":"disconnected","data":{"reason":"early eof"}})");
  EXPECT_EQ(frame_event_to_json(FrameConfig{"avc1.42001e", {}, {}, {}}),
            R"({"event":"config","data":{"codec":"avc1.42001e","description":""}})");
  // The description is base64 text; width and height are written only when both are set.
  EXPECT_EQ(frame_event_to_json(FrameConfig{"hvc1.1.6.L93.B0", bytes({1, 2, 3, 4}), 1170, 2532}),
            R"({"event":"config","data":{"codec":"hvc1.1.6.L93.B0","description":"AQIDBA==","width":1170,"height":2532}})");
  EXPECT_EQ(frame_event_to_json(FramePacket{true, bytes({0, 0, 0, 2, 0x67, 0xAA}), 1000000}),
            R"({"event":"packet","data":{"key":true,"data":"AAAAAmeq","timestamp":1000000}})");
  // The largest 62-bit timestamp is printed in full as a decimal integer.
  EXPECT_EQ(frame_event_to_json(FramePacket{false, {}, 0x3FFFFFFFFFFFFFFF}),
            R"({"event":"packet","data":{"key":false,"data":"","timestamp":4611686018427387903}})");
  EXPECT_EQ(frame_event_to_json(FrameKestrova{"usb \"tunnel\""}),
            R"({"event":"kestrova","data":{"host":"usb \"tunnel\""}})");
}

TEST(FrameEventJson, InvalidUtf8IsReplacedNotThrown) {
  // The byte 0xFF is not valid UTF-8; it is written as the replacement character EF BF BD instead
  // of throwing.
  EXPECT_EQ(frame_event_to_json(FrameDisconnected{"bad \xFF byte"}),
            "{\"event\":\"disconnected\",\"data\":{\"reason\":\"bad \xEF\xBF\xBD byte\"}}");
}

TEST(VideoFrameEvent, ConfigAndFramePackets) {
  // Config payload of 28 bytes: SPS and PPS in Annex-B.
  const Bytes config_payload = bytes({0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0xB2, 0x02, 0x80, 0xA3, 0x60,
                                      0x22, 0x00, 0x00, 0x00, 0x01, 0x68, 0xEB, 0xC3, 0xCB, 0x22, 0xC0, 0x11,
                                      0x22, 0x33});
  // The payload holds an 11-byte SPS and a 9-byte PPS, each behind a four-byte start code.
  ASSERT_EQ(config_payload.size(), 28u);
  const FrameConfig config = video_config_event(config_payload, false);
  EXPECT_EQ(config.codec, "avc1.64001f");
  // A config event built from the stream has no width or height.
  EXPECT_FALSE(config.width);
  EXPECT_FALSE(config.height);
  // 6 header bytes, a 2-byte length and the 11-byte SPS, a 1-byte PPS count, a 2-byte length and
  // the 9-byte PPS.
  EXPECT_EQ(config.description.size(), 6u + 2 + 11 + 1 + 2 + 9);
  // Read as H.265, the same payload has no H.265 SPS, so the default hev1 string is used.
  EXPECT_EQ(video_config_event(config_payload, true).codec, "hev1.1.6.L93.B0");
  EXPECT_EQ(video_config_event({}, false).codec, "avc1.42001e");

  // The 65 11 before the first start code is dropped, leaving one two-byte unit behind a 4-byte
  // length.
  const FrameEvent frame = video_packet_event(bytes({0x65, 0x11, 0, 0, 1, 0x41, 0x22}), true, 1000000);
  EXPECT_EQ(frame_event_to_json(frame), R"({"event":"packet","data":{"key":true,"data":"AAAAAkEi","timestamp":1000000}})");
  // Without a start code there is no unit, so the packet's data is empty.
  EXPECT_EQ(frame_event_to_json(video_packet_event(bytes({0x65, 0x11}), false, 7)),
            R"({"event":"packet","data":{"key":false,"data":"","timestamp":7}})");
}

// ---- real encoder output ------------------------------------------------------------------------

const std::filesystem::path kFakes = std::filesystem::path(MORVANTEL_SOURCE_DIR) / "tests/fakes/scrcpy";

struct CommandResult {
  int status;
  std::string output;
};

// Runs the command through the shell and collects its stdout. status stays -1 if popen fails;
// otherwise it is pclose's wait status, which is 0 only for a normal exit with code 0.
CommandResult run_command(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buf[4096];
  // Reads until fread returns 0, at end of output or on an error.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) result.output.append(buf, n);
  result.status = pclose(pipe);
  return result;
}

// Per-process names: several build trees may run these tests at the same time.
std::filesystem::path scratch_path(const std::string& name) {
  return std::filesystem::path(testing::TempDir()) / ("video_codec_" + std::to_string(::getpid()) + "_" + name);
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file as bytes; a file that cannot be opened gives an empty result.
  return Bytes{std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& path, const Bytes& data) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // anyone reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Asks media.py for a raw clip; EXPECT rather than ASSERT means a failed run still returns the
// path, and the later reads then see an empty file.
std::filesystem::path make_clip(const std::string& codec, int frames) {
  const auto path = scratch_path("clip." + codec);
  const auto r = run_command("python3 " + (kFakes / "media.py").string() + " clip --video " + codec +
                             " --frames " + std::to_string(frames) + " --out " + path.string());
  EXPECT_EQ(r.status, 0);
  return path;
}

std::vector<NalUnit> parameter_sets(const std::vector<NalUnit>& units, bool hevc) {
  std::vector<NalUnit> out;
  for (NalUnit u : units) {
    // H.265 keeps the type in bits 1 to 6 of the first byte and H.264 in the low 5 bits. Only VPS,
    // SPS and PPS (32 to 34) or SPS and PPS (7 and 8) are kept.
    const int type = hevc ? (u[0] >> 1) & 0x3F : u[0] & 0x1F;
    if (hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8)) out.push_back(u);
  }
  return out;
}

// The payload of the first box of this type in an MP4 file.
Bytes mp4_box(const Bytes& file, std::string_view type) {
  // The box is found by a text search for its four-letter type; the 4 bytes before the match are
  // its big-endian size, which counts the 8-byte size-and-type header. A size of 0x20 therefore
  // gives the 24 bytes after the type. A missing type, or a match in the first 4 bytes, gives an
  // empty result.
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  const std::size_t at = text.find(type);
  if (at == std::string_view::npos || at < 4) return {};
  const std::size_t size = (std::size_t{file[at - 4]} << 24) | (file[at - 3] << 16) | (file[at - 2] << 8) | file[at - 1];
  return Bytes(file.begin() + at + 4, file.begin() + at - 4 + size);
}

// Parameter sets listed in an hvcC record, by NAL type.
std::map<int, std::vector<Bytes>> hvcc_arrays(const Bytes& record) {
  std::map<int, std::vector<Bytes>> out;
  // Arrays start right after the 23-byte header, and byte 22 holds their count.
  std::size_t at = 23;
  for (int a = 0; a < record.at(22); ++a) {
    // The low 6 bits are the NAL type, so A1 becomes 33.
    const int type = record.at(at) & 0x3F;
    const int count = (record.at(at + 1) << 8) | record.at(at + 2);
    at += 3;
    for (int i = 0; i < count; ++i) {
      const std::size_t n = (record.at(at) << 8) | record.at(at + 1);
      out[type].emplace_back(record.begin() + at + 2, record.begin() + at + 2 + n);
      at += 2 + n;
    }
  }
  return out;
}

TEST(EncoderOutput, H264CodecStringAndAvccMatchFfmpeg) {
  const auto clip = make_clip("h264", 3);
  const Bytes stream = read_file(clip);
  const DecoderConfig config = h264_codec_config(parameter_sets(split_annexb_nal_units(stream), false));
  // The clip is made as High profile, level 3.1, no constraint flags: profile_idc 0x64, level_idc 31.
  EXPECT_EQ(config.codec, "avc1.64001f");

  const auto mp4 = clip.string() + ".mp4";
  ASSERT_EQ(run_command("ffmpeg -v error -y -i " + clip.string() + " -c copy -f mp4 " + mp4).status, 0);
  const Bytes theirs = mp4_box(read_file(mp4), "avcC");
  // ffmpeg's record may be longer than ours but must not be shorter, since ours is compared with
  // its first bytes.
  ASSERT_GE(theirs.size(), config.description.size());
  // ffmpeg appends the chroma and bit-depth extension for High profile; everything before it matches.
  EXPECT_EQ(Bytes(theirs.begin(), theirs.begin() + config.description.size()), config.description);
  // At most 4 extra bytes are allowed after the shared part.
  EXPECT_LE(theirs.size() - config.description.size(), 4u);
  std::filesystem::remove(clip);
  std::filesystem::remove(mp4);
}

TEST(EncoderOutput, HevcCodecStringAndHvccMatchFfmpeg) {
  const auto clip = make_clip("h265", 3);
  const Bytes stream = read_file(clip);
  const std::vector<NalUnit> sets = parameter_sets(split_annexb_nal_units(stream), true);
  const DecoderConfig config = hevc_codec_config(sets);
  // Main profile (compatibility flags 1 and 2), main tier, level 3.1 (93), progressive and
  // frame-only constraint flags (0x90).
  EXPECT_EQ(config.codec, "hev1.1.6.L93.90");

  const auto mp4 = clip.string() + ".mp4";
  ASSERT_EQ(run_command("ffmpeg -v error -y -i " + clip.string() + " -c copy -f mp4 " + mp4).status, 0);
  const Bytes theirs = mp4_box(read_file(mp4), "hvcC");
  ASSERT_GT(theirs.size(), 23u);
  ASSERT_GT(config.description.size(), 23u);
  // The first 13 bytes cover the version, profile byte, compatibility flags, constraints and
  // level; the remaining header bytes are not compared.
  EXPECT_EQ(Bytes(theirs.begin(), theirs.begin() + 13), Bytes(config.description.begin(), config.description.begin() + 13));
  EXPECT_EQ(theirs[21] & 0x03, 3);  // length size 4, as ours
  const auto ours_arrays = hvcc_arrays(config.description);
  auto their_arrays = hvcc_arrays(theirs);
  // at() throws if our record lacks an array, and operator[] inserts an empty list if ffmpeg's
  // lacks one, so a missing array on either side fails the test.
  for (int type : {32, 33, 34}) EXPECT_EQ(ours_arrays.at(type), their_arrays[type]) << type;
  std::filesystem::remove(clip);
  std::filesystem::remove(mp4);
}

// Reads what the fake server streams (the stream header, then 12-byte media headers and their
// payloads), turns each packet into a frame-channel message, and keeps the messages as parsed JSON.
struct Received {
  std::vector<nlohmann::ordered_json> messages;
  bool ended_at_packet_boundary = false;
};

asio::awaitable<bool> read_exactly(tcp::socket& s, Bytes& into) {
  // as_tuple turns an error into a false return instead of an exception; async_read either fills
  // the whole buffer or reports an error.
  auto [ec, n] = co_await asio::async_read(s, asio::buffer(into), asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

asio::awaitable<Received> receive(tcp::acceptor& acceptor, bool is_hevc) {
  // The server opens the video connection first, then a second connection that is accepted and
  // kept open but never read.
  tcp::socket video = co_await acceptor.async_accept(asio::use_awaitable);
  tcp::socket control = co_await acceptor.async_accept(asio::use_awaitable);
  Received out;
  // The fixed-size stream header is read and thrown away; if the stream ends before it arrives, no
  // messages are returned.
  Bytes stream_header(76);
  const bool started = co_await read_exactly(video, stream_header);
  if (!started) co_return out;
  for (;;) {
    Bytes header(12);
    const bool got_header = co_await read_exactly(video, header);
    // Ending cleanly between packets is the only path that sets ended_at_packet_boundary; an end
    // inside a payload returns with it still false.
    if (!got_header) {
      out.ended_at_packet_boundary = true;
      co_return out;
    }
    std::uint64_t word = 0;
    // The first 8 bytes form a big-endian word: the top bit marks config, the next bit marks a key
    // frame, and the low 62 bits are the timestamp. Bytes 8 to 11 give the payload size.
    for (int i = 0; i < 8; ++i) word = (word << 8) | header[i];
    Bytes payload((std::size_t{header[8]} << 24) | (header[9] << 16) | (header[10] << 8) | header[11]);
    const bool got_payload = co_await read_exactly(video, payload);
    if (!got_payload) co_return out;
    const FrameEvent event = (word >> 63) ? FrameEvent(video_config_event(payload, is_hevc))
                                          : FrameEvent(video_packet_event(payload, (word >> 62) & 1, word & ((1ull << 62) - 1)));
    // Each message is kept as parsed JSON so the test can index its fields.
    out.messages.push_back(nlohmann::ordered_json::parse(frame_event_to_json(event)));
  }
}

Bytes decoded_base64(const nlohmann::ordered_json& text) {
  // value() throws on text that is not valid base64, which fails the test.
  return platform::codec::base64_decode(text.get<std::string>()).value();
}

// Rebuilds the parameter sets as Annex-B units with four-byte start codes. For H.264, byte 5 of
// the avcC record holds the SPS count in its low 5 bits (E1 means 1), and the byte after the SPS
// list is the PPS count.
Bytes annexb_from_description(const Bytes& d, bool hevc) {
  Bytes out;
  const auto put = [&out](auto begin, std::size_t n) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), begin, begin + n);
  };
  if (hevc) {
    for (const auto& [type, units] : hvcc_arrays(d))
      for (const Bytes& u : units) put(u.begin(), u.size());
    return out;
  }
  std::size_t at = 5;
  for (int list = 0; list < 2; ++list) {
    const int count = list == 0 ? d.at(at) & 0x1F : d.at(at);
    ++at;
    for (int i = 0; i < count; ++i) {
      const std::size_t n = (d.at(at) << 8) | d.at(at + 1);
      put(d.begin() + at + 2, n);
      at += 2 + n;
    }
  }
  return out;
}

Bytes annexb_from_length_prefixed(const Bytes& data) {
  Bytes out;
  // Reads one length-prefixed unit at a time and stops when fewer than 4 bytes are left.
  for (std::size_t at = 0; at + 4 <= data.size();) {
    const std::size_t n = (std::size_t{data[at]} << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), data.begin() + at + 4, data.begin() + at + 4 + n);
    at += 4 + n;
  }
  return out;
}

TEST(EncoderOutput, StreamFromTheFakeServerDecodesFromTheMessagesAlone) {
  constexpr int kFrames = 8;
  for (const std::string codec : {"h264", "h265"}) {
    const bool hevc = codec == "h265";
    asio::io_context ctx;
    // Port 0 lets the system pick a free port, which is then passed to the server.
    tcp::acceptor acceptor(ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const std::vector<std::string> args{(kFakes / "fake_server.py").string(), "--port",
                                        std::to_string(acceptor.local_endpoint().port()), "--video", codec,
                                        "--frames", std::to_string(kFrames), "--linger", "20"};
    // Starts the fake server with python3, asking it for kFrames frames of the chosen codec.
    auto launched = platform::rt::launch_process(asio::any_io_executor(ctx.get_executor()), "/usr/bin/python3", args,
                                                 bp::process_stdio{{}, {}, {}});
    ASSERT_TRUE(launched) << launched.error().message();
    bp::process server = std::move(*launched);
    std::optional<Received> received;
    // The handler keeps the result only when no exception was thrown, and stops the context either
    // way so that run_for returns.
    asio::co_spawn(ctx, receive(acceptor, hevc), [&](std::exception_ptr e, Received r) {
      if (!e) received = std::move(r);
      ctx.stop();
    });
    // Bounds the test at 120 seconds if the server never finishes.
    ctx.run_for(std::chrono::seconds(120));
    boost::system::error_code ec;
    // The server is ended whatever happened, and the error code is ignored.
    server.terminate(ec);
    ASSERT_TRUE(received) << codec;
    EXPECT_TRUE(received->ended_at_packet_boundary);
    // One config message, then one packet per frame.
    ASSERT_EQ(received->messages.size(), std::size_t{kFrames} + 1) << codec;

    const nlohmann::ordered_json& config = received->messages[0];
    ASSERT_EQ(config["event"], "config");
    EXPECT_EQ(config["data"]["codec"], hevc ? "hev1.1.6.L93.90" : "avc1.64001f");
    EXPECT_FALSE(config["data"].contains("width"));
    Bytes annexb = annexb_from_description(decoded_base64(config["data"]["description"]), hevc);
    for (std::size_t i = 1; i < received->messages.size(); ++i) {
      const nlohmann::ordered_json& m = received->messages[i];
      ASSERT_EQ(m["event"], "packet");
      // Only the first packet is a key frame.
      EXPECT_EQ(m["data"]["key"], i == 1);
      // Timestamps are in microseconds at 30 frames per second: the third packet, i = 3, has 2 *
      // 1000000 / 30 = 66666.
      EXPECT_EQ(m["data"]["timestamp"], (i - 1) * 1000000 / 30);
      // Each access unit is appended after the parameter sets, so the file can be decoded from
      // start to finish.
      const Bytes au = annexb_from_length_prefixed(decoded_base64(m["data"]["data"]));
      annexb.insert(annexb.end(), au.begin(), au.end());
    }

    const auto rebuilt = scratch_path("rebuilt." + codec);
    write_file(rebuilt, annexb);
    // -xerror makes ffmpeg fail on any decoding error, and framemd5 prints one line per decoded
    // frame, starting with stream index 0.
    const CommandResult decoded = run_command("ffmpeg -v error -xerror -f " + std::string(hevc ? "hevc" : "h264") +
                                              " -i " + rebuilt.string() + " -f framemd5 - 2>&1");
    EXPECT_EQ(decoded.status, 0) << decoded.output;
    std::size_t frames = 0;
    // Counts lines that begin with "0,"; ++at moves past each match before searching again.
    for (std::size_t at = 0; (at = decoded.output.find("\n0,", at)) != std::string::npos; ++at) ++frames;
    EXPECT_EQ(frames, std::size_t{kFrames}) << decoded.output;
    std::filesystem::remove(rebuilt);
  }
}

}  // namespace
}  // namespace morvantel
