// Written by hand rather than through a DOM: the layout is Apple's, byte for byte
// predictable, and there is nothing to parse back.
#include <charconv>
#include <cmath>
#include <string>

#include "base64.hpp"
#include "iso_date.hpp"
#include "platform/plist/plist.hpp"

namespace platform::plist {
namespace {

// Declaration, doctype and plist element in the standard layout. The reader accepts all three
// before the value.
constexpr std::string_view kPrologue =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";
// Base64 characters per line inside <data>.
constexpr std::size_t kBase64Line = 76;
// Uses the default parse depth, so anything written can be read back with default limits. Both
// sides compare with >=.
constexpr std::size_t kMaxDepth = ParseLimits{}.max_depth;

std::unexpected<PlistError> fail(PlistErrorKind kind, std::string detail) {
  return std::unexpected(PlistError{kind, std::move(detail)});
}

// NaN and the infinities get spellings that parse_real accepts. The reader strips the leading '+'
// of "+infinity". Finite values use to_chars' shortest round-trip form, for example 0.5 as "0.5"
// and 1e300 as "1e+300", which fits in 32 bytes.
std::string format_real(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "+infinity" : "-infinity";
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// Emits the document in one pass by appending to out_. value dispatches on the type, while array
// and dictionary recurse with depth + 1, which sets both the tab indentation and the nesting
// limit. Any failure stops the walk and is returned through every level.
class XmlWriter {
 public:
  std::expected<std::string, PlistError> write(const Value& root) {
    // Reassigning out_ here means a moved-from string from an earlier write is never appended to.
    out_ = kPrologue;
    if (auto ok = value(root, 0); !ok) return std::unexpected(ok.error());
    out_ += "</plist>\n";
    return std::move(out_);
  }

 private:
  void indent(std::size_t depth) { out_.append(depth, '\t'); }

  // Escapes the markup characters, and CR so that a parser's line-end handling keeps it.
  std::expected<void, PlistError> escaped(std::string_view s) {
    for (char c : s) {
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        case '\r':
          out_ += "&#13;";
          break;
        default:
          // Other C0 control characters cannot appear in XML 1.0 even as references, so they are
          // refused. Tab and LF pass through unchanged.
          if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
            return fail(PlistErrorKind::Unrepresentable, "control character in string");
          out_ += c;
      }
    }
    return {};
  }

  // One indented line "<tag>text</tag>". If escaping fails, the partly written out_ is discarded
  // by write.
  std::expected<void, PlistError> leaf(std::string_view tag, std::string_view text, std::size_t depth) {
    indent(depth);
    out_ += '<';
    out_ += tag;
    out_ += '>';
    if (auto ok = escaped(text); !ok) return ok;
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
    return {};
  }

  std::expected<void, PlistError> value(const Value& v, std::size_t depth) {
    switch (v.type()) {
      case Type::Null:
        return fail(PlistErrorKind::Unrepresentable, "null has no XML form");
      case Type::Boolean:
        indent(depth);
        // Booleans are empty elements. The reader requires them to hold no text.
        out_ += *v.as_bool() ? "<true/>\n" : "<false/>\n";
        return {};
      case Type::Integer:
        return leaf("integer", v.as_integer()->to_string(), depth);
      case Type::Real:
        return leaf("real", format_real(*v.as_real()), depth);
      case Type::String:
        return leaf("string", *v.as_string(), depth);
      case Type::Date: {
        auto text = detail::format_iso_date(v.as_date()->seconds);
        // format_iso_date gives no text for dates outside years 0 to 9999, and that becomes an
        // Unrepresentable error.
        if (!text) return fail(PlistErrorKind::Unrepresentable, "date outside years 0 to 9999");
        return leaf("date", *text, depth);
      }
      case Type::Data: {
        indent(depth);
        out_ += "<data>\n";
        // The indentation string and line length go to append_base64_lines, which writes the
        // encoded lines into out_.
        detail::append_base64_lines(*v.as_data(), std::string(depth, '\t'), kBase64Line, out_);
        indent(depth);
        out_ += "</data>\n";
        return {};
      }
      // A UID has no XML element, so it is written as a one-entry CF$UID dictionary, which the
      // reader turns back into Uid. Its key and decimal digits hold no control characters, so the
      // two leaf calls cannot fail.
      case Type::Uid: {
        indent(depth);
        out_ += "<dict>\n";
        leaf("key", "CF$UID", depth + 1);
        leaf("integer", std::to_string(v.as_uid()->value), depth + 1);
        indent(depth);
        out_ += "</dict>\n";
        return {};
      }
      case Type::Array:
        return array(*v.as_array(), depth);
      case Type::Dictionary:
        return dictionary(*v.as_dict(), depth);
    }
    return {};
  }

  std::expected<void, PlistError> array(const Array& a, std::size_t depth) {
    if (depth >= kMaxDepth)
      return fail(PlistErrorKind::TooDeep, "more than " + std::to_string(kMaxDepth) + " nested containers");
    indent(depth);
    // Empty containers use the self-closing form, which the reader sees as an element with no
    // children.
    if (a.empty()) {
      out_ += "<array/>\n";
      return {};
    }
    out_ += "<array>\n";
    for (const Value& item : a)
      if (auto ok = value(item, depth + 1); !ok) return ok;
    indent(depth);
    out_ += "</array>\n";
    return {};
  }

  std::expected<void, PlistError> dictionary(const Dictionary& d, std::size_t depth) {
    if (depth >= kMaxDepth)
      return fail(PlistErrorKind::TooDeep, "more than " + std::to_string(kMaxDepth) + " nested containers");
    indent(depth);
    if (d.empty()) {
      out_ += "<dict/>\n";
      return {};
    }
    out_ += "<dict>\n";
    // Each entry writes its key then its value at the next depth. Repeated keys are written as
    // many times as they occur.
    for (const Entry& e : d) {
      if (auto ok = leaf("key", e.key, depth + 1); !ok) return ok;
      if (auto ok = value(e.value, depth + 1); !ok) return ok;
    }
    indent(depth);
    out_ += "</dict>\n";
    return {};
  }

  std::string out_;
};

}  // namespace

std::expected<std::string, PlistError> to_xml(const Value& value) { return XmlWriter().write(value); }

}  // namespace platform::plist
