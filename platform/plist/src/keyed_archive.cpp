/*
 * Converts between keyed archives and plain Value trees; an archive is a property list holding an
 * $objects table and a $top.root reference. Unarchiver follows UID references from $top.root
 * through $objects. It turns known collection, string, data, date and null classes into plain
 * values, and any other object into a dictionary whose $class is the class name. on_stack_ and a
 * depth limit stop cycles and deep nesting, and a DecodeBudget sized from the archive's weight
 * limits the output. Archiver does the reverse, filling a fresh $objects table and encoding it
 * with to_binary.
 */
#include "platform/plist/keyed_archive.hpp"

#include <array>
#include <map>
#include <string>

#include "budget.hpp"

namespace platform::plist {
namespace {

// Errors raised by the archive layer itself carry no underlying PlistError.
std::unexpected<ArchiveError> fail(ArchiveErrorKind kind, std::string detail) {
  return std::unexpected(ArchiveError{kind, std::move(detail), std::nullopt});
}

// Keeps the parser's error both as text in detail and as the attached PlistError, so callers can
// still inspect its kind.
std::unexpected<ArchiveError> plist_failure(PlistError e) {
  std::string detail = e.message();
  return std::unexpected(ArchiveError{ArchiveErrorKind::Plist, std::move(detail), std::move(e)});
}

enum class Kind { Dictionary, Array, String, Data, Date, Null, Other };

// Mutable and immutable variants map to the same kind. Sets and ordered sets decode as arrays, in
// the order their NS.objects lists them. Any other name yields Other.
Kind kind_of_class(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Kind>, 13> kClasses{{
      {"NSDictionary", Kind::Dictionary},
      {"NSMutableDictionary", Kind::Dictionary},
      {"NSArray", Kind::Array},
      {"NSMutableArray", Kind::Array},
      {"NSSet", Kind::Array},
      {"NSMutableSet", Kind::Array},
      {"NSOrderedSet", Kind::Array},
      {"NSMutableOrderedSet", Kind::Array},
      {"NSString", Kind::String},
      {"NSMutableString", Kind::String},
      {"NSData", Kind::Data},
      {"NSMutableData", Kind::Data},
      {"NSDate", Kind::Date},
  }};
  if (name == "NSNull") return Kind::Null;
  for (auto [n, k] : kClasses)
    if (n == name) return k;
  return Kind::Other;
}

// Rough size of the archive's tree, the base of the budget for decoding it.
std::size_t weight(const Value& v) {
  // Each node counts 16, plus its string or data bytes and its dictionary key lengths. For
  // example, a dictionary with key "a" mapping to string "xy" weighs 16 + 1 + (16 + 2) = 35.
  std::size_t w = 16;
  if (auto s = v.as_string()) w += s->size();
  if (auto d = v.as_data()) w += d->size();
  if (const Array* a = v.as_array())
    for (const Value& item : *a) w += weight(item);
  if (const Dictionary* d = v.as_dict())
    for (const Entry& e : *d) w += e.key.size() + weight(e.value);
  return w;
}

// Decodes one archive. It holds references to the caller's $objects array and limits, so it must
// not outlive them. Its budget accumulates across every resolve call.
class Unarchiver {
 public:
  // on_stack_ gets one flag per $objects entry, indexed by UID.
  Unarchiver(const Array& objects, const ParseLimits& limits, std::size_t size)
      : objects_(objects), limits_(limits), budget_(limits, size), on_stack_(objects.size(), false) {}

  // Turns a reference into its decoded object. The bounds check runs before on_stack_ is indexed.
  // UID 0 is the nil slot and decodes as Null without any budget charge.
  std::expected<Value, ArchiveError> resolve(const Value& ref, std::size_t depth) {
    auto uid = ref.as_uid();
    if (!uid) return fail(ArchiveErrorKind::BadReference, "expected a UID, got " + std::string(type_name(ref.type())));
    if (uid->value >= objects_.size())
      return fail(ArchiveErrorKind::BadReference, "UID " + std::to_string(uid->value) + " beyond $objects");
    if (uid->value == 0) return Value(Null{});  // nil
    auto index = static_cast<std::size_t>(uid->value);
    // A UID that is already being decoded further up the current path contains itself. The cycle
    // check runs before the depth check, so such an archive reports Cycle rather than TooDeep.
    if (on_stack_[index]) return fail(ArchiveErrorKind::Cycle, "object " + std::to_string(index) + " contains itself");
    if (depth >= limits_.max_depth)
      return fail(ArchiveErrorKind::TooDeep, "more than " + std::to_string(limits_.max_depth) + " nested objects");
    on_stack_[index] = true;
    auto value = object(objects_[index], depth);
    // The flag is cleared on return, so an object shared by two parents is not treated as a cycle.
    // Instead it is decoded again at each use, and every copy is charged to the budget.
    on_stack_[index] = false;
    return value;
  }

 private:
  // Decodes one $objects entry. Non-dictionary entries are scalars and are copied as they stand,
  // but a UID or array placed directly in $objects is rejected. A dictionary without $class is
  // walked as plain fields. Otherwise its class name picks a decoder, and unmatched names fall
  // through to generic.
  std::expected<Value, ArchiveError> object(const Value& obj, std::size_t depth) {
    const Dictionary* fields = obj.as_dict();
    if (!fields) {
      if (obj.type() == Type::Uid || obj.type() == Type::Array)
        return fail(ArchiveErrorKind::BadObject, std::string(type_name(obj.type())) + " directly in $objects");
      return copy(obj);
    }
    const Value* class_ref = fields->find("$class");
    if (!class_ref) return generic(*fields, "", depth);
    auto name = class_name(*class_ref);
    if (!name) return std::unexpected(name.error());
    switch (kind_of_class(*name)) {
      case Kind::Dictionary:
        return dictionary(*fields, depth);
      case Kind::Array: {
        const Array* items = fields->get_array("NS.objects");
        if (!items) return fail(ArchiveErrorKind::BadObject, *name + " without NS.objects");
        return array(*items, depth);
      }
      case Kind::String: {
        const Value* s = fields->find("NS.string");
        if (!s || !s->as_string()) return fail(ArchiveErrorKind::BadObject, *name + " without NS.string");
        return copy(*s);
      }
      case Kind::Data: {
        const Value* d = fields->find("NS.data");
        if (!d || !d->as_data()) return fail(ArchiveErrorKind::BadObject, *name + " without NS.data");
        return copy(*d);
      }
      case Kind::Date: {
        const Value* t = fields->find("NS.time");
        // NS.time may be stored as a real or an integer. The real is tried first, and an integer
        // is converted to double.
        if (auto seconds = t ? t->as_real() : std::nullopt) return Value(Date{*seconds});
        if (auto seconds = t ? t->as_i64() : std::nullopt) return Value(Date{static_cast<double>(*seconds)});
        return fail(ArchiveErrorKind::BadObject, "NSDate without NS.time");
      }
      case Kind::Null:
        return Value(Null{});
      case Kind::Other:
        break;
    }
    return generic(*fields, *name, depth);
  }

  // Its "$classname", checked to be a class description.
  std::expected<std::string, ArchiveError> class_name(const Value& ref) {
    // The reference must point inside $objects but not at slot 0. The target must be a dictionary
    // with a string $classname, which is returned as is.
    auto uid = ref.as_uid();
    if (!uid || uid->value == 0 || uid->value >= objects_.size())
      return fail(ArchiveErrorKind::BadReference, "bad $class reference");
    const Dictionary* cls = objects_[static_cast<std::size_t>(uid->value)].as_dict();
    auto name = cls ? cls->get_string("$classname") : std::nullopt;
    if (!name) return fail(ArchiveErrorKind::BadObject, "class description without $classname");
    return std::string(*name);
  }

  // Charges one node plus the string or data length, then returns v unchanged. Other scalars add
  // no payload.
  std::expected<Value, ArchiveError> copy(const Value& v) {
    std::size_t payload = 0;
    if (auto s = v.as_string()) payload = s->size();
    if (auto d = v.as_data()) payload = d->size();
    if (!budget_.charge_nodes(1, payload)) return fail(ArchiveErrorKind::TooLarge, "decode budget exhausted");
    return v;
  }

  std::expected<Value, ArchiveError> array(const Array& refs, std::size_t depth) {
    // The whole list is charged before any item is decoded, so an oversized array fails before
    // work is spent on its items.
    if (!budget_.charge_nodes(1 + refs.size())) return fail(ArchiveErrorKind::TooLarge, "decode budget exhausted");
    Array items;
    items.reserve(refs.size());
    for (const Value& ref : refs) {
      auto item = resolve(ref, depth + 1);
      if (!item) return item;
      items.push_back(std::move(*item));
    }
    return Value(std::move(items));
  }

  std::expected<Value, ArchiveError> dictionary(const Dictionary& fields, std::size_t depth) {
    // NS.keys and NS.objects are parallel reference lists of equal length, and each key must
    // decode to a string. append keeps every pair, so duplicate keys survive in archive order.
    const Array* keys = fields.get_array("NS.keys");
    const Array* values = fields.get_array("NS.objects");
    if (!keys || !values || keys->size() != values->size())
      return fail(ArchiveErrorKind::BadObject, "NSDictionary without matching NS.keys and NS.objects");
    if (!budget_.charge_nodes(1 + keys->size())) return fail(ArchiveErrorKind::TooLarge, "decode budget exhausted");
    Dictionary dict;
    for (std::size_t i = 0; i < keys->size(); ++i) {
      auto key = resolve((*keys)[i], depth + 1);
      if (!key) return key;
      std::string* text = key->get_if<std::string>();
      if (!text)
        return fail(ArchiveErrorKind::BadObject, "NSDictionary key of type " + std::string(type_name(key->type())));
      auto value = resolve((*values)[i], depth + 1);
      if (!value) return value;
      dict.append(std::move(*text), std::move(*value));
    }
    return Value(std::move(dict));
  }

  // Any field value: UIDs resolved, containers walked, scalars copied.
  std::expected<Value, ArchiveError> field(const Value& v, std::size_t depth) {
    // A UID goes through resolve with its cycle and depth checks. Literal arrays and dictionaries
    // inside a field also count a level, via the check below.
    if (v.as_uid()) return resolve(v, depth + 1);
    if (depth >= limits_.max_depth)
      return fail(ArchiveErrorKind::TooDeep, "more than " + std::to_string(limits_.max_depth) + " nested objects");
    if (const Array* a = v.as_array()) {
      if (!budget_.charge_nodes(1 + a->size())) return fail(ArchiveErrorKind::TooLarge, "decode budget exhausted");
      Array items;
      items.reserve(a->size());
      for (const Value& item : *a) {
        auto decoded = field(item, depth + 1);
        if (!decoded) return decoded;
        items.push_back(std::move(*decoded));
      }
      return Value(std::move(items));
    }
    // A dictionary written inline in a field has no class of its own, so generic gets an empty
    // class name.
    if (const Dictionary* d = v.as_dict()) return generic(*d, "", depth + 1);
    return copy(v);
  }

  // Copies an object's fields in order at the object's own depth, replacing the $class reference
  // with the class name as a string. For example, {"$class": UID 5, "x": UID 7} becomes {"$class":
  // "Point", "x": <decoded object 7>} when object 5 names Point.
  std::expected<Value, ArchiveError> generic(const Dictionary& fields, const std::string& class_name,
                                             std::size_t depth) {
    if (!budget_.charge_nodes(1 + fields.size())) return fail(ArchiveErrorKind::TooLarge, "decode budget exhausted");
    Dictionary dict;
    for (const Entry& e : fields) {
      if (e.key == "$class") {
        dict.append("$class", Value(class_name));
        continue;
      }
      auto value = field(e.value, depth);
      if (!value) return value;
      dict.append(e.key, std::move(*value));
    }
    return Value(std::move(dict));
  }

  const Array& objects_;
  const ParseLimits& limits_;
  detail::DecodeBudget budget_;
  // Marks the $objects entries on the current resolve path. It is set before decoding an object
  // and cleared after.
  std::vector<bool> on_stack_;
};

// Builds one archive. write moves objects_ out, so each instance serves a single write call.
class Archiver {
 public:
  // Example: archiving ["a"] fills $objects with "$null", the array's slot 1, the string "a" at 2,
  // and the NSArray class description at 3. Slot 1 becomes {NS.objects: [UID 2], $class: UID 3},
  // and $top.root is UID 1.
  std::expected<Data, ArchiveError> write(const Value& root) {
    // Slot 0 holds the "$null" marker, so UID 0 never names a real object and the unarchiver reads
    // it as nil.
    objects_.push_back(Value("$null"));
    auto top = add(root, 0);
    if (!top) return std::unexpected(top.error());
    // The header carries $objects and $top.root, the two entries unarchive_value requires.
    Dictionary archive{
        {"$version", Value(100000)},
        {"$archiver", Value("NSKeyedArchiver")},
        {"$top", Value(Dictionary{{"root", Value(*top)}})},
        {"$objects", Value(std::move(objects_))},
    };
    auto bytes = to_binary(Value(std::move(archive)));
    if (!bytes) return plist_failure(std::move(bytes.error()));
    return std::move(*bytes);
  }

 private:
  std::expected<Uid, ArchiveError> add(const Value& v, std::size_t depth) {
    // The nesting cap is taken from a default ParseLimits.
    if (depth >= ParseLimits{}.max_depth)
      return fail(ArchiveErrorKind::TooDeep,
                  "more than " + std::to_string(ParseLimits{}.max_depth) + " nested objects");
    switch (v.type()) {
      case Type::Uid:
        // A stored UID would be read back as a reference into $objects, so a UID in the input is
        // refused.
        return fail(ArchiveErrorKind::Unrepresentable, "a UID cannot be archived");
      case Type::Null:
        return object(Dictionary{{"$class", Value(class_uid("NSNull"))}});
      case Type::Date:
        return object(Dictionary{{"NS.time", Value(v.as_date()->seconds)}, {"$class", Value(class_uid("NSDate"))}});
      case Type::Array: {
        // The container's slot is reserved before its children are added, so its UID is lower than
        // theirs. The placeholder is overwritten once all child references are known.
        Uid self = reserve();
        Array refs;
        for (const Value& item : *v.as_array()) {
          auto ref = add(item, depth + 1);
          if (!ref) return ref;
          refs.push_back(Value(*ref));
        }
        objects_[self.value] =
            Value(Dictionary{{"NS.objects", Value(std::move(refs))}, {"$class", Value(class_uid("NSArray"))}});
        return self;
      }
      case Type::Dictionary: {
        Uid self = reserve();
        Array keys, values;
        for (const Entry& e : *v.as_dict()) {
          // Each key becomes its own string object. object always returns a UID, so its result is
          // dereferenced directly.
          keys.push_back(Value(*object(Value(e.key))));
          auto ref = add(e.value, depth + 1);
          if (!ref) return ref;
          values.push_back(Value(*ref));
        }
        objects_[self.value] = Value(Dictionary{{"NS.keys", Value(std::move(keys))},
                                                {"NS.objects", Value(std::move(values))},
                                                {"$class", Value(class_uid("NSDictionary"))}});
        return self;
      }
      default:
        return object(v);  // strings, numbers, booleans and data are stored as they are
    }
  }

  Uid reserve() {
    objects_.emplace_back();
    return Uid{objects_.size() - 1};
  }

  std::expected<Uid, ArchiveError> object(Value v) {
    objects_.push_back(std::move(v));
    return Uid{objects_.size() - 1};
  }

  // Each class description is written once per archive and then reused through classes_. Its
  // $classes lists the name followed by NSObject.
  Uid class_uid(const std::string& name) {
    if (auto it = classes_.find(name); it != classes_.end()) return it->second;
    Uid uid = *object(
        Value(Dictionary{{"$classname", Value(name)}, {"$classes", Value(Array{Value(name), Value("NSObject")})}}));
    classes_.emplace(name, uid);
    return uid;
  }

  Array objects_;
  std::map<std::string, Uid> classes_;
};

}  // namespace

std::string_view kind_text(ArchiveErrorKind kind) {
  switch (kind) {
    case ArchiveErrorKind::Plist:
      return "keyed archive is not a valid property list";
    case ArchiveErrorKind::NotArchive:
      return "not a keyed archive";
    case ArchiveErrorKind::BadReference:
      return "bad object reference in keyed archive";
    case ArchiveErrorKind::BadObject:
      return "malformed object in keyed archive";
    case ArchiveErrorKind::Cycle:
      return "reference cycle in keyed archive";
    case ArchiveErrorKind::TooDeep:
      return "keyed archive nested too deeply";
    case ArchiveErrorKind::TooLarge:
      return "keyed archive too large";
    case ArchiveErrorKind::Unrepresentable:
      return "value cannot be archived";
  }
  // Reached only for a kind value outside the listed enumerators.
  return "keyed-archive error";
}

std::string ArchiveError::message() const {
  std::string text(kind_text(kind));
  if (!detail.empty()) text += ": " + detail;
  return text;
}

// Requires a root dictionary with an $objects array and a $top dictionary holding root; anything
// else is NotArchive. The decode budget is sized from the weight of the whole archive.
std::expected<Value, ArchiveError> unarchive_value(const Value& archive, const ParseLimits& limits) {
  const Dictionary* root = archive.as_dict();
  const Array* objects = root ? root->get_array("$objects") : nullptr;
  const Dictionary* top = root ? root->get_dict("$top") : nullptr;
  const Value* top_ref = top ? top->find("root") : nullptr;
  if (!objects || !top_ref) return fail(ArchiveErrorKind::NotArchive, "no $objects and $top.root");
  return Unarchiver(*objects, limits, weight(archive)).resolve(*top_ref, 0);
}

std::expected<Value, ArchiveError> unarchive(std::span<const std::uint8_t> bytes, const ParseLimits& limits) {
  auto value = parse(bytes, limits);
  // A parse failure becomes a Plist archive error that still carries the original PlistError.
  if (!value) return plist_failure(std::move(value.error()));
  return unarchive_value(*value, limits);
}

// Uses a fresh Archiver per call, since write consumes its object table.
std::expected<Data, ArchiveError> archive(const Value& value) { return Archiver().write(value); }

}  // namespace platform::plist
