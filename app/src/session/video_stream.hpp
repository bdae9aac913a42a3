// The video task's forwarding half: media packets from the phone's video connection become
// frame-channel messages, one per packet, until the connection fails or the session is stopped.
#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "ombrisk/core/scrcpy_stream.hpp"
#include "platform/rt/stop_signal.hpp"
#include "platform/shell/channel.hpp"
#include "video_codec.hpp"

namespace morvantel {

// Where the video task's messages go. Called on the task's own thread, one message at a time.
using FrameSink = std::function<void(const FrameEvent&)>;

// Sends each message as its JSON text on the page's channel; a page that is gone drops it.
FrameSink channel_sink(platform::shell::Channel channel);

// Reads media packets until the first read failure and returns it: a config packet becomes
// "config", any other packet "packet". Never ends otherwise.
boost::asio::awaitable<ombrisk::core::StreamError> forward_video_packets(boost::asio::ip::tcp::socket& video,
                                                                         const FrameSink& sink, bool is_hevc);

// Forwards until the stream fails, then sends "disconnected" with the failure's text, or until
// `stop` is raised, then sends nothing. Either way the connection is closed on return.
boost::asio::awaitable<void> run_video_stream(boost::asio::ip::tcp::socket video, FrameSink sink,
                                              platform::rt::StopHandle stop, bool is_hevc);

}  // namespace morvantel
