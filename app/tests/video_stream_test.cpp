// The video task's forwarding over a real loopback connection whose phone side the test writes.
#include "session/video_stream.hpp"

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "platform/rt/timeout.hpp"

namespace morvantel {
namespace {

namespace asio = boost::asio;
namespace core = ombrisk::core;
using asio::ip::tcp;

// Both sockets share one io_context, so nothing asynchronous runs until run() is called; data
// written before then waits in the socket buffers.
struct Loopback {
  asio::io_context ctx;
  tcp::socket desktop{ctx};
  tcp::socket phone{ctx};

  Loopback() {
    tcp::acceptor acceptor(ctx, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // The synchronous connect completes against the listening socket before accept takes the
    // connection as the desktop end.
    phone.connect(acceptor.local_endpoint());
    desktop = acceptor.accept();
  }

  // The header's size field is taken from the payload length; the header and payload are written
  // synchronously one after the other.
  void send_packet(const Bytes& payload, bool config, bool key, std::uint64_t pts) {
    const auto header = core::encode_media_packet_header(
        {.config = config, .key_frame = key, .pts = pts, .size = static_cast<std::uint32_t>(payload.size())});
    asio::write(phone, asio::buffer(header));
    asio::write(phone, asio::buffer(payload));
  }

  // Runs the task to its end and answers the messages it sent.
  std::vector<FrameEvent> run(platform::rt::StopHandle stop = platform::rt::make_stop()) {
    std::vector<FrameEvent> events;
    FrameSink sink = [&events](const FrameEvent& e) { events.push_back(e); };
    // The task takes ownership of the desktop socket; it is the context's only work, so ctx.run()
    // returns when the task ends.
    asio::co_spawn(ctx, run_video_stream(std::move(desktop), std::move(sink), std::move(stop), false), asio::detached);
    ctx.run();
    return events;
  }
};

// SPS and PPS behind four-byte start codes; frame holds a key-frame unit behind a four-byte code
// and a slice behind a three-byte code.
const Bytes sps_pps = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0xAC, 0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80};
const Bytes frame = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 1, 0x41, 0x9A};

TEST(VideoStream, ConfigThenPacketsThenDisconnectedAtTheEnd) {
  Loopback link;
  link.send_packet(sps_pps, true, false, 0);
  link.send_packet({}, false, false, 5);  // empty: skipped
  link.send_packet(frame, false, true, 1'000'000);
  link.send_packet(frame, false, false, 1'016'666);
  link.phone.close();

  const auto events = link.run();
  // One config event, two packets (the empty one is skipped), and one disconnected event.
  ASSERT_EQ(events.size(), 4u);
  // Only the first 47 characters are checked, which take the text up to the end of the codec
  // value.
  EXPECT_EQ(frame_event_to_json(events[0]).substr(0, 47), R"({"event":"config","data":{"codec":"avc1.64001f")");
  const auto& key = std::get<FramePacket>(events[1]);
  EXPECT_TRUE(key.key);
  EXPECT_EQ(key.timestamp, 1'000'000u);
  // Each unit gets a 4-byte length: 3 for 65 88 84, and 2 for 41 9A after the three-byte start
  // code.
  EXPECT_EQ(key.data, (Bytes{0, 0, 0, 3, 0x65, 0x88, 0x84, 0, 0, 0, 2, 0x41, 0x9A}));
  EXPECT_FALSE(std::get<FramePacket>(events[2]).key);
  // When the phone closes the connection, the session ends with the reason "early eof".
  EXPECT_EQ(frame_event_to_json(events[3]), R"({"event":"disconnected","data":{"reason":"early eof"}})");
}

TEST(VideoStream, BrokenStreamsEndWithTheirReason) {
  struct Case {
    const char* name;
    std::function<void(Loopback&)> phone;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"closed inside a payload",
       [](Loopback& l) {
         // The header announces 100 bytes, but only the 12 bytes of frame follow before the close.
         const auto header = core::encode_media_packet_header({.size = 100});
         asio::write(l.phone, asio::buffer(header));
         asio::write(l.phone, asio::buffer(frame));
       },
       "early eof"},
      {"closed inside a header", [](Loopback& l) { asio::write(l.phone, asio::buffer(frame.data(), 5)); },
       "early eof"},
      // A size that no access unit has ends the session instead of allocating 4 GiB.
      {"announces 4 GiB",
       [](Loopback& l) {
         // The size field FF FF FF FF is 4294967295, far above the 67108864-byte limit shown in
         // the reason.
         const Bytes header = {0x40, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
         asio::write(l.phone, asio::buffer(header));
       },
       "media packet too large: 4294967295 bytes (limit 67108864)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback link;
    c.phone(link);
    link.phone.close();
    const auto events = link.run();
    // A broken stream produces only the disconnected event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FrameDisconnected>(events[0]).reason, c.reason);
  }
}

TEST(VideoStream, StopWhileWaitingSendsNothingAndClosesTheConnection) {
  Loopback link;
  // A complete packet, then a header for 50 bytes that never arrive, so the task is left waiting
  // on the payload.
  link.send_packet(frame, false, true, 7);
  const auto header = core::encode_media_packet_header({.size = 50});
  asio::write(link.phone, asio::buffer(header));  // a packet that never completes

  auto stop = platform::rt::make_stop();
  // Stop is raised from another thread after 50 ms, while the task is waiting.
  std::thread raiser([stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop->notify();
  });
  const auto events = link.run(stop);
  raiser.join();
  ASSERT_EQ(events.size(), 1u);
  // Only the completed packet arrives: stopping adds no disconnected event.
  EXPECT_TRUE(std::holds_alternative<FramePacket>(events[0]));

  // The desktop side is gone: the phone reads the end of the stream.
  std::array<char, 1> byte{};
  boost::system::error_code ec;
  // A synchronous read on the phone end sees eof because the task has closed the desktop socket.
  link.phone.read_some(asio::buffer(byte), ec);
  EXPECT_EQ(ec, asio::error::eof);
}

}  // namespace
}  // namespace morvantel
