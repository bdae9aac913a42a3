// NSKeyedArchiver archives, as used by the developer-tools (DVT) messages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/plist/plist.hpp"

namespace platform::plist {

enum class ArchiveErrorKind {
  Plist,            // the bytes are no property list, or the archive cannot be written as one
  NotArchive,       // no "$objects" array or no "$top" dictionary with a "root" reference
  BadReference,     // a UID beyond "$objects", or where a UID is required something else
  BadObject,        // an object of a known class with missing or wrongly typed fields
  Cycle,            // an object that contains itself
  TooDeep,          // objects nested deeper than the limit
  TooLarge,         // the decoded tree would exceed the size budget
  Unrepresentable,  // a value that cannot be archived (a UID)
};

std::string_view kind_text(ArchiveErrorKind kind);

struct ArchiveError {
  ArchiveErrorKind kind;
  std::string detail;
  std::optional<PlistError> plist;  // the inner error of kind Plist

  std::string message() const;
};

// Decodes the root object into a plain tree: NSString, NSNumber, NSData, NSDate,
// NSNull, NSArray / NSSet / NSOrderedSet and NSDictionary (mutable forms included)
// become the matching values; nil becomes Null. An object of any other class becomes
// a dictionary of its fields, references resolved, with "$class" holding its class name.
std::expected<Value, ArchiveError> unarchive(std::span<const std::uint8_t> bytes, const ParseLimits& limits = {});
// The same for an archive already parsed.
std::expected<Value, ArchiveError> unarchive_value(const Value& archive, const ParseLimits& limits = {});

// A binary plist archive whose "$top" "root" is the value. Arrays become NSArray,
// dictionaries NSDictionary, dates NSDate, Null NSNull; the other scalars are stored
// as they are.
std::expected<Data, ArchiveError> archive(const Value& value);

}  // namespace platform::plist
