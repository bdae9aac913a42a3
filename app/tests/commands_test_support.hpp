// The command dispatcher behind a real shell App: calls go in as a page's would and come back as
// the page's reply items.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../platform/shell/tests/shell_test_support.hpp"
#include "commands/dispatcher.hpp"
#include "state.hpp"

namespace morvantel::testing {

inline constexpr const char* test_identifier = "com.tevra.morvantel.command-tests";

// What the page gets back for one call.
struct Reply {
  bool ok = false;
  nlohmann::ordered_json value;  // when ok
  std::string error;     // when not
};

inline std::ostream& operator<<(std::ostream& out, const Reply& reply) {
  return out << (reply.ok ? "ok " + reply.value.dump() : "error \"" + reply.error + "\"");
}

// The page's reply item for one call, as a Reply.
inline Reply reply_of(const nlohmann::ordered_json& item) {
  if (item.contains("timeout")) return {false, nullptr, "no reply within 10 s"};
  if (item.at("ok").get<bool>()) return {true, item.at("value"), {}};
  return {false, nullptr, item.at("error").get<std::string>()};
}

// A shell App as the program builds it for commands: the app's state and the dispatcher.
inline std::unique_ptr<platform::shell::App> command_test_app(commands::Services services = {}) {
  platform::shell::Builder builder;
  builder.manage(new_app_state());
  builder.invoke_handler(invoke_handler(std::move(services)));
  platform::shell::Context context;
  context.identifier = test_identifier;
  context.access = platform::shell::testing::test_access();
  auto app = builder.build(std::move(context));
  if (!app) throw std::runtime_error(app.error());
  return std::make_unique<platform::shell::App>(std::move(*app));
}

class CommandHarness {
 public:
  explicit CommandHarness(commands::Services services = {})
      : app_(command_test_app(std::move(services))),
        page_(std::make_unique<platform::shell::testing::TestPage>(*app_)) {}

  Reply call(const std::string& name, nlohmann::ordered_json args = nlohmann::ordered_json::object()) {
    return reply_of(page_->call(*app_, name, std::move(args)));
  }

  // The value of a call that must succeed.
  nlohmann::ordered_json value(const std::string& name, nlohmann::ordered_json args = nlohmann::ordered_json::object()) {
    const auto reply = call(name, std::move(args));
    EXPECT_TRUE(reply.ok) << name << ": " << reply;
    return reply.value;
  }

  // The error of a call that must fail.
  std::string error(const std::string& name, nlohmann::ordered_json args = nlohmann::ordered_json::object()) {
    const auto reply = call(name, std::move(args));
    EXPECT_FALSE(reply.ok) << name << ": " << reply;
    return reply.error;
  }

 private:
  std::unique_ptr<platform::shell::App> app_;
  std::unique_ptr<platform::shell::testing::TestPage> page_;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morvantel-cmd-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(std::string_view rest) const { return (path_ / rest).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace morvantel::testing
