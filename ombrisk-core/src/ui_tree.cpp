/*
 * Turns a UI hierarchy XML dump into a tree of UiNode values and lets callers print or search it.
 * parse_ui_tree loads the XML with pugixml and refuses document type declarations and over-deep
 * nesting. parse_ui_node and collect_ui_children then call each other to build a node for each
 * element named node, giving each its centre as a fraction of the screen size rounded to three
 * decimals. format_ui_tree writes one indented line per node, flatten_ui_tree lists the nodes in
 * pre-order, and find_ui_elements tests each flattened node against a query lowered once, using
 * case-insensitive substring matching.
 */
#include "ombrisk/core/ui_tree.hpp"

#include <cmath>
#include <cstdio>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace ombrisk::core {

namespace {

// The building steps recurse once per level; a dump nested deeper than any real screen is refused
// before they run, so a hostile dump cannot exhaust the stack.
constexpr std::size_t MAX_NESTING = 1000;

// Passed to xml_document::traverse, which calls for_each on each node with its depth; reaching
// MAX_NESTING sets too_deep, and returning false stops the walk.
struct NestingCheck : pugi::xml_tree_walker {
  bool too_deep = false;
  bool for_each(pugi::xml_node&) override {
    if (static_cast<std::size_t>(depth()) < MAX_NESTING) return true;
    too_deep = true;
    return false;
  }
};

// Only top-level children are checked, which is where a declaration kept by parse_doctype appears.
bool has_doctype(const pugi::xml_document& document) {
  for (const auto& child : document.children())
    if (child.type() == pugi::node_doctype) return true;
  return false;
}

std::string attribute_text(const pugi::xml_node& element, const char* name) {
  return element.attribute(name).value();
}

// Only the exact text true counts; a missing attribute reads as empty and so as false, which for
// enabled makes the node print as disabled.
bool attribute_flag(const pugi::xml_node& element, const char* name) {
  return std::string_view(element.attribute(name).value()) == "true";
}

// Every separator splits, so "a,b," gives a, b and an empty piece, and text without the separator
// comes back as a single piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    pieces.push_back(text.substr(0, at));
    text.remove_prefix(at + separator.size());
  }
  pieces.push_back(text);
  return pieces;
}

// A signed 32-bit decimal: an optional sign, then digits only.
std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stops as soon as the magnitude passes 2^31, so the 64-bit value cannot overflow on long
    // digit runs. 2^31 itself survives here, so -2147483648 parses while 2147483648 fails the
    // range check below.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::vector<std::int32_t> numbers(std::string_view piece) {
  std::vector<std::int32_t> out;
  // Pieces that are not valid numbers are dropped rather than failing the whole call, so "1,x,2"
  // gives {1, 2}; the caller checks the count.
  for (const auto part : split(piece, ","))
    if (const auto n = parse_i32(part)) out.push_back(*n);
  return out;
}

struct Centre {
  double x = 0;
  double y = 0;
};

// "[x1,y1][x2,y2]"; anything else is the centre (0, 0).
Centre bounds_centre(std::string_view bounds) {
  // For "[0,100][1080,300]" the pieces are "[0,100" and "1080,300]"; with the brackets stripped,
  // the centre is (540, 200).
  auto pieces = split(bounds, "][");
  if (pieces.size() != 2) return {};
  while (pieces[0].starts_with('[')) pieces[0].remove_prefix(1);
  while (pieces[1].ends_with(']')) pieces[1].remove_suffix(1);
  const auto first = numbers(pieces[0]);
  const auto second = numbers(pieces[1]);
  if (first.size() != 2 || second.size() != 2) return {};
  // Summed in 64 bits: two coordinates near the 32-bit limit must not wrap around.
  const auto sum_x = std::int64_t{first[0]} + second[0];
  const auto sum_y = std::int64_t{first[1]} + second[1];
  return {static_cast<double>(sum_x) / 2.0, static_cast<double>(sum_y) / 2.0};
}

double screen_fraction(double centre, double size) {
  if (!(size > 0)) return 0;
  // For example, 200 of 2400 gives 0.0833, which rounds to 0.083; a zero, negative or NaN size
  // gives 0.
  return std::round(centre / size * 1000.0) / 1000.0;
}

std::string three_decimals(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

std::string_view after_last(std::string_view text, char separator) {
  const auto at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

std::vector<std::string> line_items(const UiNode& node) {
  std::vector<std::string> items;
  if (!node.text.empty()) items.push_back("\"" + node.text + "\"");
  if (!node.content_desc.empty()) items.push_back("desc=\"" + node.content_desc + "\"");
  // Only the part after the last slash is shown, so pkg:id/ok appears as id:ok.
  if (!node.resource_id.empty()) items.push_back("id:" + std::string(after_last(node.resource_id, '/')));
  if (node.clickable) items.emplace_back("clickable");
  if (node.scrollable) items.emplace_back("scrollable");
  if (node.checked) items.emplace_back("checked");
  if (node.focused) items.emplace_back("focused");
  if (!node.enabled) items.emplace_back("disabled");
  return items;
}

void append_line(std::string& out, const UiNode& node, std::size_t depth) {
  for (std::size_t i = 0; i < depth; ++i) out += "  ";
  out += short_class(node.class_name);
  const auto items = line_items(node);
  if (!items.empty()) {
    out += " [";
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += ", ";
      out += items[i];
    }
    out += "]";
  }
  // A clickable node with text OK at depth 1 prints as two spaces, its short class, ["OK",
  // clickable] and its centre, such as (0.500, 0.200).
  out += " (" + three_decimals(node.x) + ", " + three_decimals(node.y) + ")\n";
}

void format_into(std::string& out, const std::vector<UiNode>& nodes, std::size_t depth) {
  for (const auto& node : nodes) {
    append_line(out, node, depth);
    format_into(out, node.children, depth + 1);
  }
}

// Lists nodes in pre-order, parents before their children; the references point into nodes, which
// must outlive the result.
void flatten_into(std::vector<std::reference_wrapper<const UiNode>>& out, const std::vector<UiNode>& nodes) {
  for (const auto& node : nodes) {
    out.push_back(std::cref(node));
    flatten_into(out, node.children);
  }
}

// Full Unicode lower-case mapping (so "Σ" and "σ", "Д" and "д" compare equal).
std::string lower(std::string_view text) {
  // The root locale keeps the mapping the same whatever the process locale is.
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The criteria lowered once, for testing many nodes.
struct LoweredQuery {
  bool clickable_only = false;
  std::optional<std::string> text, content_desc, resource_id, class_name;

  explicit LoweredQuery(const UiQuery& query) : clickable_only(query.clickable_only) {
    const auto lowered = [](const std::optional<std::string>& c) -> std::optional<std::string> {
      if (!c) return std::nullopt;
      return lower(*c);
    };
    text = lowered(query.text);
    content_desc = lowered(query.content_desc);
    resource_id = lowered(query.resource_id);
    class_name = lowered(query.class_name);
  }

  bool matches(const UiNode& node) const {
    if (clickable_only && !node.clickable) return false;
    return contains(node.text, text) && contains(node.content_desc, content_desc) &&
           contains(node.resource_id, resource_id) && contains(node.class_name, class_name);
  }

  static bool contains(const std::string& field, const std::optional<std::string>& criterion) {
    if (!criterion) return true;
    // An empty criterion matches every node, just as an absent one does.
    if (criterion->empty()) return true;
    // The field is lowered afresh on each test; only the criterion is lowered in advance.
    return lower(field).find(*criterion) != std::string::npos;
  }
};

UiElementMatch match_of(const UiNode& node) {
  return {
      .text = node.text,
      .content_desc = node.content_desc,
      .resource_id = node.resource_id,
      .class_name = std::string(short_class(node.class_name)),
      .clickable = node.clickable,
      .center_x = node.x,
      .center_y = node.y,
  };
}

}  // namespace

// The keys follow the struct's field names except that class_name is written as class.
platform::json::Value to_json(const UiElementMatch& match) {
  platform::json::Value out = platform::json::Value::object();
  out["text"] = match.text;
  out["content_desc"] = match.content_desc;
  out["resource_id"] = match.resource_id;
  out["class"] = match.class_name;
  out["clickable"] = match.clickable;
  out["center_x"] = match.center_x;
  out["center_y"] = match.center_y;
  return out;
}

std::string_view short_class(std::string_view class_name) { return after_last(class_name, '.'); }

std::expected<std::vector<UiNode>, UiTreeError> parse_ui_tree(std::string_view xml, std::uint32_t width,
                                                              std::uint32_t height) {
  pugi::xml_document document;
  const auto parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype,
                                           pugi::encoding_utf8);
  // The error text carries pugixml's description and the byte offset where parsing failed.
  if (!parsed)
    return std::unexpected(UiTreeError{std::string(parsed.description()) + " at offset " +
                                       std::to_string(parsed.offset)});
  if (has_doctype(document)) return std::unexpected(UiTreeError{"document type declarations are not allowed"});
  NestingCheck nesting;
  document.traverse(nesting);
  if (nesting.too_deep)
    return std::unexpected(UiTreeError{"elements nested deeper than " + std::to_string(MAX_NESTING) + " levels"});
  // Only the children of the root element become nodes; the root itself does not.
  return collect_ui_children(document.document_element(), width, height);
}

std::optional<UiNode> parse_ui_node(const pugi::xml_node& node, double width, double height) {
  // Non-element nodes and elements with any other name yield nothing, so collect_ui_children drops
  // them together with their whole subtree.
  if (node.type() != pugi::node_element || std::string_view(node.name()) != "node") return std::nullopt;
  const auto centre = bounds_centre(node.attribute("bounds").value());
  return UiNode{
      .class_name = attribute_text(node, "class"),
      .text = attribute_text(node, "text"),
      .content_desc = attribute_text(node, "content-desc"),
      .resource_id = attribute_text(node, "resource-id"),
      .package = attribute_text(node, "package"),
      .children = collect_ui_children(node, width, height),
      .x = screen_fraction(centre.x, width),
      .y = screen_fraction(centre.y, height),
      .clickable = attribute_flag(node, "clickable"),
      .scrollable = attribute_flag(node, "scrollable"),
      .enabled = attribute_flag(node, "enabled"),
      .checked = attribute_flag(node, "checked"),
      .focused = attribute_flag(node, "focused"),
  };
}

std::vector<UiNode> collect_ui_children(const pugi::xml_node& element, double width, double height) {
  std::vector<UiNode> nodes;
  for (const auto& child : element.children())
    if (auto node = parse_ui_node(child, width, height)) nodes.push_back(std::move(*node));
  return nodes;
}

std::string format_ui_tree(const std::vector<UiNode>& nodes, std::size_t depth) {
  std::string out;
  format_into(out, nodes, depth);
  return out;
}

std::vector<std::reference_wrapper<const UiNode>> flatten_ui_tree(const std::vector<UiNode>& nodes) {
  std::vector<std::reference_wrapper<const UiNode>> out;
  flatten_into(out, nodes);
  return out;
}

std::vector<UiElementMatch> find_ui_elements(const std::vector<UiNode>& nodes, const UiQuery& query) {
  const LoweredQuery lowered(query);
  std::vector<UiElementMatch> matches;
  for (const UiNode& node : flatten_ui_tree(nodes))
    if (lowered.matches(node)) matches.push_back(match_of(node));
  return matches;
}

// Lowers the query on every call, whereas find_ui_elements lowers it once for a whole tree.
bool ui_node_matches(const UiNode& node, const UiQuery& query) { return LoweredQuery(query).matches(node); }

}  // namespace ombrisk::core
