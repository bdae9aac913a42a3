// Errors of the property-list readers and writers.
#pragma once

#include <string>
#include <string_view>

namespace platform::plist {

enum class PlistErrorKind {
  NotPlist,         // empty input, or neither a binary nor an XML property list
  Truncated,        // the input ends, or points, before the data it announces
  Malformed,        // a structure the format does not allow
  BadEncoding,      // text that is not valid UTF-8, UTF-16 or ASCII
  Cycle,            // an object that contains itself
  TooDeep,          // containers nested deeper than the limit
  TooLarge,         // decoding would exceed the size budget
  Unrepresentable,  // a value the target format cannot hold (null in XML, ...)
};

// Display text of a kind, e.g. "truncated property list".
std::string_view kind_text(PlistErrorKind kind);

struct PlistError {
  PlistErrorKind kind;
  std::string detail;

  // "<kind text>: <detail>"
  std::string message() const;
  friend bool operator==(const PlistError&, const PlistError&) = default;
};

}  // namespace platform::plist
