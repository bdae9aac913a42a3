#include "platform/json/parse.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace platform::json {
namespace {

// Walks the text for nlohmann's lexer and remembers how far it has read, so that faults found in the
// SAX callbacks (which get no position) can still say where they are.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    if (p_ > *furthest_) *furthest_ = p_;
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_;
  const char** furthest_;
};

// Line and column (1-based) of the byte at index; index == text.size() is the end of the text.
Position position_of(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  Position pos;
  pos.offset = index;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  }
  pos.column = index - line_start + 1;
  return pos;
}

// nlohmann's texts read "[json.exception.parse_error.101] parse error at line 1, column 2: <what>";
// we keep <what> and give the position ourselves. Bytes outside ASCII (echoed input) are masked so
// that the message is always valid text.
std::string lexer_detail(std::string_view what) {
  if (what.starts_with('[')) {
    auto close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (what.starts_with("parse error")) {
    auto colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  std::string out;
  out.reserve(what.size());
  for (unsigned char c : what) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class Builder {
 public:
  using string_t = Value::string_t;
  using number_integer_t = Value::number_integer_t;
  using number_unsigned_t = Value::number_unsigned_t;
  using number_float_t = Value::number_float_t;
  using binary_t = Value::binary_t;

  Builder(std::string_view text, const char** read_to, ParseOptions options)
      : text_(text), read_to_(read_to), options_(options) {}

  bool null() { return place(nullptr); }
  bool boolean(bool v) { return place(v); }
  bool number_integer(number_integer_t v) { return place(v); }
  bool number_unsigned(number_unsigned_t v) { return place(v); }
  bool number_float(number_float_t v, const string_t&) { return place(v); }  // overflow: the lexer's fault
  bool string(string_t& v) { return place(std::move(v)); }
  bool binary(binary_t&) { return fail(ErrorKind::syntax, "binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Value::object()); }
  bool start_array(std::size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    Frame& top = stack_.back();
    auto& members = top.container->get_ref<Value::object_t&>();
    auto [it, fresh] = top.keys.try_emplace(k, members.size());
    if (fresh) {
      members.emplace_back(std::move(k), nullptr);
      pending_ = &members.back().second;
      return true;
    }
    if (options_.duplicates == DuplicateKeys::refuse) {
      Error e;
      e.kind = ErrorKind::duplicate_field;
      e.subject = k;
      return fail(std::move(e));
    }
    pending_ = &(members.begin() + static_cast<std::ptrdiff_t>(it->second))->second;
    *pending_ = nullptr;
    return true;
  }

  // position counts the characters read, the offending one (or the end of input) included.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error_) {
      Error e;
      e.kind = ErrorKind::syntax;
      e.detail = lexer_detail(ex.what());
      e.position = position_of(text_, position == 0 ? 0 : position - 1);
      error_ = std::move(e);
    }
    return false;
  }

  Result<Value> finish(bool ok) {
    if (error_) return std::unexpected(std::move(*error_));
    if (!ok) return std::unexpected(Error::custom("malformed JSON"));
    return std::move(root_);
  }

 private:
  struct Frame {
    Value* container;
    std::unordered_map<std::string, std::size_t> keys;  // object member -> index, for duplicates
  };

  // The last character the lexer has taken (callbacks come right after their token's last character).
  std::size_t last_read() const {
    auto n = static_cast<std::size_t>(*read_to_ - text_.data());
    return n == 0 ? 0 : n - 1;
  }

  // Where the next value goes: the root, the end of the open array, or the member just keyed.
  Value* slot() {
    if (stack_.empty()) return &root_;
    Value& top = *stack_.back().container;
    if (top.is_array()) {
      auto& items = top.get_ref<Value::array_t&>();
      items.emplace_back();
      return &items.back();
    }
    return pending_;
  }

  template <class T>
  bool place(T&& v) {
    *slot() = std::forward<T>(v);
    return true;
  }

  bool open(Value empty) {
    if (stack_.size() >= options_.max_depth) return fail(ErrorKind::too_deep, {});
    Value* s = slot();
    *s = std::move(empty);
    stack_.push_back(Frame{s, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  bool fail(ErrorKind kind, std::string detail) {
    Error e;
    e.kind = kind;
    e.detail = std::move(detail);
    return fail(std::move(e));
  }

  bool fail(Error e) {
    e.position = position_of(text_, last_read());
    error_ = std::move(e);
    return false;
  }

  std::string_view text_;
  const char** read_to_;
  ParseOptions options_;
  Value root_;
  std::vector<Frame> stack_;
  Value* pending_ = nullptr;
  std::optional<Error> error_;
};

}  // namespace

Result<Value> parse(std::string_view text, ParseOptions options) {
  const char* read_to = text.data();
  Builder builder(text, &read_to, options);
  CountingIterator first(text.data(), &read_to);
  CountingIterator last(text.data() + text.size(), &read_to);
  bool ok = false;
  try {
    ok = Value::sax_parse(first, last, &builder, Value::input_format_t::json, true, false);
  } catch (const std::exception& ex) {
    // The SAX path reports through parse_error; anything else (allocation) is still a value here.
    return std::unexpected(Error::custom(std::string("JSON reader failed: ") + ex.what()));
  }
  return builder.finish(ok);
}

}  // namespace platform::json
