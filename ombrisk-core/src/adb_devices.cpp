/*
 * Runs adb commands as coroutines and turns their text output into device lists, Wi-Fi addresses
 * and UI hierarchy XML. Commands aimed at one device are built by on_device, which puts "-s
 * serial" before the subcommand. They then go through run_adb or run_adb_text, and any failure is
 * passed on as the unexpected side of an AdbResult. The parsers are plain functions over a
 * string_view. The coroutines only assemble arguments, await the process and hand the text to the
 * matching parser.
 */
#include "ombrisk/core/adb_devices.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "ombrisk/core/utf8.hpp"

namespace ombrisk::core {

namespace {

// Lines split at line feeds, each without a carriage return before its line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
  // Worked example: "a\r\nb\n" gives "a" and "b", with no empty last line because the loop stops
  // once the text is used up. "a\n\nb" gives "a", "" and "b", and empty input gives no lines at
  // all.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    // A carriage return is stripped only when a line feed follows it, so a final line with no '\n'
    // keeps any trailing '\r'.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view without_model_prefixes(std::string_view word) {
  constexpr std::string_view prefix = "model:";
  while (word.starts_with(prefix)) word.remove_prefix(prefix.size());
  return word;
}

// Worked example: on_device("abc", {"shell", "ip"}) gives the arguments -s abc shell ip.
AdbArgs on_device(const std::string& serial, std::initializer_list<std::string> rest) {
  AdbArgs args{"-s", serial};
  args.insert(args.end(), rest);
  return args;
}

// Keeps only whether run_adb succeeded; the command's output is discarded.
asio::awaitable<AdbResult<void>> run_dropping_output(AdbArgs args) {
  auto out = co_await run_adb(std::move(args));
  if (!out) co_return std::unexpected(std::move(out.error()));
  co_return AdbResult<void>{};
}

}  // namespace

platform::json::Value to_json(const AndroidDevice& device) {
  platform::json::Value out = platform::json::Value::object();
  out["serial"] = device.serial;
  out["model"] = device.model;
  out["state"] = device.state;
  return out;
}

std::vector<AndroidDevice> parse_adb_devices(std::string_view output) {
  std::vector<AndroidDevice> devices;
  const auto lines = lines_of(output);
  // Starts at index 1, so the first line is always skipped as a header, even if it happens to
  // describe a device.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto words = split_unicode_space(lines[i]);
    // Blank or one-word lines cannot carry a serial and a state, so they are skipped.
    if (words.size() < 2) continue;
    // The model starts out as the serial, so a device with no "model:" word still gets a non-empty
    // model. For "abc device product:p model:M" the result is serial "abc", state "device" and
    // model "M".
    AndroidDevice device{std::string(words[0]), std::string(words[0]), std::string(words[1])};
    for (auto word : words)
      if (word.starts_with("model:")) {
        device.model = without_model_prefixes(word);
        break;
      }
    devices.push_back(std::move(device));
  }
  return devices;
}

std::optional<std::string> wifi_ip_from_routes(std::string_view output) {
  for (auto line : lines_of(output)) {
    if (line.find("wlan") == std::string_view::npos) continue;
    const auto src = line.find("src ");
    if (src == std::string_view::npos) continue;
    const auto words = split_unicode_space(line.substr(src + 4));
    if (!words.empty()) return std::string(words.front());
  }
  return std::nullopt;
}

std::optional<std::string> wifi_ip_from_addresses(std::string_view output) {
  for (auto line : lines_of(output)) {
    const auto trimmed = trim_unicode_space(line);
    if (!trimmed.starts_with("inet ")) continue;
    const auto rest = trimmed.substr(5);
    return std::string(rest.substr(0, rest.find('/')));
  }
  return std::nullopt;
}

std::optional<std::string> ui_xml_from_dump(std::string_view output) {
  constexpr std::string_view closing = "</hierarchy>";
  const auto end = output.rfind(closing);
  if (end == std::string_view::npos) return std::nullopt;
  // A '<' always exists here because the closing tag itself contains one, so start is valid and no
  // later than end. Text before the first tag and after the last closing tag is dropped.
  const auto start = output.find('<');
  return std::string(output.substr(start, end + closing.size() - start));
}

asio::awaitable<AdbResult<std::vector<AndroidDevice>>> list_adb_devices() {
  // The -l listing is what adds the "model:" words that parse_adb_devices looks for.
  AdbArgs args{"devices", "-l"};
  auto out = co_await run_adb_text(std::move(args));
  if (!out) co_return std::unexpected(std::move(out.error()));
  co_return parse_adb_devices(*out);
}

asio::awaitable<AdbResult<void>> adb_connect(std::string address) {
  AdbArgs args{"connect", address};
  auto out = co_await run_adb_text(std::move(args));
  if (!out) co_return std::unexpected(std::move(out.error()));
  // Success is judged from the output text as well as from the process: any output containing
  // "connected", including "already connected", counts as success.
  if (out->find("connected") != std::string::npos) co_return AdbResult<void>{};
  co_return std::unexpected(AdbError{AdbError::Kind::connect_refused,
                                     "Failed to connect: " + std::string(trim_unicode_space(*out))});
}

asio::awaitable<AdbResult<void>> adb_disconnect(std::string address) {
  AdbArgs args{"disconnect", address};
  co_return co_await run_dropping_output(std::move(args));
}

asio::awaitable<AdbResult<void>> enable_tcpip(std::string serial, std::uint16_t port) {
  auto args = on_device(serial, {"tcpip", std::to_string(port)});
  co_return co_await run_dropping_output(std::move(args));
}

asio::awaitable<std::optional<std::string>> device_wifi_ip(std::string serial) {
  auto route_args = on_device(serial, {"shell", "ip", "route"});
  // A failed route query is not an error; it only falls through to the address query below.
  auto routes = co_await run_adb_text(std::move(route_args));
  if (routes)
    if (auto ip = wifi_ip_from_routes(*routes)) co_return ip;
  auto address_args = on_device(serial, {"shell", "ip", "-f", "inet", "addr", "show", "wlan0"});
  auto addresses = co_await run_adb_text(std::move(address_args));
  // Errors from both queries are swallowed. The caller sees only nullopt, meaning no Wi-Fi address
  // was found.
  if (!addresses) co_return std::nullopt;
  co_return wifi_ip_from_addresses(*addresses);
}

asio::awaitable<void> kill_scrcpy_server(std::string serial, AdbDeviceTiming timing) {
  // The pkill command goes as one shell argument, so -f matches the class name against full
  // command lines on the device.
  auto args = on_device(serial, {"shell", "pkill -f " + std::string(scrcpy_server_class)});
  // The result is ignored, so a device with no server running is not treated as a failure.
  co_await run_adb(std::move(args));
  asio::steady_timer settle(co_await asio::this_coro::executor, timing.server_kill_settle);
  boost::system::error_code ec;
  // redirect_error captures a cancelled or failed wait in ec instead of throwing, so the settle
  // delay can never fail the caller.
  co_await settle.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<AdbResult<std::string>> remove_reverse(std::string serial, std::string remote) {
  auto args = on_device(serial, {"reverse", "--remove", remote});
  co_return co_await run_adb(std::move(args));
}

asio::awaitable<AdbResult<std::string>> add_reverse(std::string serial, std::string remote,
                                                    std::uint16_t local_port) {
  // The local side is always TCP; for example, local_port 27183 becomes "tcp:27183".
  auto args = on_device(serial, {"reverse", remote, "tcp:" + std::to_string(local_port)});
  co_return co_await run_adb(std::move(args));
}

asio::awaitable<AdbResult<std::string>> remove_forward(std::string serial, std::uint16_t local_port) {
  auto args = on_device(serial, {"forward", "--remove", "tcp:" + std::to_string(local_port)});
  co_return co_await run_adb(std::move(args));
}

asio::awaitable<AdbResult<std::string>> push_file(std::string serial, std::string local, std::string remote) {
  auto args = on_device(serial, {"push", local, remote});
  co_return co_await run_adb(std::move(args));
}

asio::awaitable<AdbResult<AdbChild>> spawn_adb_shell(std::string serial, std::string command) {
  auto args = on_device(serial, {"shell", command});
  auto child = co_await Adb::shared().spawn(std::move(args));
  // The spawn error is wrapped as spawn_failed, keeping both its message and the original error.
  // On success, the child is moved out to the caller.
  if (!child)
    co_return std::unexpected(AdbError{AdbError::Kind::spawn_failed,
                                       "Failed to spawn adb shell: " + child.error().message(), child.error()});
  co_return std::move(*child);
}

asio::awaitable<AdbResult<std::string>> screencap_png(std::string serial) {
  // exec-out returns the command's stdout without a pseudo-terminal, so the PNG bytes arrive
  // unchanged.
  auto args = on_device(serial, {"exec-out", "screencap", "-p"});
  co_return co_await run_adb(std::move(args));
}

asio::awaitable<AdbResult<std::string>> dump_ui_xml(std::string serial) {
  auto args = on_device(serial, {"exec-out", "uiautomator", "dump", "/dev/tty"});
  auto out = co_await run_adb_text(std::move(args));
  if (!out) co_return std::unexpected(std::move(out.error()));
  // Output without a closing hierarchy tag is reported as ui_dump_unreadable rather than returned
  // as partial XML.
  if (auto xml = ui_xml_from_dump(*out)) co_return std::move(*xml);
  co_return std::unexpected(AdbError{AdbError::Kind::ui_dump_unreadable, "Failed to parse UI hierarchy output"});
}

asio::awaitable<void> kill_adb_server() {
  AdbArgs args{"kill-server"};
  // The result is ignored on purpose, so stopping the server never reports an error.
  co_await Adb::shared().run_ignoring(std::move(args));
}

}  // namespace ombrisk::core
