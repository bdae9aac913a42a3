// The macros folder that the page picked: list, load, save, delete, rename, the display order,
// and the default folder. Every call works on the folder directly, on the blocking pool.
#include "commands/command.hpp"
#include "ombrisk/core/adb.hpp"
#include "ombrisk/core/macro_files.hpp"
#include "platform/rt/blocking.hpp"
#include "platform/shell/paths.hpp"

namespace morvantel::commands {

namespace {

namespace core = ombrisk::core;
namespace fs = std::filesystem;
using platform::shell::CommandTask;

// Runs a file-system step on the blocking pool; a void result answers null.
template <class Step>
platform::rt::Task<platform::shell::CommandResult> on_folder(Step step) {
  // run_blocking hands back the step's own result; a failure becomes a refusal carrying only the
  // error's text, so the page never sees a partial value.
  auto done = co_await platform::rt::run_blocking(std::move(step));
  if (!done) co_return refuse(std::move(done.error().text));
  // Decided at compile time: a step whose success carries no value answers null, and one that
  // builds a JSON value (list, load) answers that value.
  if constexpr (std::is_void_v<typename decltype(done)::value_type>)
    co_return answer_null();
  else
    co_return answer(*done);
}

// The `dir` argument, first of every command here but the default folder.
std::expected<fs::path, std::string> folder_argument(const platform::json::CommandArgs& args) {
  // A missing or non-string "dir" refuses with the argument error's message before any folder work
  // starts.
  auto dir = args.required<std::string>("dir");
  if (!dir) return std::unexpected(dir.error().message());
  // The accepted string goes through path_argument, and its result, path or error text, is
  // returned unchanged.
  return path_argument(*dir);
}

// Each command here checks every argument before touching the pool, so a bad call never reaches
// the file system.
CommandTask list_macro_files(Call call) {
  auto dir = folder_argument(call.arguments());
  if (!dir) co_return refuse(std::move(dir.error()));
  // The lambda owns the moved folder path, so it stays valid on the pool thread after this
  // coroutine suspends.
  auto step = [dir = std::move(*dir)]() -> std::expected<platform::json::Value, core::MacroFileError> {
    auto macros = core::list_macro_files(dir);
    if (!macros) return std::unexpected(std::move(macros.error()));
    // Starts as an array, so an empty folder answers [] rather than null.
    platform::json::Value list = platform::json::Value::array();
    // Entries keep the order in which the core listing returned them.
    for (const auto& macro : *macros) list.push_back(core::to_json(macro));
    return list;
  };
  co_return co_await on_folder(std::move(step));
}

CommandTask load_macro_file(Call call) {
  const auto args = call.arguments();
  auto dir = folder_argument(args);
  if (!dir) co_return refuse(std::move(dir.error()));
  // The name is required even though the folder was valid; a missing name refuses without reading
  // anything.
  auto name = args.required<std::string>("name");
  if (!name) co_return refuse(name.error());
  auto step = [dir = std::move(*dir), name = std::move(*name)]() -> std::expected<platform::json::Value, core::MacroFileError> {
    auto macro = core::load_macro_file(dir, name);
    if (!macro) return std::unexpected(std::move(macro.error()));
    return core::to_json(*macro);
  };
  co_return co_await on_folder(std::move(step));
}

CommandTask save_macro_file(Call call) {
  const auto args = call.arguments();
  auto dir = folder_argument(args);
  if (!dir) co_return refuse(std::move(dir.error()));
  // The whole macro is decoded from "macroData" here, so a malformed macro is refused before the
  // folder is written.
  auto macro = args.required<core::Macro>("macroData");
  if (!macro) co_return refuse(macro.error());
  auto step = [dir = std::move(*dir), macro = std::move(*macro)] { return core::save_macro_file(dir, macro); };
  co_return co_await on_folder(std::move(step));
}

CommandTask delete_macro_file(Call call) {
  const auto args = call.arguments();
  auto dir = folder_argument(args);
  if (!dir) co_return refuse(std::move(dir.error()));
  auto name = args.required<std::string>("name");
  if (!name) co_return refuse(name.error());
  // Deletion happens only inside the step, after both arguments have been accepted.
  auto step = [dir = std::move(*dir), name = std::move(*name)] { return core::delete_macro_file(dir, name); };
  co_return co_await on_folder(std::move(step));
}

CommandTask rename_macro_file(Call call) {
  const auto args = call.arguments();
  auto dir = folder_argument(args);
  if (!dir) co_return refuse(std::move(dir.error()));
  // "oldName" is checked before "newName", so when both are missing the refusal names "oldName".
  auto old_name = args.required<std::string>("oldName");
  if (!old_name) co_return refuse(old_name.error());
  auto new_name = args.required<std::string>("newName");
  if (!new_name) co_return refuse(new_name.error());
  // Both names are moved into the step so that the rename runs on the pool with its own copies.
  auto step = [dir = std::move(*dir), old_name = std::move(*old_name),
                                new_name = std::move(*new_name)] {
    return core::rename_macro_file(dir, old_name, new_name);
  };
  co_return co_await on_folder(std::move(step));
}

CommandTask save_macros_order(Call call) {
  const auto args = call.arguments();
  auto dir = folder_argument(args);
  if (!dir) co_return refuse(std::move(dir.error()));
  // The order arrives as a list of strings and is passed to the core writer exactly as received.
  auto order = args.required<std::vector<std::string>>("order");
  if (!order) co_return refuse(order.error());
  auto step = [dir = std::move(*dir), order = std::move(*order)] { return core::save_macros_order(dir, order); };
  co_return co_await on_folder(std::move(step));
}

// The folder is not created here; the first save does that.
CommandTask get_default_macros_dir(Call call) {
  // The data folder comes from the application's identifier; a failure to find it refuses without
  // a default.
  const auto data_dir = platform::shell::app_data_dir(call.context.app.context().identifier);
  if (!data_dir) co_return refuse(data_dir.error());
  // Answers the display form of the path as a JSON string, not a path object.
  co_return answer(platform::json::Value(core::path_display(core::default_macros_dir(*data_dir))));
}

}  // namespace

// These keys are the command names the page invokes; each maps to one handler above.
void add_macro_file_commands(Table& table) {
  table.emplace("list_macro_files", list_macro_files);
  table.emplace("load_macro_file", load_macro_file);
  table.emplace("save_macro_file", save_macro_file);
  table.emplace("delete_macro_file", delete_macro_file);
  table.emplace("rename_macro_file", rename_macro_file);
  table.emplace("save_macros_order", save_macros_order);
  table.emplace("get_default_macros_dir", get_default_macros_dir);
}

}  // namespace morvantel::commands
