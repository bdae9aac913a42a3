// The named arguments of one UI command call, read one key at a time in the command's own order.
//
//   json::CommandArgs args("send_key", payload);
//   auto keycode = args.required<std::uint32_t>("keycode");
//   if (!keycode) return answer_error(keycode.error().message());
//   // "invalid args `keycode` for command `send_key`: invalid value: integer `-1`, expected u32"
//
// required<T>: key absent -> missing_key; present (null included) -> decode<T> or invalid.
// optional<T>: key absent or null -> nullopt; otherwise decode<T>.
// Keys the command does not ask for are never looked at.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/decode.hpp"
#include "platform/json/error.hpp"
#include "platform/json/value.hpp"

namespace platform::json {

struct ArgError {
  enum class Reason {
    missing_key,    // "command NAME missing required key KEY"
    bytes_payload,  // "command NAME expected a value for key KEY but the IPC call used a bytes payload"
    invalid,        // the decoder's text (inner)
  };
  Reason reason = Reason::invalid;
  std::string command;
  std::string key;
  std::optional<Error> inner;  // set for Reason::invalid

  // "invalid args `KEY` for command `NAME`: " + reason text
  std::string message() const;
  std::string reason_text() const;
};

template <class T>
using ArgResult = std::expected<T, ArgError>;

class CommandArgs {
 public:
  // A call whose payload is a JSON value (normally an object; any other value has no keys).
  // `args` must outlive this reader.
  CommandArgs(std::string_view command, const Value& args) : command_(command), args_(&args) {}

  // A call whose payload is raw bytes: every argument lookup fails with Reason::bytes_payload.
  static CommandArgs bytes_payload(std::string_view command) { return CommandArgs(command); }

  std::string_view command() const { return command_; }

  template <class T>
  ArgResult<T> required(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return std::unexpected(fault(ArgError::Reason::missing_key, key));
    return convert<T>(key, **found);
  }

  template <class T>
  ArgResult<std::optional<T>> optional(std::string_view key) const {
    auto found = lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found || (*found)->is_null()) return std::optional<T>{};
    auto v = convert<T>(key, **found);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<T>{std::move(*v)};
  }

 private:
  explicit CommandArgs(std::string_view command) : command_(command), args_(nullptr) {}

  // nullptr inside: the key is absent.
  ArgResult<const Value*> lookup(std::string_view key) const;
  ArgError fault(ArgError::Reason reason, std::string_view key, std::optional<Error> inner = {}) const;

  template <class T>
  ArgResult<T> convert(std::string_view key, const Value& value) const {
    auto decoded = decode<T>(value);
    if (!decoded) return std::unexpected(fault(ArgError::Reason::invalid, key, std::move(decoded.error())));
    return std::move(*decoded);
  }

  std::string command_;
  const Value* args_;  // nullptr: bytes payload
};

}  // namespace platform::json
