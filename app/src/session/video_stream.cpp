/*
 * Turns video media packets into frame-channel messages: forward_video_packets maps each config or
 * media packet to its event until a read fails, and run_video_stream races that loop against the
 * stop signal.
 */
#include "session/video_stream.hpp"

#include <utility>

#include "platform/rt/race.hpp"

namespace morvantel {

namespace core = ombrisk::core;
namespace rt = platform::rt;

FrameSink channel_sink(platform::shell::Channel channel) {
  return [channel = std::move(channel)](const FrameEvent& event) {
    // The text is always one JSON value; a closed page is the channel's business.
    (void)channel.send_raw(frame_event_to_json(event));
  };
}

boost::asio::awaitable<core::StreamError> forward_video_packets(boost::asio::ip::tcp::socket& video,
                                                                const FrameSink& sink, bool is_hevc) {
  for (;;) {
    auto packet = co_await core::read_media_packet(video);
    if (!packet) co_return std::move(packet.error());
    if (packet->header.config) {
      sink(video_config_event(packet->payload, is_hevc));
    } else {
      sink(video_packet_event(packet->payload, packet->header.key_frame, packet->header.pts));
    }
  }
}

boost::asio::awaitable<void> run_video_stream(boost::asio::ip::tcp::socket video, FrameSink sink,
                                              rt::StopHandle stop, bool is_hevc) {
  auto forwarding = forward_video_packets(video, sink, is_hevc);
  auto stopped = stop->wait();
  // The first of the two to finish decides. Index 0 is the read loop's failure, the only case that
  // tells the page why.
  auto first = co_await rt::race(std::move(forwarding), std::move(stopped));
  if (first.index() == 0) sink(FrameDisconnected{std::get<0>(first).message()});
  // Closing with an error code keeps a close failure from throwing.
  boost::system::error_code ignored;
  video.close(ignored);
}

}  // namespace morvantel
