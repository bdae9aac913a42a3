/*
 * Both layouts call nlohmann's dump without ASCII escaping and with the replace handler, and
 * differ only in indent.
 */
#include "platform/json/value.hpp"

namespace platform::json {

std::string dump(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string dump_pretty(const Value& value) {
  return value.dump(2, ' ', false, Value::error_handler_t::replace);
}

}  // namespace platform::json
