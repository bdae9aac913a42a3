/*
 * Maps each property-list error kind to a fixed phrase, and builds the user-facing message as that
 * phrase followed by ": detail" when a detail is present.
 */
#include "platform/plist/error.hpp"

namespace platform::plist {

std::string_view kind_text(PlistErrorKind kind) {
  switch (kind) {
    case PlistErrorKind::NotPlist:
      return "not a property list";
    case PlistErrorKind::Truncated:
      return "truncated property list";
    case PlistErrorKind::Malformed:
      return "malformed property list";
    case PlistErrorKind::BadEncoding:
      return "invalid text encoding in property list";
    case PlistErrorKind::Cycle:
      return "reference cycle in property list";
    case PlistErrorKind::TooDeep:
      return "property list nested too deeply";
    case PlistErrorKind::TooLarge:
      return "property list too large";
    case PlistErrorKind::Unrepresentable:
      return "value cannot be written in this property-list format";
  }
  // Reached only for a kind value outside the listed enumerators.
  return "property-list error";
}

std::string PlistError::message() const {
  std::string text(kind_text(kind));
  // An empty detail leaves just the phrase, e.g. "truncated property list".
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace platform::plist
