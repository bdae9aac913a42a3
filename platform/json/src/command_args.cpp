/*
 * Words argument faults for UI commands and finds a key in a command's payload. lookup tells a
 * bytes payload, which is an error naming the key, apart from an absent key, which is a null
 * pointer. message() wraps reason_text() in a prefix naming the key and the command.
 */
#include "platform/json/command_args.hpp"

namespace platform::json {

std::string ArgError::reason_text() const {
  switch (reason) {
    case Reason::missing_key: return "command " + command + " missing required key " + key;
    case Reason::bytes_payload:
      return "command " + command + " expected a value for key " + key + " but the IPC call used a bytes payload";
    case Reason::invalid: return inner ? inner->message() : std::string("invalid value");
  }
  return {};
}

std::string ArgError::message() const {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason_text();
}

ArgResult<const Value*> CommandArgs::lookup(std::string_view key) const {
  if (!args_) return std::unexpected(fault(ArgError::Reason::bytes_payload, key));
  // A payload that is not an object, null included, has no keys, so every key reads as absent.
  if (!args_->is_object()) return nullptr;
  auto it = args_->find(key);
  if (it == args_->end()) return nullptr;
  return &*it;
}

ArgError CommandArgs::fault(ArgError::Reason reason, std::string_view key, std::optional<Error> inner) const {
  return ArgError{reason, command_, std::string(key), std::move(inner)};
}

}  // namespace platform::json
