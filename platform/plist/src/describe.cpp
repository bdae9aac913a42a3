/*
 * Turns a Value tree into indented, human-readable text. describe starts render at depth zero.
 * render writes scalars inline and recurses one level deeper into arrays and dictionaries. quoted
 * escapes both strings and dictionary keys. Everything is appended to one shared output string.
 */
#include <charconv>
#include <cmath>

#include "iso_date.hpp"
#include "platform/plist/value.hpp"

namespace platform::plist {
namespace {

// Wraps s in double quotes. A quote or backslash gets a backslash, and newline and tab get their
// short escapes. Other control bytes and DEL become two lowercase hex digits, so byte 0x1B gives
// \x1b. Bytes at or above 0x80 pass through unchanged.
void quoted(std::string_view s, std::string& out) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void render(const Value& v, std::size_t depth, std::string& out) {
  // Starts a new line indented two spaces per level, so depth 2 gives four spaces.
  auto newline = [&](std::size_t d) {
    out += '\n';
    out.append(2 * d, ' ');
  };
  switch (v.type()) {
    case Type::Null:
      out += "null";
      return;
    case Type::Boolean:
      out += *v.as_bool() ? "true" : "false";
      return;
    case Type::Integer:
      out += v.as_integer()->to_string();
      return;
    case Type::Real: {
      char buf[32];
      // With no format argument, to_chars writes the shortest text that reads back to the same
      // double, so 1.0 prints as 1, just like an integer.
      auto r = std::to_chars(buf, buf + sizeof buf, *v.as_real());
      out.append(buf, r.ptr);
      return;
    }
    case Type::String:
      quoted(*v.as_string(), out);
      return;
    case Type::Data:
      // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "<" + std::string.
      out += '<';
      out += std::to_string(v.as_data()->size());
      out += " bytes>";
      return;
    case Type::Date: {
      auto text = detail::format_iso_date(v.as_date()->seconds);
      // Dates that format_iso_date rejects fall back to their raw seconds.
      if (text) {
        out += *text;
      } else {
        out += "date(";
        out += std::to_string(v.as_date()->seconds);
        out += ')';
      }
      return;
    }
    case Type::Uid:
      out += "UID(";
      out += std::to_string(v.as_uid()->value);
      out += ')';
      return;
    case Type::Array: {
      const Array& a = *v.as_array();
      // Empty containers stay on one line. Otherwise [1, 2] at depth 0 prints as "[", "  1,", "
      // 2", "]" on four lines, with a comma before every item but the first.
      if (a.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        newline(depth + 1);
        render(a[i], depth + 1, out);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Type::Dictionary: {
      const Dictionary& d = *v.as_dict();
      if (d.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const Entry& e : d) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        quoted(e.key, out);
        out += ": ";
        render(e.value, depth + 1, out);
      }
      newline(depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string describe(const Value& value) {
  std::string out;
  render(value, 0, out);
  return out;
}

}  // namespace platform::plist
