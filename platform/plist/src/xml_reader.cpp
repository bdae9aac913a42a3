// XML property lists through pugixml. pugixml expands only the predefined and
// numeric character references, so no entity can grow the document.
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "base64.hpp"
#include "budget.hpp"
#include "iso_date.hpp"
#include "platform/plist/plist.hpp"
#include "utf.hpp"

namespace platform::plist {
namespace {

// Wraps kind and detail in std::unexpected, which converts to any std::expected<T, PlistError>, so
// each error site in the reader is a single return statement.
std::unexpected<PlistError> fail(PlistErrorKind kind, std::string detail) {
  return std::unexpected(PlistError{kind, std::move(detail)});
}

// Only the four XML whitespace characters count. Any other control character or non-ASCII space is
// content and makes text non-blank.
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_xml_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_xml_space(s.back())) s.remove_suffix(1);
  return s;
}

// Walks pugixml's NUL-terminated value. An empty string counts as blank, so an empty text node is
// ignorable.
bool is_blank(const char* s) {
  for (; *s; ++s)
    if (!is_xml_space(*s)) return false;
  return true;
}

// -2^63 .. 2^64-1, decimal or 0x-prefixed hexadecimal, optional sign.
std::optional<Integer> parse_integer(std::string_view text) {
  // Surrounding whitespace is allowed, so "<integer> 5 </integer>" reads as 5. A sign is taken off
  // before the hex prefix, so "-0x10" gives -16.
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The size test needs at least one digit after "0x". "0x" alone stays base 10, from_chars reads
  // only the "0", and the end check below rejects it.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // Parsing into an unsigned type makes from_chars refuse any second sign, so "--5" and "+-5"
  // fail. Values above 2^64-1 fail as out of range.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!negative) return Integer(magnitude);
  // 2^63 is the one magnitude allowed beyond INT64_MAX when negative. For "-9223372036854775808",
  // ~2^63+1 is 2^63, which casts to INT64_MIN. "-0" gives magnitude 0 and reads as 0.
  if (magnitude > std::uint64_t{1} << 63) return std::nullopt;
  // Negates in unsigned arithmetic (two's complement), so INT64_MIN is reached without signed
  // overflow.
  return Integer(static_cast<std::int64_t>(~magnitude + 1));
}

std::optional<double> parse_real(std::string_view text) {
  text = trim(text);
  // from_chars takes "inf", "infinity" and "nan" but no leading '+'.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing junk such as "1.5x" leaves end short of the text and is refused, not truncated.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Converts a parsed pugixml tree into a Value by recursive descent from read. element dispatches
// on the tag name, and array and dictionary recurse back into element one level deeper. budget_ is
// shared by every call and is charged for nodes and decoded bytes, so one reader serves one
// document.
class XmlReader {
 public:
  // limits_ is a reference, so the ParseLimits passed in must outlive the reader. The budget is
  // sized from the limits and the raw input size.
  XmlReader(const ParseLimits& limits, std::size_t input_size) : limits_(limits), budget_(limits, input_size) {}

  // Requires exactly one element inside a top-level <plist>. Beside it only comments, processing
  // instructions, whitespace text, a declaration or a doctype may appear.
  std::expected<Value, PlistError> read(const pugi::xml_document& doc) {
    pugi::xml_node root = doc.child("plist");
    if (!root) return fail(PlistErrorKind::NotPlist, "no <plist> root element");
    // Fragment parsing keeps junk after </plist> as a document-level text node, and a second
    // <plist/> as another element. Both differ from root and fail here.
    for (pugi::xml_node n : doc.children())
      if (n != root && !is_ignorable(n) && n.type() != pugi::node_declaration && n.type() != pugi::node_doctype)
        return fail(PlistErrorKind::Malformed, "content outside the <plist> element");
    pugi::xml_node value;
    for (pugi::xml_node n : root.children()) {
      if (n.type() == pugi::node_element) {
        if (value) return fail(PlistErrorKind::Malformed, "more than one value in <plist>");
        value = n;
      } else if (!is_ignorable(n)) {
        return fail(PlistErrorKind::Malformed, "text in <plist>");
      }
    }
    if (!value) return fail(PlistErrorKind::Malformed, "empty <plist>");
    // The top value starts at depth 0.
    return element(value, 0);
  }

 private:
  // Comments, processing instructions and whitespace-only text or CDATA may sit between values.
  // Every other node kind is significant.
  static bool is_ignorable(pugi::xml_node n) {
    switch (n.type()) {
      case pugi::node_comment:
      case pugi::node_pi:
        return true;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        return is_blank(n.value());
      default:
        return false;
    }
  }

  // The name and byte offset that pugixml records, used in every error detail so a failure points
  // at the element.
  static std::string where(pugi::xml_node n) {
    return "<" + std::string(n.name()) + "> at " + std::to_string(n.offset_debug());
  }

  // Character content of a leaf element; child elements are not allowed.
  static std::expected<std::string, PlistError> text(pugi::xml_node n) {
    // Joins every PCDATA and CDATA piece, so "a<!--c-->b" gives "ab". Whitespace is kept as is,
    // and callers trim where their type allows it.
    std::string out;
    for (pugi::xml_node c : n.children()) {
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
        out += c.value();
      else if (c.type() != pugi::node_comment && c.type() != pugi::node_pi)
        return fail(PlistErrorKind::Malformed, "element inside " + where(n));
    }
    return out;
  }

  // Used for <string> and <key>. The text is checked as UTF-8 and then charged to the byte budget
  // by its length, so large strings count toward max_decoded_bytes.
  std::expected<std::string, PlistError> utf8_text(pugi::xml_node n) {
    auto t = text(n);
    if (!t) return t;
    if (!detail::is_valid_utf8(*t)) return fail(PlistErrorKind::BadEncoding, "invalid UTF-8 in " + where(n));
    if (!budget_.charge(t->size())) return fail(PlistErrorKind::TooLarge, "decode budget exhausted");
    return t;
  }

  std::expected<Value, PlistError> element(pugi::xml_node n, std::size_t depth) {
    // Charged before dispatch, so every value element counts as one node, including empty
    // containers and leaves.
    if (!budget_.charge_nodes(1)) return fail(PlistErrorKind::TooLarge, "decode budget exhausted");
    std::string_view name = n.name();
    if (name == "dict") return dictionary(n, depth);
    if (name == "array") return array(n, depth);
    if (name == "true" || name == "false") {
      auto t = text(n);
      if (!t) return std::unexpected(t.error());
      // Comments or whitespace inside <true>/<false> are allowed, but any other text is refused.
      if (!trim(*t).empty()) return fail(PlistErrorKind::Malformed, "content in " + where(n));
      return Value(name == "true");
    }
    if (name == "string") {
      auto t = utf8_text(n);
      if (!t) return std::unexpected(t.error());
      return Value(std::move(*t));
    }
    // The remaining kinds read raw text without the UTF-8 check or the budget charge used for
    // strings.
    auto t = text(n);
    if (!t) return std::unexpected(t.error());
    if (name == "integer") {
      if (auto i = parse_integer(*t)) return Value(*i);
      return fail(PlistErrorKind::Malformed, "bad integer in " + where(n));
    }
    if (name == "real") {
      if (auto r = parse_real(*t)) return Value(*r);
      return fail(PlistErrorKind::Malformed, "bad real in " + where(n));
    }
    if (name == "data") {
      auto bytes = detail::decode_base64(*t);
      if (!bytes) return fail(PlistErrorKind::Malformed, "bad Base64 in " + where(n));
      // Charges the decoded length, not the Base64 length.
      if (!budget_.charge(bytes->size())) return fail(PlistErrorKind::TooLarge, "decode budget exhausted");
      return Value(std::move(*bytes));
    }
    if (name == "date") {
      if (auto seconds = detail::parse_iso_date(trim(*t))) return Value(Date{*seconds});
      return fail(PlistErrorKind::Malformed, "bad date in " + where(n));
    }
    // Any other tag fails here, including a <key> met inside an array or at the top.
    return fail(PlistErrorKind::Malformed, "unexpected " + where(n));
  }

  std::expected<Value, PlistError> array(pugi::xml_node n, std::size_t depth) {
    // Uses >=, so at most max_depth containers may nest. With max_depth 5 the outermost array is
    // at depth 0 and a sixth nested one, at depth 5, fails.
    if (depth >= limits_.max_depth)
      return fail(PlistErrorKind::TooDeep, "more than " + std::to_string(limits_.max_depth) + " nested containers");
    Array items;
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) {
        if (!is_ignorable(c)) return fail(PlistErrorKind::Malformed, "text in " + where(n));
        continue;
      }
      auto item = element(c, depth + 1);
      // Returns the child's error unchanged, so the first failure deep in the tree reaches the
      // caller.
      if (!item) return item;
      items.push_back(std::move(*item));
    }
    return Value(std::move(items));
  }

  std::expected<Value, PlistError> dictionary(pugi::xml_node n, std::size_t depth) {
    if (depth >= limits_.max_depth)
      return fail(PlistErrorKind::TooDeep, "more than " + std::to_string(limits_.max_depth) + " nested containers");
    Dictionary dict;
    // Holds a key until its value arrives. Elements must alternate key then value, and a value
    // with no pending key fails.
    std::optional<std::string> key;
    for (pugi::xml_node c : n.children()) {
      if (c.type() != pugi::node_element) {
        if (!is_ignorable(c)) return fail(PlistErrorKind::Malformed, "text in " + where(n));
        continue;
      }
      if (!key) {
        if (std::strcmp(c.name(), "key") != 0)
          return fail(PlistErrorKind::Malformed, "expected <key>, got " + where(c));
        // Keys pass the same UTF-8 check and budget charge as string values.
        auto k = utf8_text(c);
        if (!k) return std::unexpected(k.error());
        key = std::move(*k);
        continue;
      }
      auto value = element(c, depth + 1);
      if (!value) return value;
      // append keeps a repeated key as a second entry instead of replacing the first.
      dict.append(std::move(*key), std::move(*value));
      key.reset();
    }
    // A trailing <key> with no value is an error, not a dropped key.
    if (key) return fail(PlistErrorKind::Malformed, "key without value in " + where(n));
    // The XML form of a UID, as written by the writer and by CoreFoundation.
    if (dict.size() == 1 && dict.entries()[0].key == "CF$UID")
      if (auto uid = dict.entries()[0].value.as_u64()) return Value(Uid{*uid});
    // A CF$UID dictionary whose value as_u64 rejects, such as a string, falls through and stays an
    // ordinary dictionary.
    return Value(std::move(dict));
  }

  // Borrowed from the caller. The reader keeps no copy.
  const ParseLimits& limits_;
  detail::DecodeBudget budget_;
};

}  // namespace

std::expected<Value, PlistError> parse_xml(std::span<const std::uint8_t> bytes, const ParseLimits& limits) {
  // Refused before pugixml sees it, so empty input reports NotPlist rather than an XML syntax
  // error.
  if (bytes.empty()) return fail(PlistErrorKind::NotPlist, "empty input");
  pugi::xml_document doc;
  // Fragment mode keeps stray text after the root element, so it can be refused.
  constexpr unsigned kOptions = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_fragment;
  pugi::xml_parse_result result;
  // An allocation failure inside pugixml is reported as TooLarge instead of escaping as an
  // exception.
  try {
    result = doc.load_buffer(bytes.data(), bytes.size(), kOptions, pugi::encoding_auto);
  } catch (const std::bad_alloc&) {
    return fail(PlistErrorKind::TooLarge, "out of memory parsing XML");
  }
  if (!result)
    return fail(PlistErrorKind::Malformed,
                std::string("XML: ") + result.description() + " at " + std::to_string(result.offset));
  // A fresh reader per call, so each document starts with a full budget.
  return XmlReader(limits, bytes.size()).read(doc);
}

}  // namespace platform::plist
