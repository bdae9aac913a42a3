// The Android video task under a phone-sized stream: 1080x2400 H.264 at 60 fps and 8 Mbit/s, paced
// in real time over loopback into run_video_stream and a real page channel. Reports per-packet
// latency from the last byte being written to the channel send having returned (an upper bound of
// socket read -> channel send), CPU time of everything but the sender and the page reader, and RSS.
// MORVANTEL_BENCH_SECONDS shortens the run (default 30).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>

#include "ombrisk/core/scrcpy_stream.hpp"
#include "platform/rt/runtime.hpp"
#include "platform/shell/page.hpp"
#include "session/video_stream.hpp"

namespace {

namespace asio = boost::asio;
namespace core = ombrisk::core;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using morvantel::Bytes;

// FPS sets the pacing, the packet count and the RSS sampling, once every FPS packets.
constexpr int FPS = 60;

// Encoded once per machine; the loop replays it.
Bytes clip_bytes() {
  // An existing file here is reused without checking its contents.
  const std::string path = "/tmp/morvantel-bench-1080x2400-60fps-8M.h264";
  std::ifstream cached(path, std::ios::binary);
  if (!cached) {
    // The clip is 120 frames; -bf 0 keeps decode order, -g 60 places a key frame each second, and
    // the inserted access-unit delimiters are what cut splits on.
    const std::string command =
        "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1080x2400:rate=60 "
        "-frames:v 120 -pix_fmt yuv420p -c:v libx264 -preset veryfast -profile:v high -bf 0 -g 60 "
        "-b:v 8M -maxrate 8M -bufsize 8M -bsf:v h264_metadata=aud=insert -f h264 " + path;
    // An empty result makes cut find no frames, so the benchmark skips with an error.
    if (std::system(command.c_str()) != 0) return {};
    cached.open(path, std::ios::binary);
  }
  return Bytes(std::istreambuf_iterator<char>(cached), {});
}

struct Clip {
  Bytes config;
  std::vector<std::pair<Bytes, bool>> frames;  // Annex-B access unit, key frame
};

void append_unit(Bytes& out, morvantel::NalUnit unit) {
  static const std::uint8_t start[] = {0, 0, 0, 1};
  out.insert(out.end(), std::begin(start), std::end(start));
  out.insert(out.end(), unit.begin(), unit.end());
}

// The first parameter sets make the config packet (repeats are dropped); every access-unit
// delimiter starts the next frame.
Clip cut(const Bytes& stream) {
  Clip clip;
  bool sliced = false;
  for (auto unit : morvantel::split_annexb_nal_units(stream)) {
    // The low five bits are the H.264 NAL unit type: 7 and 8 are parameter sets, 9 is the
    // access-unit delimiter and 5 is an IDR slice.
    const int type = unit[0] & 0x1F;
    if (type == 7 || type == 8) {
      // After the first other unit, repeated parameter sets go nowhere, neither into config nor
      // into a frame.
      if (!sliced) append_unit(clip.config, unit);
    } else if (type == 9) {
      clip.frames.emplace_back();
    } else {
      if (clip.frames.empty()) clip.frames.emplace_back();
      append_unit(clip.frames.back().first, unit);
      sliced = true;
      if (type == 5) clip.frames.back().second = true;
    }
  }
  // A delimiter followed by another, or one ending the stream, leaves an empty frame, which is
  // removed here.
  std::erase_if(clip.frames, [](const auto& f) { return f.first.empty(); });
  return clip;
}

// Read at the end of a thread's body, this is that thread's whole CPU time.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The number after the field name, in kB; atol skips the spaces, and a missing field gives 0.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::atol(line.c_str() + std::string_view(field).size());
  return 0;
}

// Header and payload go out in one gathered blocking write.
void send_packet(tcp::socket& phone, const Bytes& payload, bool config, bool key, std::uint64_t pts) {
  const auto header = core::encode_media_packet_header(
      {.config = config, .key_frame = key, .pts = pts, .size = static_cast<std::uint32_t>(payload.size())});
  const std::array<asio::const_buffer, 2> buffers = {asio::buffer(header), asio::buffer(payload)};
  asio::write(phone, buffers);
}

void BM_AndroidStream(benchmark::State& state) {
  const Clip clip = cut(clip_bytes());
  if (clip.frames.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  const char* seconds_env = std::getenv("MORVANTEL_BENCH_SECONDS");
  // A non-numeric or non-positive value becomes 1, because atoi gives 0 and the max raises it.
  const int seconds = seconds_env ? std::max(1, std::atoi(seconds_env)) : 30;
  const std::size_t packets = static_cast<std::size_t>(seconds) * FPS;

  for (auto _ : state) {
    platform::rt::Runtime runtime(2);
    runtime.start();
    asio::io_context phone_ctx;
    // Port 0 lets the system pick a free loopback port.
    tcp::acceptor acceptor(runtime.context(), tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket phone(phone_ctx);
    // The connect completes on the listen backlog, so the accept below returns; phone_ctx is never
    // run since only blocking calls use it.
    phone.connect(acceptor.local_endpoint());
    tcp::socket desktop = acceptor.accept();

    // The page side: a reader that empties the outbox as a web view would.
    auto page = std::make_shared<platform::shell::Page>(platform::shell::PageInfo{}, [] {});
    std::atomic<bool> reading{true};
    double reader_cpu = 0;
    std::thread reader([&] {
      while (reading) {
        while (page->take_batch()) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      reader_cpu = thread_cpu_seconds();
    });

    // written[i] and sent[i] pair by order: the i-th packet written with the i-th FramePacket
    // reaching the sink.
    std::vector<Clock::time_point> written(packets), sent(packets);
    std::atomic<std::size_t> received{0};
    auto to_page = morvantel::channel_sink(platform::shell::Channel(page, 1));
    morvantel::FrameSink sink = [&](const morvantel::FrameEvent& event) {
      to_page(event);
      if (std::holds_alternative<morvantel::FramePacket>(event)) {
        // Each event gets its own index; events beyond packets are forwarded but not timed.
        const std::size_t i = received.fetch_add(1);
        if (i < packets) sent[i] = Clock::now();
      }
    };
    auto stop = platform::rt::make_stop();
    std::atomic<bool> ended{false};
    // ended is set whether the task returned or threw.
    asio::co_spawn(runtime.executor(), morvantel::run_video_stream(std::move(desktop), std::move(sink), stop, false),
                   [&](std::exception_ptr) { ended = true; });

    const double cpu_before = process_cpu_seconds();
    std::vector<long> rss_kib;
    double sender_cpu = 0;
    std::thread sender([&] {
      send_packet(phone, clip.config, true, false, 0);
      const auto start = Clock::now();
      for (std::size_t i = 0; i < packets; ++i) {
        // Deadlines come from one start time, so delays do not add up; packet 3 is due 3 × 1000000
        // / 60 = 50000 µs in.
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1'000'000 / FPS));
        const auto& [payload, key] = clip.frames[i % clip.frames.size()];
        send_packet(phone, payload, false, key, i * 1'000'000 / FPS);
        written[i] = Clock::now();
        // Sampled at i = 0 too, so rss_kib is never empty below.
        if (i % FPS == 0) rss_kib.push_back(status_kib("VmRSS:"));
      }
      sender_cpu = thread_cpu_seconds();
    });
    sender.join();
    while (received < packets) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Read once every packet has reached the sink, before shutdown.
    const double cpu_total = process_cpu_seconds() - cpu_before;
    // The reader stops only after the task has ended, so it keeps taking batches while the task
    // winds down.
    stop->notify();
    while (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    reading = false;
    reader.join();
    runtime.stop();
    runtime.join();

    std::vector<double> latency_us(packets);
    for (std::size_t i = 0; i < packets; ++i)
      latency_us[i] = std::chrono::duration<double, std::micro>(sent[i] - written[i]).count();
    // Sorted so percentiles are read by index: with 1800 packets, p50 is element 900 and p99
    // element 1782.
    std::sort(latency_us.begin(), latency_us.end());
    std::size_t bytes = 0;
    // Frame payloads only, without headers or config.
    for (std::size_t i = 0; i < packets; ++i) bytes += clip.frames[i % clip.frames.size()].first.size();

    const double task_cpu = cpu_total - sender_cpu - reader_cpu;
    state.counters["p50_us"] = latency_us[packets / 2];
    state.counters["p99_us"] = latency_us[packets * 99 / 100];
    state.counters["max_us"] = latency_us.back();
    // For example, 0.9 s of CPU over 30 s reads as 3 percent of one core.
    state.counters["cpu_pct_of_core"] = 100.0 * task_cpu / seconds;
    state.counters["video_mbit_s"] = bytes * 8.0 / seconds / 1e6;
    state.counters["rss_first_s_MiB"] = rss_kib.front() / 1024.0;
    state.counters["rss_last_s_MiB"] = rss_kib.back() / 1024.0;
    state.counters["peak_rss_MiB"] = status_kib("VmHWM:") / 1024.0;
  }
}

// One iteration, since each is a full real-time run.
BENCHMARK(BM_AndroidStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
