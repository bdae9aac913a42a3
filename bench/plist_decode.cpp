// Decoding speed of a ~1 MB property list shaped like a device listing.
#include <benchmark/benchmark.h>

#include "platform/plist/plist.hpp"

namespace {

using namespace platform::plist;

// Adds items until the running estimate of 290 bytes each reaches the target; for 1 << 20 that is
// 3616 items.
Value make_listing(std::size_t target_bytes) {
  Array items;
  std::size_t approx = 0;
  for (int i = 0; approx < target_bytes; ++i) {
    // The 64 payload bytes take i's low eight bits, so the pattern repeats every 256 items.
    Data payload(64, static_cast<std::uint8_t>(i));
    items.push_back(Dictionary{
        {"Name", "device-" + std::to_string(i)},
        {"Identifier", "00008030-" + std::to_string(1000000 + i)},
        {"Index", i},
        {"Size", std::int64_t{i} * 4096},
        {"Ratio", i / 7.0},
        {"Enabled", i % 2 == 0},
        {"Payload", std::move(payload)},
    });
    approx += 290;  // bytes one item takes in the binary form
  }
  return Dictionary{{"Items", std::move(items)}};
}

const Data& binary_listing() {
  // Built once on the first call and shared by both benchmarks.
  static const Data bytes = *to_binary(make_listing(1 << 20));
  return bytes;
}

const std::string& xml_listing() {
  // Parses the binary bytes and writes them as XML, so both inputs hold the same value.
  static const std::string text = *to_xml(*parse_binary(binary_listing()));
  return text;
}

void BM_DecodeBinary(benchmark::State& state) {
  const Data& bytes = binary_listing();
  for (auto _ : state) {
    auto value = parse_binary(bytes);
    // A failed parse stops the benchmark with the parser's message.
    if (!value) state.SkipWithError(value.error().message().c_str());
    benchmark::DoNotOptimize(value);
  }
  // Throughput is input size times iterations, so the binary and XML rates compare the same
  // listing.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["input_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeBinary)->Unit(benchmark::kMillisecond);

void BM_DecodeXml(benchmark::State& state) {
  const std::string& text = xml_listing();
  for (auto _ : state) {
    auto value = parse(text);
    if (!value) state.SkipWithError(value.error().message().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["input_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DecodeXml)->Unit(benchmark::kMillisecond);

}  // namespace
