// The phone's on-screen elements as a tree: read from a uiautomator dump, rendered as indented
// text for a language model, and searched by text, description, resource id and class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/json/value.hpp"

namespace ombrisk::core {

struct UiNode {
  std::string class_name;  // "class", e.g. android.widget.Button
  std::string text;
  std::string content_desc;
  std::string resource_id;  // the full id, package part included
  std::string package;
  std::vector<UiNode> children;
  double x = 0;  // centre of the bounds as a fraction of the screen, 3 decimals
  double y = 0;
  bool clickable = false;
  bool scrollable = false;
  bool enabled = false;
  bool checked = false;
  bool focused = false;
  bool operator==(const UiNode&) const = default;
};

// An absent criterion is not tested; an empty one matches every node. Matching ignores letter
// case in every script.
struct UiQuery {
  bool clickable_only = false;
  std::optional<std::string> text = std::nullopt;
  std::optional<std::string> content_desc = std::nullopt;
  std::optional<std::string> resource_id = std::nullopt;
  std::optional<std::string> class_name = std::nullopt;  // against the full class
};

struct UiElementMatch {
  std::string text;
  std::string content_desc;
  std::string resource_id;
  std::string class_name;  // the short class
  bool clickable = false;
  double center_x = 0;
  double center_y = 0;
  bool operator==(const UiElementMatch&) const = default;
};

// {"text", "content_desc", "resource_id", "class", "clickable", "center_x", "center_y"}
platform::json::Value to_json(const UiElementMatch& match);

struct UiTreeError {
  std::string reader_text;  // the XML reader's own words
  std::string message() const { return "XML parse error: " + reader_text; }
};

// The "node" children of the document's root element; the root itself is never a node.
std::expected<std::vector<UiNode>, UiTreeError> parse_ui_tree(std::string_view xml, std::uint32_t width,
                                                              std::uint32_t height);
// Nothing for a non-element or an element not named "node" (its subtree is skipped).
std::optional<UiNode> parse_ui_node(const pugi::xml_node& node, double width, double height);
std::vector<UiNode> collect_ui_children(const pugi::xml_node& element, double width, double height);

// One line per node, two blanks of indentation per level; callers start at depth 0.
std::string format_ui_tree(const std::vector<UiNode>& nodes, std::size_t depth = 0);

// Every node, pre-order; the references live as long as the tree.
std::vector<std::reference_wrapper<const UiNode>> flatten_ui_tree(const std::vector<UiNode>& nodes);

std::vector<UiElementMatch> find_ui_elements(const std::vector<UiNode>& nodes, const UiQuery& query);
bool ui_node_matches(const UiNode& node, const UiQuery& query);

// The part after the last "." (the whole class when there is none).
std::string_view short_class(std::string_view class_name);

}  // namespace ombrisk::core
