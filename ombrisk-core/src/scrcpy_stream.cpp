/*
 * Parses and builds the big-endian binary records of the scrcpy streams. These are the stream
 * header sent first on the video socket, the audio codec id sent first on the audio socket, and
 * the header before each media packet. The read_ functions pull exactly one record from a socket
 * with read_exact and hand the bytes to the matching parser, so a short read becomes an early-eof
 * error. The encode_ functions produce the same layouts.
 */
#include "ombrisk/core/scrcpy_stream.hpp"

#include <algorithm>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace ombrisk::core {
namespace {

namespace asio = boost::asio;

// Folds the bytes most significant first: {0x01, 0x02} gives 258.
std::uint64_t load_be(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (std::uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

template <std::size_t N>
void store_be(std::uint64_t v, std::uint8_t* out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (N - 1 - i)));
}

asio::awaitable<std::expected<void, StreamError>> read_exact(asio::ip::tcp::socket& socket,
                                                             std::span<std::uint8_t> into) {
  auto [ec, n] = co_await asio::async_read(socket, asio::buffer(into.data(), into.size()),
                                           asio::as_tuple(asio::use_awaitable));
  // A peer that closes before the buffer is full is reported as early eof; other failures keep
  // their error code.
  if (ec == asio::error::eof) co_return std::unexpected(StreamError::early_eof());
  if (ec) co_return std::unexpected(StreamError::io(ec));
  co_return std::expected<void, StreamError>{};
}

}  // namespace

std::string StreamError::message() const {
  switch (kind_) {
    case Kind::EarlyEof:
      return "early eof";
    case Kind::Io:
      return io_.message();
    case Kind::PacketTooLarge:
      return "media packet too large: " + std::to_string(size_) + " bytes (limit " +
             std::to_string(MAX_MEDIA_PACKET_SIZE) + ")";
  }
  return "unknown stream error";
}

std::expected<StreamHeader, StreamError> parse_stream_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < STREAM_HEADER_SIZE) return std::unexpected(StreamError::early_eof());
  // The device name fills a fixed field and ends at its first zero byte, or at the field's end if
  // there is none. Codec id, width and height follow at offsets 64, 68 and 72, four bytes each.
  const auto name = bytes.first(DEVICE_NAME_LENGTH);
  const auto name_end = std::ranges::find(name, std::uint8_t{0});
  StreamHeader header;
  header.device_name.assign(name.begin(), name_end);
  header.codec_id = static_cast<std::uint32_t>(load_be(bytes.subspan(64, 4)));
  header.width = static_cast<std::uint32_t>(load_be(bytes.subspan(68, 4)));
  header.height = static_cast<std::uint32_t>(load_be(bytes.subspan(72, 4)));
  return header;
}

std::expected<std::uint32_t, StreamError> parse_audio_codec_id(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < AUDIO_CODEC_ID_SIZE) return std::unexpected(StreamError::early_eof());
  return static_cast<std::uint32_t>(load_be(bytes.first(AUDIO_CODEC_ID_SIZE)));
}

std::expected<MediaPacketHeader, StreamError> parse_media_packet_header(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < MEDIA_PACKET_HEADER_SIZE) return std::unexpected(StreamError::early_eof());
  // The first 8 bytes hold the presentation time under MEDIA_PTS_MASK together with the config and
  // key-frame flag bits; the next 4 bytes are the payload size.
  const std::uint64_t pts_and_flags = load_be(bytes.first(8));
  const auto size = static_cast<std::uint32_t>(load_be(bytes.subspan(8, 4)));
  // Checked before any payload is allocated, so a corrupt size cannot make read_media_packet
  // allocate more than the limit.
  if (size > MAX_MEDIA_PACKET_SIZE) return std::unexpected(StreamError::packet_too_large(size));
  return MediaPacketHeader{
      .config = (pts_and_flags & MEDIA_FLAG_CONFIG) != 0,
      .key_frame = (pts_and_flags & MEDIA_FLAG_KEY_FRAME) != 0,
      .pts = pts_and_flags & MEDIA_PTS_MASK,
      .size = size,
  };
}

std::vector<std::uint8_t> encode_stream_header(const StreamHeader& header) {
  std::vector<std::uint8_t> out(STREAM_HEADER_SIZE, 0);
  // At most DEVICE_NAME_LENGTH - 1 name bytes are copied into the zero-filled buffer, so the name
  // always ends in a zero byte that parse_stream_header stops at.
  std::memcpy(out.data(), header.device_name.data(), std::min(header.device_name.size(), DEVICE_NAME_LENGTH - 1));
  store_be<4>(header.codec_id, out.data() + 64);
  store_be<4>(header.width, out.data() + 68);
  store_be<4>(header.height, out.data() + 72);
  return out;
}

std::array<std::uint8_t, MEDIA_PACKET_HEADER_SIZE> encode_media_packet_header(const MediaPacketHeader& header) {
  // The pts is masked first so its high bits cannot collide with the flag bits set next.
  std::uint64_t pts_and_flags = header.pts & MEDIA_PTS_MASK;
  if (header.config) pts_and_flags |= MEDIA_FLAG_CONFIG;
  if (header.key_frame) pts_and_flags |= MEDIA_FLAG_KEY_FRAME;
  std::array<std::uint8_t, MEDIA_PACKET_HEADER_SIZE> out{};
  store_be<8>(pts_and_flags, out.data());
  store_be<4>(header.size, out.data() + 8);
  return out;
}

asio::awaitable<std::expected<StreamHeader, StreamError>> read_stream_header(asio::ip::tcp::socket& video) {
  std::array<std::uint8_t, STREAM_HEADER_SIZE> bytes{};
  auto read = co_await read_exact(video, bytes);
  if (!read) co_return std::unexpected(read.error());
  co_return parse_stream_header(bytes);
}

asio::awaitable<std::expected<std::uint32_t, StreamError>> read_audio_codec_id(asio::ip::tcp::socket& audio) {
  std::array<std::uint8_t, AUDIO_CODEC_ID_SIZE> bytes{};
  auto read = co_await read_exact(audio, bytes);
  if (!read) co_return std::unexpected(read.error());
  co_return parse_audio_codec_id(bytes);
}

asio::awaitable<std::expected<MediaPacket, StreamError>> read_media_packet(asio::ip::tcp::socket& stream) {
  for (;;) {
    std::array<std::uint8_t, MEDIA_PACKET_HEADER_SIZE> bytes{};
    auto header_read = co_await read_exact(stream, bytes);
    if (!header_read) co_return std::unexpected(header_read.error());
    auto header = parse_media_packet_header(bytes);
    if (!header) co_return std::unexpected(header.error());
    // Packets that announce an empty payload are skipped, and the next header is read in their
    // place.
    if (header->size == 0) continue;

    MediaPacket packet{*header, std::vector<std::uint8_t>(header->size)};
    auto payload_read = co_await read_exact(stream, packet.payload);
    if (!payload_read) co_return std::unexpected(payload_read.error());
    co_return packet;
  }
}

}  // namespace ombrisk::core
