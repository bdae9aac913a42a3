// The control writers: the bytes the fake phone's server received, a tap as one write, concurrent
// writers that never interleave inside a message, and errors as values.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include "ombrisk/core/control_writer.hpp"
#include "run_task.hpp"
#include "shared_fake.hpp"

namespace ombrisk::core {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;
using testing::run_task;

// Parses a hex listing two characters at a time, skipping spaces. Because the loop needs two
// characters left, a trailing lone digit is dropped, and a pair that is not hex makes std::stoi
// throw. Pairs need no space between them, which the tap case below relies on.
Bytes hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

using Writer = std::function<boost::asio::awaitable<WriteResult>(SharedControlSocket)>;

// One writer coroutine per case, together with the exact bytes it must put on the wire.
struct WriteCase {
  const char* name;
  Writer write;
  Bytes expected;
};

// Built once as a function-local static, so the writing loop and the checking loop walk the same
// cases in the same order. In the tap entry the two literals join as "...01" "02..." with no
// space, which the pair-wise parser still reads correctly.
const std::vector<WriteCase>& cases() {
  static const std::vector<WriteCase> table = {
      {"touch_down", [](auto s) { return write_touch(s, "down", 100, 200, 1080, 1920); },
       hex("02 00 FF FF FF FF FF FF FF FF 00 00 00 64 00 00 00 C8 04 38 07 80 FF FF 00 00 00 01 00 00 00 01")},
      {"touch_up", [](auto s) { return write_touch(s, "up", 100, 200, 1080, 1920); },
       hex("02 01 FF FF FF FF FF FF FF FF 00 00 00 64 00 00 00 C8 04 38 07 80 00 00 00 00 00 01 00 00 00 01")},
      {"touch_UP_is_down", [](auto s) { return write_touch(s, "UP", 100, 200, 1080, 1920); },
       hex("02 00 FF FF FF FF FF FF FF FF 00 00 00 64 00 00 00 C8 04 38 07 80 FF FF 00 00 00 01 00 00 00 01")},
      {"key_down", [](auto s) { return write_key(s, "down", 3, 0, 0); }, hex("00 00 00 00 00 03 00 00 00 00 00 00 00 00")},
      {"key_up", [](auto s) { return write_key(s, "up", 3, 0, 0); }, hex("00 01 00 00 00 03 00 00 00 00 00 00 00 00")},
      {"scroll_down", [](auto s) { return write_scroll(s, 540, 960, 1080, 1920, 0, 120); },
       hex("03 00 00 02 1C 00 00 03 C0 04 38 07 80 00 00 00 78 00 00 00 00")},
      {"scroll_up", [](auto s) { return write_scroll(s, 540, 960, 1080, 1920, 0, -120); },
       hex("03 00 00 02 1C 00 00 03 C0 04 38 07 80 00 00 FF 88 00 00 00 00")},
      {"text_hi", [](auto s) { return write_text(s, "hi"); }, hex("01 00 00 00 02 68 69")},
      {"text_empty", [](auto s) { return write_text(s, ""); }, hex("01 00 00 00 00")},
      {"text_line_breaks", [](auto s) { return write_text(s, "a\r\nb\rc"); },
       hex("09 00 00 00 00 00 00 00 00 01 00 00 00 05 61 0A 62 0A 63")},
      {"text_e_acute", [](auto s) { return write_text(s, "\xC3\xA9"); },
       hex("09 00 00 00 00 00 00 00 00 01 00 00 00 02 C3 A9")},
      {"rotate", [](auto s) { return write_rotate(s); }, hex("0B")},
      {"tap", [](auto s) { return write_tap(s, 100, 200, 1080, 1920); },
       hex("02 00 FF FF FF FF FF FF FF FF 00 00 00 64 00 00 00 C8 04 38 07 80 FF FF 00 00 00 01 00 00 00 01"
           "02 01 FF FF FF FF FF FF FF FF 00 00 00 64 00 00 00 C8 04 38 07 80 00 00 00 00 00 01 00 00 00 01")},
  };
  return table;
}

// Every writer in turn on a real session; the fake server records what arrived on control.
TEST(ControlWriter, BytesAsThePhoneReceivedThem) {
  // The shared fake is given a scrcpy phone scenario with two frames and "after" set to "hang",
  // and the session below is started against it.
  const auto& fake = testing::shared_fake();
  fake.set_scenario(fakes::scrcpy_phone({{"frames", 2}, {"after", "hang"}}));
  const ScrcpyTiming timing{.device = {.server_kill_settle = 1ms}};
  run_task([&]() -> boost::asio::awaitable<void> {
    StreamSettings settings{0, 30, 2000000, "h264", false};
    auto session = co_await start_scrcpy("R58", fake.server_file(), fakes::free_local_port(), settings, timing);
    if (!session) throw std::runtime_error(session.error());
    // Writers run one after another on the session's control socket, awaiting each write, so their
    // bytes arrive in table order.
    for (const auto& c : cases()) {
      auto written = co_await c.write(session->control);
      EXPECT_TRUE(written) << c.name;
    }
    {
      // The socket's lock is taken so the close cannot overlap a write. The inner scope releases
      // the guard before waiting on the server process.
      auto control = co_await session->control->lock();
      control->close();  // the server records the rest and exits
    }
    // Waiting for the server process to end gives it time to record everything before
    // control_bytes is read; the exit result itself is not checked.
    auto ended = co_await session->server_process.wait();
    (void)ended;
  }());

  // The received bytes are walked case by case: each case's bytes must sit at the running offset.
  // The final offset check shows nothing extra arrived.
  const std::string received = fake.control_bytes();
  std::size_t at = 0;
  for (const auto& c : cases()) {
    ASSERT_LE(at + c.expected.size(), received.size()) << c.name;
    EXPECT_EQ(Bytes(received.begin() + at, received.begin() + at + c.expected.size()), c.expected) << c.name;
    at += c.expected.size();
  }
  EXPECT_EQ(at, received.size());
}

// A loopback pair: the writers' end shared by many tasks on several threads, the other end read here.
struct Loopback {
  // reader_ctx owns only the acceptor and the reading socket, which are used synchronously. The
  // writer end lives on the four-thread pool so that writes really run in parallel.
  boost::asio::io_context reader_ctx;
  boost::asio::thread_pool pool{4};
  SharedControlSocket control;
  tcp::socket peer{reader_ctx};

  // The connection is set up synchronously before any task starts. The writer end is then moved
  // into the shared ControlSocket, whose lock the writers go through.
  Loopback() {
    tcp::acceptor listener(reader_ctx, {boost::asio::ip::address_v4::loopback(), 0});
    tcp::socket writer_end(pool);
    writer_end.connect(listener.local_endpoint());
    peer = listener.accept();
    control = std::make_shared<ControlSocket>(std::move(writer_end));
  }
  // Joining the pool waits for any coroutine still running on it before the sockets are destroyed.
  ~Loopback() { pool.join(); }
};

TEST(ControlWriter, ConcurrentWritersNeverInterleave) {
  Loopback loop;
  // Odd tasks send 64-byte taps and even tasks send 3005-byte texts of one repeated letter, so a
  // message cut into by another would not match any sent message.
  constexpr int tasks = 40;
  std::vector<std::future<WriteResult>> done;
  for (int i = 0; i < tasks; ++i) {
    Writer write = i % 2 ? Writer([i](auto s) { return write_tap(s, i, i, 1080, 1920); })
                         : Writer([i](auto s) { return write_text(s, std::string(3000, static_cast<char>('A' + i % 26))); });
    done.push_back(boost::asio::co_spawn(loop.pool, write(loop.control), boost::asio::use_future));
  }
  std::size_t expected_bytes = 0;
  // With 20 taps and 20 texts the total is 20×64 + 20×3005 = 1280 + 60100 = 61380 bytes.
  for (int i = 0; i < tasks; ++i) expected_bytes += i % 2 ? 64 : 5 + 3000;
  Bytes wire(expected_bytes);
  // The blocking read returns only once that full count has arrived, before the futures are
  // checked.
  boost::asio::read(loop.peer, boost::asio::buffer(wire));
  for (auto& d : done) EXPECT_TRUE(d.get());

  std::multiset<Bytes> sent, seen;
  for (int i = 0; i < tasks; ++i)
    sent.insert(i % 2 ? build_tap_message(i, i, 1080, 1920) : build_text_message(std::string(3000, static_cast<char>('A' + i % 26))));
  for (std::size_t at = 0; at < wire.size();) {
    // Messages are framed by their first byte: a touch type starts a 64-byte tap, and anything
    // else is taken as a 3005-byte text. Interleaving would break either this framing or the
    // multiset match.
    const std::size_t size = wire[at] == CONTROL_TOUCH ? 64 : 5 + 3000;
    ASSERT_LE(at + size, wire.size());
    seen.insert(Bytes(wire.begin() + at, wire.begin() + at + size));
    at += size;
  }
  // Multisets compare content while ignoring the order in which tasks happened to write.
  EXPECT_EQ(seen, sent);
}

TEST(ControlWriter, FailuresAreValues) {
  Loopback loop;
  {
    // try_lock gets the socket here because no writer holds it yet. Closing it makes the next
    // write fail.
    auto socket = loop.control->try_lock();
    (*socket)->close();
  }
  // The failure comes back as the error inside WriteResult, not as an exception, and it carries a
  // message.
  auto closed = boost::asio::co_spawn(loop.pool, write_rotate(loop.control), boost::asio::use_future).get();
  ASSERT_FALSE(closed);
  EXPECT_FALSE(closed.error().message().empty());
  // A null shared socket also yields an error value.
  auto missing = boost::asio::co_spawn(loop.pool, write_rotate(nullptr), boost::asio::use_future).get();
  ASSERT_FALSE(missing);
}

}  // namespace
}  // namespace ombrisk::core
