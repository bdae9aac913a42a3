// What the scrcpy server sends on its video and audio connections: the stream header at the start of
// the video connection, the audio codec id at the start of the audio connection, and then media
// packets (a 12-byte header and its payload) on both.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace ombrisk::core {

inline constexpr std::size_t DEVICE_NAME_LENGTH = 64;
inline constexpr std::size_t STREAM_HEADER_SIZE = DEVICE_NAME_LENGTH + 12;
inline constexpr std::size_t AUDIO_CODEC_ID_SIZE = 4;
inline constexpr std::size_t MEDIA_PACKET_HEADER_SIZE = 12;

// The size field could announce up to 4 GiB; a real access unit or PCM block is far below this, so a
// larger value means a broken or foreign peer and ends the stream instead of allocating.
inline constexpr std::uint32_t MAX_MEDIA_PACKET_SIZE = 64u * 1024 * 1024;

inline constexpr std::uint64_t MEDIA_FLAG_CONFIG = std::uint64_t{1} << 63;
inline constexpr std::uint64_t MEDIA_FLAG_KEY_FRAME = std::uint64_t{1} << 62;
inline constexpr std::uint64_t MEDIA_PTS_MASK = MEDIA_FLAG_KEY_FRAME - 1;

struct StreamHeader {
  std::string device_name;  // up to the first NUL of the 64-byte field
  std::uint32_t codec_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MediaPacketHeader {
  bool config = false;     // codec configuration (parameter sets), not a frame
  bool key_frame = false;
  std::uint64_t pts = 0;   // microseconds, 62 bits
  std::uint32_t size = 0;  // payload bytes that follow the header

  bool operator==(const MediaPacketHeader&) const = default;
};

struct MediaPacket {
  MediaPacketHeader header;
  std::vector<std::uint8_t> payload;
};

class StreamError {
 public:
  enum class Kind {
    EarlyEof,        // the connection ended, or the buffer stopped, inside a field
    Io,              // any other read failure
    PacketTooLarge,  // size field above MAX_MEDIA_PACKET_SIZE
  };

  static StreamError early_eof() { return StreamError(Kind::EarlyEof, {}, 0); }
  static StreamError io(boost::system::error_code ec) { return StreamError(Kind::Io, ec, 0); }
  static StreamError packet_too_large(std::uint32_t size) { return StreamError(Kind::PacketTooLarge, {}, size); }

  Kind kind() const { return kind_; }
  boost::system::error_code io_error() const { return io_; }
  std::uint32_t announced_size() const { return size_; }

  // "early eof", the system's text of the read error, or
  // "media packet too large: <n> bytes (limit 67108864)".
  std::string message() const;

 private:
  StreamError(Kind kind, boost::system::error_code io, std::uint32_t size) : kind_(kind), io_(io), size_(size) {}
  Kind kind_;
  boost::system::error_code io_;
  std::uint32_t size_;
};

// Pure decoders over bytes already read. A buffer shorter than the field is EarlyEof; extra bytes are
// ignored.
std::expected<StreamHeader, StreamError> parse_stream_header(std::span<const std::uint8_t> bytes);
std::expected<std::uint32_t, StreamError> parse_audio_codec_id(std::span<const std::uint8_t> bytes);
std::expected<MediaPacketHeader, StreamError> parse_media_packet_header(std::span<const std::uint8_t> bytes);

// Encoders for the server side of tests and tools.
std::vector<std::uint8_t> encode_stream_header(const StreamHeader& header);
std::array<std::uint8_t, MEDIA_PACKET_HEADER_SIZE> encode_media_packet_header(const MediaPacketHeader& header);

// Readers over a connection; each waits until its bytes have all arrived.
boost::asio::awaitable<std::expected<StreamHeader, StreamError>> read_stream_header(boost::asio::ip::tcp::socket& video);
boost::asio::awaitable<std::expected<std::uint32_t, StreamError>> read_audio_codec_id(boost::asio::ip::tcp::socket& audio);

// Reads the next media packet with a non-empty payload; packets of size 0 are skipped. The payload is
// one buffer of exactly the announced size.
boost::asio::awaitable<std::expected<MediaPacket, StreamError>> read_media_packet(boost::asio::ip::tcp::socket& stream);

}  // namespace ombrisk::core
