// What a page inside a web view cannot do by itself: write a file anywhere, name the Documents
// folder, open a web page in the system's browser.
#include "commands/command.hpp"
#include "commands/links.hpp"
#include "ombrisk/core/adb.hpp"
#include "ombrisk/core/file_io.hpp"
#include "ombrisk/core/utf8.hpp"
#include "platform/codec/base64.hpp"
#include "platform/rt/blocking.hpp"

namespace morvantel::commands {

namespace fs = std::filesystem;

// Example: the path " /docs/start " is trimmed to "/docs/start", its leading slashes are stripped,
// and the result is product_homepage + "/docs/start". An absent path, or one that is only
// whitespace, yields the bare homepage.
std::string homepage_address(std::optional<std::string_view> path) {
  std::string address(product_homepage);
  if (!path) return address;
  auto rest = ombrisk::core::trim_unicode_space(*path);
  if (rest.empty()) return address;
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return address + "/" + std::string(rest);
}

namespace {

using platform::shell::CommandTask;

// Creates the missing folders above `path`, then replaces the file whole; a failed write leaves
// the old content in place.
std::expected<void, std::string> write_file(const fs::path& path, std::string_view bytes) {
  // A path such as "folder/" has no filename and is refused before any folder is created.
  if (!path.has_filename()) return std::unexpected("Failed to write file: " + path.string() + " names no file");
  // A bare name such as "a.txt" has an empty parent, so creating folders is skipped.
  if (const auto folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder-creation failure returns the system message alone, without the "Failed to write
    // file" prefix.
    if (ec) return std::unexpected(ec.message());
  }
  if (auto written = ombrisk::core::atomic_write_file(path, bytes); !written)
    return std::unexpected("Failed to write file: " + written.error().message());
  return {};
}

// Checks run in this order: path, data, base64 decoding, NUL check, write. The first failure
// refuses, and no file is touched until all checks have passed.
CommandTask save_file(Call call) {
  const auto args = call.arguments();
  const auto path = args.required<std::string>("path");
  if (!path) co_return refuse(path.error());
  const auto data = args.required<std::string>("data");
  if (!data) co_return refuse(data.error());

  auto bytes = platform::codec::base64_decode(*data);
  if (!bytes) co_return refuse("Failed to decode base64: " + bytes.error().message());
  auto target = path_argument(*path);
  if (!target) co_return refuse("Failed to write file: " + target.error());

  // The lambda owns the target path and the decoded bytes, so the work handed to run_blocking
  // refers to nothing in this coroutine's locals.
  auto write = [target = std::move(*target), bytes = std::move(*bytes)] {
    return write_file(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  auto written = co_await platform::rt::run_blocking(std::move(write));
  if (!written) co_return refuse(std::move(written.error()));
  co_return answer_null();
}

CommandTask default_save_dir(Call call) {
  // The lookup captures the shared Services pointer, which keeps it alive while documents_dir
  // runs.
  auto find = [services = call.services] { return services->documents_dir(); };
  auto folder = co_await platform::rt::run_blocking(std::move(find));
  if (!folder) co_return refuse("no Documents directory: " + folder.error());
  // The folder is answered as a display string made by path_display, not as raw path bytes.
  co_return answer(platform::json::Value(ombrisk::core::path_display(*folder)));
}

// Shared by both link commands: the launcher runs through run_blocking, and its error string
// becomes the refusal text.
platform::rt::Task<platform::shell::CommandResult> open_link(platform::shell::plugins::Launcher launch,
                                                             std::string address) {
  auto open = [launch = std::move(launch), address = std::move(address)] { return launch(address); };
  auto opened = co_await platform::rt::run_blocking(std::move(open));
  if (!opened) co_return refuse(std::move(opened.error()));
  co_return answer_null();
}

CommandTask open_homepage(Call call) {
  // A wrongly typed "path" is refused. An absent one becomes nullopt and opens the bare homepage.
  const auto path = call.arguments().optional<std::string>("path");
  if (!path) co_return refuse(path.error());
  auto address = homepage_address(*path ? std::optional<std::string_view>(**path) : std::nullopt);
  auto launch = call.services->open_link;
  co_return co_await open_link(std::move(launch), std::move(address));
}

CommandTask open_platform_tools(Call call) {
  auto launch = call.services->open_link;
  std::string address(platform_tools_page);
  co_return co_await open_link(std::move(launch), std::move(address));
}

}  // namespace

void add_desktop_commands(Table& table) {
  table.emplace("save_file", save_file);
  table.emplace("default_save_dir", default_save_dir);
  table.emplace("open_homepage", open_homepage);
  table.emplace("open_platform_tools", open_platform_tools);
}

}  // namespace morvantel::commands
