/*
 * Wraps the brotli library: one-shot compression at maximum quality, and streaming decompression
 * in 4 KiB steps into a growing buffer. Compression reports failure as an empty vector.
 * Decompression returns no value for corrupt, truncated or trailing input.
 */
#include "platform/shell/brotli.hpp"

#include <array>
#include <memory>

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace platform::shell {

std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> data) {
  // Sized to the library's worst-case bound so the one-shot call never runs out of room; it is
  // shrunk below to the bytes actually written.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), data.data(), &size, out.data()))
    return {};
  out.resize(size);
  return out;
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  out.reserve(compressed.size());
  std::array<std::uint8_t, 4096> chunk;
  const std::uint8_t* next_in = compressed.data();
  size_t avail_in = compressed.size();
  for (;;) {
    std::uint8_t* next_out = chunk.data();
    size_t avail_out = chunk.size();
    auto result = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out,
                                                &next_out, nullptr);
    // next_out marks the end of the bytes produced in this step; they are appended before the
    // result is inspected.
    out.insert(out.end(), chunk.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The 4 KiB chunk filled up; loop to drain more output from the same remaining input.
        continue;
      // Because the whole input was handed over at once, asking for more means the stream ended
      // early.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input was given: truncated
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace platform::shell
