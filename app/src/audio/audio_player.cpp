/*
 * Starts a detached audio thread that opens the default output device, sends its sink back through
 * a one-shot channel, and then blocks until the promise held by the AudioPlayer is destroyed.
 * start_audio_output waits for that sink and wraps it together with the promise. run_audio_stream
 * runs forward_audio_packets against the session's stop signal. That loop turns each media packet
 * into 16-bit samples and appends them to the shared sink. It clears the sink's queue once the
 * queue reaches AUDIO_QUEUE_LIMIT, so playback stays close to live.
 */
#include "audio/audio_player.hpp"

#include <system_error>
#include <thread>
#include <variant>

#include "platform/audio/output_device.hpp"
#include "platform/log/log.hpp"
#include "platform/rt/race.hpp"

namespace morvantel {

namespace audio = platform::audio;
namespace log = platform::log;
namespace rt = platform::rt;
using ombrisk::core::StreamError;

boost::asio::awaitable<std::expected<std::shared_ptr<AudioPlayer>, AudioOutputError>> start_audio_output() {
  // The promise is never set. When its owner is destroyed, the shared state becomes ready with a
  // broken-promise error, and that is what releases keep_alive.wait() on the audio thread.
  std::promise<void> keep_alive;
  std::future<void> keep_alive_rx = keep_alive.get_future();
  auto [report_tx, report_rx] = rt::oneshot<std::shared_ptr<audio::Sink>>();
  try {
    // The thread is detached, never joined: its lifetime is bounded by keep_alive, not by this
    // coroutine.
    std::thread(audio_output_thread, std::move(report_tx), std::move(keep_alive_rx)).detach();
  } catch (const std::system_error& e) {
    log::line("[audio] ", "failed to start the audio thread: {}", e.what());
    co_return std::unexpected(AudioOutputError{});
  }
  // Both failure paths of play_until_released return without sending. A falsy report becomes
  // AudioOutputError here.
  auto report = co_await report_rx.receive();
  if (!report) co_return std::unexpected(AudioOutputError{});
  // The player takes ownership of the promise, so the audio thread lives as long as any shared_ptr
  // to this player.
  co_return std::make_shared<AudioPlayer>(std::move(keep_alive), std::move(*report));
}

namespace {

void play_until_released(SinkReport report, std::future<void> keep_alive) {
  auto output = audio::OutputDevice::open_default();
  if (!output) {
    log::line("[audio] ", "failed to open output stream");
    return;
  }
  auto sink = output->create_sink();
  if (!sink) {
    log::line("[audio] ", "failed to create sink");
    return;
  }
  // Sending before waiting unblocks the caller, while `output` stays alive on this stack until the
  // wait ends.
  report.send(std::move(*sink));
  keep_alive.wait();  // ends with the last AudioPlayer share: the promise is broken, never kept
}

}  // namespace

void audio_output_thread(SinkReport report, std::future<void> keep_alive) {
  play_until_released(std::move(report), std::move(keep_alive));
  // This runs after play_until_released returns on every path, including both failures, so the
  // device and sink locals are already destroyed.
  audio::release_thread_state();
}

// Example: bytes {0x34, 0x12, 0xFF} give one sample, 0x1234 (4660), and the 0xFF is dropped. Bytes
// {0x00, 0x80} give the word 0x8000, which is cast to -32768.
std::vector<std::int16_t> pcm_bytes_to_samples(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto word = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    samples[i] = static_cast<std::int16_t>(word);
  }
  return samples;
}

namespace {

// Because count is incremented before this check, packets 1, 2 and 3 are logged, then packets 500,
// 1000 and so on.
bool packet_is_logged(std::uint64_t count) { return count <= 3 || count % AUDIO_LOG_INTERVAL == 0; }

}  // namespace

boost::asio::awaitable<StreamError> forward_audio_packets(boost::asio::ip::tcp::socket& audio,
                                                          std::shared_ptr<audio::Sink> sink) {
  std::uint64_t count = 0;
  for (;;) {
    auto packet = co_await ombrisk::core::read_media_packet(audio);
    // A read failure is the loop's only exit.
    if (!packet) co_return packet.error();
    const std::uint32_t size = packet->header.size;
    // Config packets are neither counted nor played.
    if (packet->header.config) {
      log::line("[audio] ", "config packet: {} bytes", size);
      continue;
    }
    ++count;
    if (packet_is_logged(count)) log::line("[audio] ", "packet #{}: {} bytes, sink queue: {}", count, size, sink->len());
    const std::vector<std::int16_t> samples = pcm_bytes_to_samples(packet->payload);
    // An empty or one-byte payload yields no samples and is skipped.
    if (samples.empty()) continue;
    // Rather a gap than a growing delay: the whole backlog goes and the newest buffer plays.
    if (sink->len() >= AUDIO_QUEUE_LIMIT) sink->clear();
    sink->append(samples, AUDIO_CHANNELS, AUDIO_SAMPLE_RATE);
  }
}

boost::asio::awaitable<void> run_audio_stream(boost::asio::ip::tcp::socket audio, std::shared_ptr<AudioPlayer> player,
                                              rt::StopHandle stop) {
  // The socket is passed by reference. It lives in this coroutine's frame, which stays alive until
  // the select below completes.
  auto forwarding = forward_audio_packets(audio, player->sink());
  auto stopped = stop->wait();
  // Index 0 is the forwarding loop's StreamError. When the stop signal wins, nothing is logged.
  auto outcome = co_await rt::select(std::move(forwarding), std::move(stopped));
  if (outcome.index() == 0) log::line("[audio] ", "stream ended: {}", std::get<0>(outcome).message());
}

}  // namespace morvantel
