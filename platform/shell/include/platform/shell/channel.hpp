// The native end of a per-call channel that the page created ("__CHANNEL__:<id>" in the arguments).
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace platform::shell {

class Page;

enum class ChannelError {
  InvalidJson,  // send_raw() got text that is not one JSON value
};
std::string_view to_string(ChannelError error);

class Channel {
 public:
  Channel() = default;  // not tied to a page: every send is dropped
  Channel(std::weak_ptr<Page> page, std::uint32_t id);

  // Parses "__CHANNEL__:<id>"; any other value fails with
  // "invalid channel value `<json>`, expected a string in the `__CHANNEL__:ID` format".
  static std::expected<Channel, std::string> from_arg(const nlohmann::ordered_json& value,
                                                      std::weak_ptr<Page> page);

  std::uint32_t id() const;

  // Queue one message for the page; thread-safe, never blocks. Messages reach the page's handler
  // in the order sent. When the page is gone the message is dropped without a word.
  void send(const nlohmann::ordered_json& message) const;
  // Same, for a message already written as JSON text (checked: it is spliced into the page's input).
  std::expected<void, ChannelError> send_raw(std::string_view json_text) const;

  bool page_gone() const;  // the page closed or was never there

 private:
  struct State {
    std::weak_ptr<Page> page;
    std::uint32_t id = 0;
    std::atomic<std::uint64_t> next_index{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace platform::shell
