/*
 * Tests the scrcpy stream code at three levels. First come the pure decoders and encoders for the
 * 12-byte media packet header, the stream header and the 4-byte audio codec id. Next are the
 * readers over a loopback TCP pair, where the test writes raw bytes on one end. Last are full runs
 * against a fake scrcpy server in Python that connects back to a local acceptor. The two lower
 * levels share run_until_done, which drives one coroutine on a given io_context under a deadline.
 * The fake-server tests also share FakeServerRun for launching and accepting, and drain for
 * reading a video connection to its end.
 */
#include "ombrisk/core/scrcpy_stream.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <unistd.h>

#include <boost/asio.hpp>

#include "ombrisk/core/control.hpp"
#include "platform/rt/child_process.hpp"

namespace ombrisk::core {
namespace {

namespace asio = boost::asio;
namespace bp = boost::process::v2;
using asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

// Turns a list of ints into bytes, and each value is narrowed to uint8_t.
Bytes bytes(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }

// ---- pure decoders ---------------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  // The exact bytes on the wire. The test parses them and must also get them back from the
  // encoder.
  Bytes wire;
  MediaPacketHeader expected;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class MediaHeader : public testing::TestWithParam<HeaderCase> {};

// Parsing and then encoding must give back the same bytes, so the two functions are checked as
// inverses for each case.
TEST_P(MediaHeader, Decodes) {
  auto header = parse_media_packet_header(GetParam().wire);
  ASSERT_TRUE(header) << header.error().message();
  EXPECT_EQ(*header, GetParam().expected);
  const auto wire = encode_media_packet_header(*header);
  EXPECT_EQ(Bytes(wire.begin(), wire.end()), GetParam().wire);
}

// Byte 0's top bit is config (0x80) and the next bit is key frame (0x40). The other 62 bits of the
// first 8 bytes are the big-endian pts, and the last 4 bytes are the big-endian size. For example,
// 0x0F4240 is a pts of 1,000,000 and 0x0100 is a size of 256. In size_at_limit, 0x04000000 is
// 67,108,864, the limit named in the error text below.
INSTANTIATE_TEST_SUITE_P(
    Flags, MediaHeader,
    testing::Values(
        HeaderCase{"config", bytes({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1C}), {true, false, 0, 28}},
        HeaderCase{"key_frame", bytes({0x40, 0, 0, 0, 0, 0x0F, 0x42, 0x40, 0, 0, 0x01, 0}), {false, true, 1000000, 256}},
        HeaderCase{"plain_frame", bytes({0, 0, 0, 0, 0, 0x0F, 0x42, 0x40, 0, 0, 0, 5}), {false, false, 1000000, 5}},
        HeaderCase{"config_and_key", bytes({0xC0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}), {true, true, 1, 1}},
        HeaderCase{"pts_all_62_bits", bytes({0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}),
                   {false, false, MEDIA_PTS_MASK, 0}},
        HeaderCase{"size_at_limit", bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0}), {false, false, 0, MAX_MEDIA_PACKET_SIZE}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaHeaderErrors, ShortHeaderIsEarlyEof) {
  // 11 bytes is one short of a header, and any short input is EarlyEof rather than a distinct
  // error.
  const Bytes eleven(11, 0);
  auto header = parse_media_packet_header(eleven);
  ASSERT_FALSE(header);
  EXPECT_EQ(header.error().kind(), StreamError::Kind::EarlyEof);
  EXPECT_EQ(header.error().message(), "early eof");
}

TEST(MediaHeaderErrors, SizeAboveLimitIsRefused) {
  // Both one above the limit and the largest u32 are refused, and the error keeps the announced
  // size so the message can show it.
  for (std::uint32_t size : {MAX_MEDIA_PACKET_SIZE + 1, 0xFFFFFFFFu}) {
    const auto wire = encode_media_packet_header({false, true, 0, size});
    auto header = parse_media_packet_header(wire);
    ASSERT_FALSE(header) << size;
    EXPECT_EQ(header.error().kind(), StreamError::Kind::PacketTooLarge);
    EXPECT_EQ(header.error().announced_size(), size);
  }
  EXPECT_EQ(StreamError::packet_too_large(0xFFFFFFFF).message(),
            "media packet too large: 4294967295 bytes (limit 67108864)");
}

TEST(StreamHeaderParse, ReadsNameCodecAndSize) {
  Bytes wire(STREAM_HEADER_SIZE, 0);
  // The device name sits zero-padded in the first 64 bytes. After it come the big-endian codec id,
  // width and height, so 0x0438 reads as 1080 and 0x0960 as 2400.
  std::ranges::copy(std::string_view("Pixel 7"), wire.begin());
  std::ranges::copy(bytes({0x68, 0x32, 0x36, 0x35, 0, 0, 0x04, 0x38, 0, 0, 0x09, 0x60}), wire.begin() + 64);
  auto header = parse_stream_header(wire);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->device_name, "Pixel 7");
  EXPECT_EQ(header->codec_id, 0x68323635u);
  EXPECT_EQ(header->width, 1080u);
  EXPECT_EQ(header->height, 2400u);
  EXPECT_EQ(encode_stream_header(*header), wire);
}

// A name with no zero byte takes all 64 bytes and does not spill into the codec field. The width
// then reads four 'n' bytes, 0x6E each.
TEST(StreamHeaderParse, NameFillingAllSixtyFourBytes) {
  Bytes wire(STREAM_HEADER_SIZE, 'n');
  auto header = parse_stream_header(wire);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->device_name, std::string(64, 'n'));
  EXPECT_EQ(header->width, 0x6E6E6E6Eu);
}

TEST(StreamHeaderParse, ShortInputIsEarlyEof) {
  const Bytes forty(40, 0);
  EXPECT_EQ(parse_stream_header(Bytes(STREAM_HEADER_SIZE - 1, 0)).error().message(), "early eof");
  EXPECT_EQ(parse_stream_header(forty).error().kind(), StreamError::Kind::EarlyEof);
  // The audio codec id needs exactly 4 bytes and is read big-endian.
  EXPECT_EQ(parse_audio_codec_id(Bytes(3, 0)).error().message(), "early eof");
  EXPECT_EQ(parse_audio_codec_id(bytes({0, 0x72, 0x61, 0x77})).value(), 0x00726177u);
}

// ---- readers over a connection ---------------------------------------------------------------

constexpr auto kDeadline = std::chrono::seconds(120);  // generous: python and ffmpeg start slowly on a busy machine

// Spawns the task on ctx. The completion handler rethrows any exception out of run_for, stores the
// value and stops the context, so leftover work such as a lingering server does not keep it
// running. restart is needed because an earlier stop leaves the context stopped. An empty result
// means kDeadline passed first.
template <class T>
std::optional<T> run_until_done(asio::io_context& ctx, asio::awaitable<T> task) {
  std::optional<T> result;
  asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e, T value) {
    if (e) std::rethrow_exception(e);
    result.emplace(std::move(value));
    ctx.stop();
  });
  ctx.restart();
  ctx.run_for(kDeadline);
  return result;
}

// A connected pair on 127.0.0.1: the test writes on `server`, the code under test reads `client`.
struct Loopback {
  // ctx is declared first, so it is built before the acceptor and sockets that use it and is
  // destroyed after them.
  asio::io_context ctx;
  // Binding to port 0 lets the system choose a free loopback port.
  tcp::acceptor acceptor{ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  tcp::socket client{ctx};
  tcp::socket server{ctx};

  // The blocking connect succeeds before accept is called because the listen backlog completes the
  // connection, and accept then takes it.
  Loopback() {
    client.connect(acceptor.local_endpoint());
    server = acceptor.accept();
  }
  void send(std::span<const std::uint8_t> b) { asio::write(server, asio::buffer(b.data(), b.size())); }
  // The size field is always overwritten with the payload length, so callers pass 0 there.
  void send_packet(MediaPacketHeader h, const Bytes& payload) {
    h.size = static_cast<std::uint32_t>(payload.size());
    send(encode_media_packet_header(h));
    send(payload);
  }
};

using PacketResult = std::expected<MediaPacket, StreamError>;

// Collects exactly count results and does not stop at an error, so a test can see what follows a
// failure.
asio::awaitable<std::vector<PacketResult>> read_packets(tcp::socket& s, int count) {
  std::vector<PacketResult> out;
  for (int i = 0; i < count; ++i) {
    auto packet = co_await read_media_packet(s);
    out.push_back(std::move(packet));
  }
  co_return out;
}

// The zero-size packet never appears among the results, so the second result is the key frame. The
// third read hits the closed connection and gets early eof.
TEST(MediaPacketRead, SkipsEmptyPacketsAndReadsPayloads) {
  Loopback lo;
  lo.send_packet({true, false, 0, 0}, bytes({0, 0, 0, 1, 0x67}));
  lo.send(encode_media_packet_header({false, false, 5, 0}));  // empty: skipped
  lo.send_packet({false, true, 1000000, 0}, bytes({0, 0, 1, 0x65, 0xAA}));
  lo.server.close();

  auto results = run_until_done(lo.ctx, read_packets(lo.client, 3));
  ASSERT_TRUE(results);
  ASSERT_TRUE((*results)[0]);
  EXPECT_TRUE((*results)[0]->header.config);
  EXPECT_EQ((*results)[0]->payload, bytes({0, 0, 0, 1, 0x67}));
  ASSERT_TRUE((*results)[1]);
  EXPECT_TRUE((*results)[1]->header.key_frame);
  EXPECT_EQ((*results)[1]->header.pts, 1000000u);
  EXPECT_EQ((*results)[1]->payload.size(), 5u);
  ASSERT_FALSE((*results)[2]);
  EXPECT_EQ((*results)[2].error().message(), "early eof");
}

TEST(MediaPacketRead, ConnectionClosedInsideHeaderOrPayload) {
  // The connection is cut after 0 bytes, after 5 bytes inside the header, and after 15 bytes,
  // which is 3 bytes into the 10-byte payload. Each cut must give early eof.
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, std::size_t{12 + 3}}) {
    Loopback lo;
    const auto header = encode_media_packet_header({false, true, 0, 10});
    Bytes wire(header.begin(), header.end());
    wire.resize(12 + 10, 0xAB);
    lo.send(std::span(wire).first(cut));
    lo.server.close();
    auto results = run_until_done(lo.ctx, read_packets(lo.client, 1));
    ASSERT_TRUE(results) << cut;
    ASSERT_FALSE((*results)[0]) << cut;
    EXPECT_EQ((*results)[0].error().message(), "early eof") << cut;
  }
}

// 0xFFFFFFF0 is above the limit. The reader must fail from the header alone, because a reader
// waiting for the payload would block until kDeadline and the result would be empty.
TEST(MediaPacketRead, OversizedSizeFailsAtOnceWithoutWaitingForThePayload) {
  Loopback lo;
  lo.send(encode_media_packet_header({false, true, 0, 0xFFFFFFF0}));
  lo.send(Bytes(100, 0));  // the connection stays open: a reader waiting for 4 GiB would hang
  auto results = run_until_done(lo.ctx, read_packets(lo.client, 1));
  ASSERT_TRUE(results);
  ASSERT_FALSE((*results)[0]);
  EXPECT_EQ((*results)[0].error().kind(), StreamError::Kind::PacketTooLarge);
}

TEST(MediaPacketRead, ResetConnectionCarriesTheSystemText) {
  Loopback lo;
  // Linger on with a zero timeout makes close send a reset instead of a normal end of stream.
  lo.server.set_option(asio::socket_base::linger(true, 0));  // close with RST
  lo.send(Bytes(3, 0));
  lo.server.close();
  auto results = run_until_done(lo.ctx, read_packets(lo.client, 1));
  ASSERT_TRUE(results);
  ASSERT_FALSE((*results)[0]);
  // A reset after some bytes may still surface as end of stream on some kernels.
  if ((*results)[0].error().kind() == StreamError::Kind::Io) {
    // An Io error carries the system's own text for a reset connection.
    EXPECT_EQ((*results)[0].error().message(), boost::system::error_code(asio::error::connection_reset).message());
  }
}

TEST(StreamHeaderRead, CutAfterFortyBytes) {
  Loopback lo;
  lo.send(Bytes(40, 'x'));
  lo.server.close();
  // The outer optional says the reader finished, and the inner expected holds the early eof from a
  // header cut after 40 bytes.
  auto header = run_until_done(lo.ctx, read_stream_header(lo.client));
  ASSERT_TRUE(header);
  ASSERT_FALSE(*header);
  EXPECT_EQ(header->error().message(), "early eof");
}

// ---- against the fake scrcpy server ------------------------------------------------------------

const std::filesystem::path kFakeServer =
    std::filesystem::path(MORVANTEL_SOURCE_DIR) / "tests/fakes/scrcpy/fake_server.py";

struct Connections {
  tcp::socket video;
  // Filled only when the server was started with audio.
  std::optional<tcp::socket> audio;
  tcp::socket control;
};

// Launches the fake server with python3, pointing it at the acceptor's port with --port and
// passing --linger 20. Its stdio is inherited. If the launch fails, the test is marked failed and
// process stays empty.
struct FakeServerRun {
  asio::io_context ctx;
  tcp::acceptor acceptor{ctx, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::optional<bp::process> process;

  explicit FakeServerRun(std::vector<std::string> args) {
    args.insert(args.begin(), {kFakeServer.string(), "--port", std::to_string(acceptor.local_endpoint().port()),
                               "--linger", "20"});
    const bp::process_stdio inherited{};
    auto launched = platform::rt::launch_process(asio::any_io_executor(ctx.get_executor()), "/usr/bin/python3", args,
                                                 inherited);
    if (launched) process.emplace(std::move(*launched));
    else ADD_FAILURE() << "cannot start the fake server: " << launched.error().message();
  }
  // Terminates a server that is still running, so a hanging scenario does not outlive its test.
  ~FakeServerRun() {
    boost::system::error_code ec;
    if (process && process->running(ec)) process->terminate(ec);
  }

  // Accepts in the server's order: video, audio when on, control.
  asio::awaitable<Connections> accept(bool audio) {
    // The accepts run in the same order the server connects, so each socket gets the right role.
    tcp::socket video = co_await acceptor.async_accept(asio::use_awaitable);
    std::optional<tcp::socket> audio_socket;
    if (audio) audio_socket = co_await acceptor.async_accept(asio::use_awaitable);
    tcp::socket control = co_await acceptor.async_accept(asio::use_awaitable);
    co_return Connections{std::move(video), std::move(audio_socket), std::move(control)};
  }
};

// If the header fails, packets and end stay empty. Otherwise end holds the error that stopped the
// packet loop.
struct Drained {
  std::expected<StreamHeader, StreamError> header;
  std::vector<MediaPacket> packets;
  std::optional<StreamError> end;
};

// Reads the stream header and then packets until the first error. A server that closes normally
// shows up as early eof.
asio::awaitable<Drained> drain(tcp::socket& video) {
  auto header = co_await read_stream_header(video);
  Drained out{std::move(header), {}, {}};
  if (!out.header) co_return out;
  for (;;) {
    auto packet = co_await read_media_packet(video);
    if (!packet) {
      out.end = packet.error();
      co_return out;
    }
    out.packets.push_back(std::move(*packet));
  }
}

// Six frames give seven packets: a config packet first, then the frames, where only the first is a
// key frame. The pts of packet i is (i - 1) * 1000000 / 30 in integer division, so packet 2 has
// 33333 and packet 3 has 66666.
TEST(FakeServer, StreamsHeaderConfigAndFramesThenCloses) {
  for (const char* codec : {"h264", "h265"}) {
    FakeServerRun run({"--video", codec, "--frames", "6", "--width", "320", "--height", "640"});
    auto result = run_until_done(run.ctx, [&]() -> asio::awaitable<Drained> {
      Connections c = co_await run.accept(false);
      co_return co_await drain(c.video);
    }());
    ASSERT_TRUE(result) << codec;
    ASSERT_TRUE(result->header) << result->header.error().message();
    EXPECT_EQ(result->header->device_name, "Fake Pixel");
    EXPECT_EQ(result->header->width, 320u);
    EXPECT_EQ(result->header->height, 640u);
    ASSERT_EQ(result->packets.size(), 7u) << codec;
    EXPECT_TRUE(result->packets[0].header.config);
    EXPECT_TRUE(result->packets[1].header.key_frame);
    for (std::size_t i = 1; i < result->packets.size(); ++i) {
      EXPECT_FALSE(result->packets[i].header.config);
      EXPECT_EQ(result->packets[i].header.key_frame, i == 1);
      EXPECT_EQ(result->packets[i].header.pts, (i - 1) * 1000000 / 30);
    }
    ASSERT_TRUE(result->end);
    EXPECT_EQ(result->end->message(), "early eof");
  }
}

TEST(FakeServer, MaxSizeScalesTheAnnouncedSize) {
  // The server command line is given as the server would receive it, with max_size=200. Two frames
  // plus the config packet make three packets.
  FakeServerRun run({"--server-command",
                     "CLASSPATH=/data/local/tmp/scrcpy-server.jar app_process / com.genymobile.scrcpy.Server 2.7 "
                     "tunnel_forward=false audio=false control=true video_codec=h264 max_size=200 max_fps=60 "
                     "video_bit_rate=8000000 send_device_meta=true send_dummy_byte=false log_level=info",
                     "--frames", "2"});
  auto result = run_until_done(run.ctx, [&]() -> asio::awaitable<Drained> {
    Connections c = co_await run.accept(false);
    co_return co_await drain(c.video);
  }());
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->header);
  EXPECT_EQ(result->header->width, 96u);  // 320x640 fitted into 200, rounded down to multiples of 8
  EXPECT_EQ(result->header->height, 200u);
  EXPECT_EQ(result->packets.size(), 3u);
}

TEST(FakeServer, AudioCodecIdPcmPacketsAndControlRecording) {
  // The file name includes the process id in gtest's temp directory, and the file is removed
  // before and after the test, so earlier runs cannot affect the check.
  const auto log = std::filesystem::path(testing::TempDir()) / ("scrcpy_control_" + std::to_string(::getpid()) + ".bin");
  std::filesystem::remove(log);
  FakeServerRun run({"--audio", "--audio-packets", "5", "--frames", "2", "--control-log", log.string()});

  // A tap and a rotate message are sent back to back on the control connection. The fake records
  // every byte it receives there, and the file must equal the concatenation.
  ControlMessage sent = build_tap_message(100, 200, 1080, 1920);
  const ControlMessage rotate = build_rotate_message();
  sent.insert(sent.end(), rotate.begin(), rotate.end());

  struct AudioSeen {
    std::uint32_t codec_id = 0;
    std::vector<std::size_t> sizes;
    std::string end;
  };
  auto seen = run_until_done(run.ctx, [&]() -> asio::awaitable<AudioSeen> {
    Connections c = co_await run.accept(true);
    AudioSeen out;
    // The codec id comes first on the audio connection, before any packet. value() throws on an
    // error, and run_until_done rethrows that.
    out.codec_id = (co_await read_audio_codec_id(*c.audio)).value();
    co_await asio::async_write(c.control, asio::buffer(sent), asio::use_awaitable);
    for (;;) {
      auto packet = co_await read_media_packet(*c.audio);
      if (!packet) {
        out.end = packet.error().message();
        break;
      }
      out.sizes.push_back(packet->payload.size());
    }
    (void)co_await drain(c.video);
    c.control.close();  // the server stops recording and exits
    co_return out;
  }());
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->codec_id, 0x00726177u);  // "raw"
  EXPECT_EQ(seen->sizes, std::vector<std::size_t>(5, 3840));
  EXPECT_EQ(seen->end, "early eof");

  // Waits for the server to exit so the control log is complete before it is read.
  run.process->wait();
  std::ifstream in(log, std::ios::binary);
  const Bytes recorded{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(recorded, sent);
  std::filesystem::remove(log);
}

TEST(FakeServer, FaultScenariosEndTheStreamWithAClearError) {
  struct Scenario {
    std::vector<std::string> args;
    bool header_ok;
    StreamError::Kind end;
  };
  // The scenarios are a stream header cut at 40 bytes, a connection broken inside a payload, and
  // an oversized size announced while the connection stays open.
  const std::vector<Scenario> scenarios = {
      {{"--header-bytes", "40"}, false, StreamError::Kind::EarlyEof},
      {{"--break", "mid-payload"}, true, StreamError::Kind::EarlyEof},
      {{"--break", "oversized", "--after", "hang"}, true, StreamError::Kind::PacketTooLarge},
  };
  for (const auto& s : scenarios) {
    FakeServerRun run(s.args);
    auto result = run_until_done(run.ctx, [&]() -> asio::awaitable<Drained> {
      Connections c = co_await run.accept(false);
      co_return co_await drain(c.video);
    }());
    ASSERT_TRUE(result) << s.args[0];
    EXPECT_EQ(result->header.has_value(), s.header_ok) << s.args[0];
    // When the header was read, drain only returns after setting end, so dereferencing end is
    // valid on that path.
    const StreamError error = result->header ? *result->end : result->header.error();
    EXPECT_EQ(error.kind(), s.end) << s.args[0] << ": " << error.message();
    if (result->header) {
      // In both break scenarios only the config packet arrives before the fault.
      ASSERT_EQ(result->packets.size(), 1u);
      EXPECT_TRUE(result->packets[0].header.config);
    }
  }
}

}  // namespace
}  // namespace ombrisk::core
