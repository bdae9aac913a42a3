/*
 * Represents a channel to a page as a shared state block holding a weak page pointer and a numeric
 * id parsed from a prefixed string argument. Copies of a Channel share that block. Sending goes
 * through the page only while the page still exists, so messages to a vanished page are dropped
 * without error. Raw text is checked to be exactly one JSON value before it is posted.
 */
#include "platform/shell/channel.hpp"

#include <charconv>

#include "platform/shell/page.hpp"
#include "platform/shell/protocol.hpp"

namespace platform::shell {

std::string_view to_string(ChannelError error) {
  switch (error) {
    case ChannelError::InvalidJson: return "channel message is not one JSON value";
  }
  return "channel error";
}

Channel::Channel(std::weak_ptr<Page> page, std::uint32_t id) : state_(std::make_shared<State>()) {
  state_->page = std::move(page);
  state_->id = id;
}

std::expected<Channel, std::string> Channel::from_arg(const nlohmann::ordered_json& value,
                                                      std::weak_ptr<Page> page) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // The prefix followed by "42" yields id 42; an empty suffix, trailing text or a value beyond
    // the uint32 range falls through to the error.
    if (text.starts_with(protocol::channel_prefix)) {
      std::string_view digits = std::string_view(text).substr(protocol::channel_prefix.size());
      std::uint32_t id = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
      if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty())
        return Channel(std::move(page), id);
    }
  }
  // The replace handler swaps invalid UTF-8 for a replacement character instead of throwing, so
  // even a malformed argument can be quoted in the message.
  return std::unexpected("invalid channel value `" +
                         value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                         "`, expected a string in the `__CHANNEL__:ID` format");
}

// Without a state block the id reads as 0.
std::uint32_t Channel::id() const { return state_ ? state_->id : 0; }

void Channel::send(const nlohmann::ordered_json& message) const {
  if (!state_) return;
  if (auto page = state_->page.lock())
    page->post_channel(state_->id, state_->next_index,
                       message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

std::expected<void, ChannelError> Channel::send_raw(std::string_view json_text) const {
  // Validation runs before the state check, so even a channel with no state rejects malformed
  // text.
  if (!nlohmann::ordered_json::accept(json_text)) return std::unexpected(ChannelError::InvalidJson);
  if (!state_) return {};
  if (auto page = state_->page.lock()) page->post_channel(state_->id, state_->next_index, json_text);
  return {};
}

// A channel with no state, an expired page or a page that reports closed all count as gone.
bool Channel::page_gone() const {
  if (!state_) return true;
  auto page = state_->page.lock();
  return !page || page->closed();
}

}  // namespace platform::shell
