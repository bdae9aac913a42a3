/*
 * Runs the updater plugin through three commands that must come in order. "check" asks the
 * configured endpoints for release metadata and records the offer. "download" fetches the offered
 * package and checks its minisign signature before keeping it. "install" writes the verified bytes
 * over the executable. All commands share one State under its mutex, and each refuses to run
 * without the previous step's result. The rest is support code: version parsing and ordering,
 * reading the server's answer, and filling endpoint templates.
 */
#include "platform/shell/plugins/updater.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>

#include "../args.hpp"
#include "http_client.hpp"
#include "platform/rt/blocking.hpp"
#include "platform/shell/plugins/minisign.hpp"

namespace platform::shell::plugins {
namespace {

using json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// Wraps an already known result in a task, so argument errors are answered without starting any
// work.
CommandTask ready(CommandResult result) { co_return result; }

// The architecture name fixed at compile time; check uses it only when options.arch is empty.
std::string_view build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

// One instance is shared by all commands of a plugin, and its fields are read and written only
// while holding the mutex.
struct State {
  std::mutex mutex;
  std::optional<Release> offered;   // the last check's answer
  std::optional<Bytes> package;     // downloaded and verified
  // Set while a download runs so a second one is refused; Done in download clears it.
  bool downloading = false;
};

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  Version current;
};

// Reads the configuration on every call. It fails when the running version does not parse, when
// there is no "updater" section, or when no endpoint is a string. Non-string endpoints are
// skipped, and a missing pubkey only fails later in download.
std::expected<Settings, std::string> settings_of(const App& app) {
  const auto& context = app.context();
  auto current = Version::parse(context.version);
  if (!current) return std::unexpected("the running version is not a version: " + context.version);
  Settings settings{{}, {}, *current};
  if (!context.plugin_config.contains("updater")) return std::unexpected(std::string("the updater is not configured"));
  const json& config = context.plugin_config["updater"];
  if (auto it = config.find("endpoints"); it != config.end() && it->is_array())
    for (const auto& e : *it)
      if (e.is_string()) settings.endpoints.push_back(e.get<std::string>());
  settings.pubkey = config.value("pubkey", std::string());
  if (settings.endpoints.empty()) return std::unexpected(std::string("the updater has no endpoint"));
  return settings;
}

// Updates come over TLS; plain http only from this machine (local test servers).
std::expected<void, std::string> acceptable_address(const std::string& address) {
  auto url = http::parse_url(address);
  if (!url) return std::unexpected(url.error());
  if (url->tls || url->host == "127.0.0.1" || url->host == "localhost" || url->host == "::1") return {};
  return std::unexpected("update addresses must use https: " + address);
}

// Empty date or notes become JSON null rather than an empty string.
json release_json(const Release& release, std::string_view current) {
  auto optional = [](const std::string& text) { return text.empty() ? json(nullptr) : json(text); };
  return {{"version", release.version.text()},
          {"currentVersion", current},
          {"date", optional(release.date)},
          {"body", optional(release.notes)}};
}

// Tries the endpoints in order and stops at the first that gives a readable answer. A failure only
// moves on to the next endpoint, so the error reported is the last one seen.
CommandTask check(App app, std::shared_ptr<State> state, UpdaterOptions options) {
  auto settings = settings_of(app);
  if (!settings) co_return std::unexpected(settings.error());
  std::string arch = options.arch.empty() ? std::string(build_arch()) : options.arch;
  // For example, target "linux" and arch "x86_64" give "linux-x86_64", the key looked up under
  // "platforms".
  std::string platform_key = options.target + "-" + arch;

  std::string last_error = "no endpoint answered";
  for (const auto& pattern : settings->endpoints) {
    auto address = endpoint_for(pattern, options.target, arch, app.context().version);
    if (auto ok = acceptable_address(address); !ok) {
      last_error = ok.error();
      continue;
    }
    http::Request request;
    request.url = address;
    request.timeout = options.check_timeout;
    // Caps the metadata body at 1 MiB.
    request.max_body = 1u << 20;
    // Tasks are made outside co_await expressions: GCC 12 destroys their temporaries twice.
    auto task = http::send(std::move(request));
    auto response = co_await std::move(task);
    if (!response) {
      last_error = response.error();
      continue;
    }
    auto release = read_release(response->status, response->body, settings->current, platform_key);
    if (!release) {
      last_error = release.error();
      continue;
    }
    // Every readable answer, including "nothing newer", replaces the offer and drops any
    // downloaded package, so install cannot apply bytes from an earlier offer.
    std::lock_guard lock(state->mutex);
    state->offered = *release;
    state->package.reset();
    // Null means the server reported no newer version, either with 204 or with a version not above
    // the running one.
    if (!*release) co_return json(nullptr);
    co_return release_json(**release, app.context().version);
  }
  co_return std::unexpected("update check failed: " + last_error);
}

CommandTask download(App app, std::shared_ptr<State> state, UpdaterOptions options, Channel events) {
  auto settings = settings_of(app);
  if (!settings) co_return std::unexpected(settings.error());
  // The key is parsed before the state is claimed, so a bad key never leaves downloading set.
  auto key = minisign::parse_public_key(settings->pubkey);
  if (!key) co_return std::unexpected(std::string(minisign::to_string(key.error())));

  Release release;
  {
    std::lock_guard lock(state->mutex);
    // The offer is copied under the lock, so a later check can replace state->offered without
    // changing this download.
    if (!state->offered) co_return std::unexpected(std::string("no update to download: check for one first"));
    if (state->downloading) co_return std::unexpected(std::string("the update is being downloaded already"));
    state->downloading = true;
    release = *state->offered;
  }
  // Its destructor clears downloading on every return after this point, failures included. The two
  // refusals above return before it exists and leave the flag as it was.
  struct Done {
    std::shared_ptr<State> state;
    ~Done() {
      std::lock_guard lock(state->mutex);
      state->downloading = false;
    }
  } done{state};

  if (auto ok = acceptable_address(release.url); !ok) co_return std::unexpected(ok.error());
  // Shared by both callers of start, so "Started" is sent once, whether the progress callback or
  // the code after the response gets there first.
  auto started = std::make_shared<bool>(false);
  auto start = [events, started](std::optional<std::uint64_t> total) {
    if (std::exchange(*started, true)) return;
    events.send({{"event", "Started"}, {"data", {{"contentLength", total ? json(*total) : json(nullptr)}}}});
  };
  http::Request request;
  request.url = release.url;
  request.timeout = options.download_timeout;
  request.max_body = options.max_package;
  request.on_progress = [events, start](std::size_t chunk, std::optional<std::uint64_t> total) {
    start(total);
    events.send({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
  };
  auto task = http::send(std::move(request));
  auto response = co_await std::move(task);
  if (!response) co_return std::unexpected("update download failed: " + response.error());
  if (response->status != 200)
    co_return std::unexpected("update download failed: the server answered " + std::to_string(response->status));
  // Covers a download where no progress was reported, using the body size as the length.
  start(response->body.size());

  Bytes package(response->body.begin(), response->body.end());
  // Only bytes whose signature matches the offered release are stored.
  if (auto verified = minisign::verify(*key, package, release.signature); !verified)
    co_return std::unexpected(std::string(minisign::to_string(verified.error())));
  {
    std::lock_guard lock(state->mutex);
    state->package = std::move(package);
  }
  events.send({{"event", "Finished"}});
  co_return json(nullptr);
}

std::expected<std::filesystem::path, std::string> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  return path;
}

// The package is copied under the lock so the slow file write runs without holding the mutex.
CommandTask install(std::shared_ptr<State> state, UpdaterOptions options) {
  std::optional<Bytes> package;
  {
    std::lock_guard lock(state->mutex);
    package = state->package;
  }
  if (!package) co_return std::unexpected(std::string("no verified update to install: download it first"));
  // A configured install_path overrides the path of the running executable.
  auto target = options.install_path ? std::expected<std::filesystem::path, std::string>(*options.install_path)
                                     : running_executable();
  if (!target) co_return std::unexpected(target.error());
  // The lambda captures locals by reference; they live in this coroutine frame while the task is
  // awaited.
  auto task = rt::run_blocking([&] { return install_file(*target, *package); });  // see opener.cpp
  auto installed = co_await std::move(task);
  if (!installed) co_return std::unexpected(installed.error());
  {
    std::lock_guard lock(state->mutex);
    // After a successful install both are cleared, so installing again needs a new check and
    // download.
    state->package.reset();
    state->offered.reset();
  }
  co_return json(nullptr);
}

// Install runs only after a successful download; a download error is returned unchanged.
CommandTask download_and_install(App app, std::shared_ptr<State> state, UpdaterOptions options, Channel events) {
  auto download_task = download(app, state, options, events);
  auto downloaded = co_await std::move(download_task);
  if (!downloaded) co_return downloaded;
  auto install_task = install(state, options);
  co_return co_await std::move(install_task);
}

// A missing or null "onEvent" gives a default Channel; any other value is turned into a channel by
// ctx.channel, which may fail.
std::expected<Channel, std::string> events_arg(const json& args, const InvokeContext& ctx) {
  auto it = args.find("onEvent");
  if (it == args.end() || it->is_null()) return Channel();
  return ctx.channel(*it);
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  Version v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    // A trailing dash with nothing after it, as in "1.2.3-", is rejected.
    if (v.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto end = i < 2 ? text.find('.') : text.size();
    // An empty part, as in "1..3" or ".2.3", is rejected.
    if (end == std::string_view::npos || end == 0) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, *parts[i]);
    if (ec != std::errc() || ptr != text.data() + end) return std::nullopt;
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  return v;
}

std::string Version::text() const {
  auto plain = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  return pre.empty() ? plain : plain + "-" + pre;
}

// The numbers decide first. With equal numbers, a version without a pre-release ranks above one
// with it, so 1.0.0 > 1.0.0-rc. Two pre-releases compare as plain strings, so "rc10" < "rc9".
std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
  return pre <=> other.pre;
}

// 204 means no update and any other status besides 200 is an error. The body is parsed without
// exceptions, and a version not above the current one also means no update. The url and signature
// come from the "platforms" entry when that key exists, and otherwise from the top level.
std::expected<std::optional<Release>, std::string> read_release(unsigned status, const std::string& body,
                                                                const Version& current,
                                                                std::string_view platform_key) {
  if (status == 204) return std::nullopt;
  if (status != 200) return std::unexpected("the update server answered " + std::to_string(status));
  json answer = json::parse(body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return std::unexpected(std::string("the update answer is not JSON"));
  // A version that is not a string is reported as invalid rather than read.
  auto version_text = answer.value("version", json()).is_string() ? answer["version"].get<std::string>() : "";
  auto version = Version::parse(version_text);
  if (!version) return std::unexpected("the update answer has no valid version: " + version_text);
  if (*version <= current) return std::nullopt;

  const json* package = &answer;
  if (auto platforms = answer.find("platforms"); platforms != answer.end()) {
    // A "platforms" value that is not an object is an error; there is no fallback to the top
    // level.
    auto entry = platforms->is_object() ? platforms->find(platform_key) : platforms->end();
    if (!platforms->is_object() || entry == platforms->end())
      return std::unexpected("the update has no package for " + std::string(platform_key));
    package = &*entry;
  }
  auto text = [](const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Date and notes always come from the top level, while url and signature come from the chosen
  // package object.
  Release release{*version, text(answer, "pub_date"), text(answer, "notes"), text(*package, "url"),
                  text(*package, "signature")};
  if (release.url.empty() || release.signature.empty())
    return std::unexpected(std::string("the update answer has no package address or signature"));
  return release;
}

std::string endpoint_for(std::string pattern, std::string_view target, std::string_view arch, std::string_view version) {
  auto fill = [&](std::string_view name, std::string_view value) {
    for (auto at = pattern.find(name); at != std::string::npos; at = pattern.find(name, at + value.size()))
      pattern.replace(at, name.size(), value);
  };
  fill("{{target}}", target);
  fill("{{arch}}", arch);
  fill("{{current_version}}", version);
  return pattern;
}

// Writes to a hidden file in the target's directory and then renames it over the target, so
// "/opt/app/tool" is written via "/opt/app/.tool.update-<pid>". Every failure after the open
// removes that file, and the error text is built before unlink so that errno still describes the
// failed step.
std::expected<void, std::string> install_file(const std::filesystem::path& path, std::span<const std::uint8_t> data) {
  auto temp = path.parent_path() / ("." + path.filename().string() + ".update-" + std::to_string(::getpid()));
  auto fail = [&](std::string what) {
    std::string text = "cannot install the update: " + what + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return std::unexpected(text);
  };
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return fail("cannot write " + temp.string());
  for (size_t done = 0; done < data.size();) {
    auto n = ::write(fd, data.data() + done, data.size() - done);
    // A write interrupted by a signal is retried; a zero-byte write counts as a failure so the
    // loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return fail("write failed");
    }
    done += static_cast<size_t>(n);
  }
  // fchmod sets 0755 whatever the umask took from the open mode, and fsync puts the contents on
  // disk before the name changes.
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) {
    ::close(fd);
    return fail("cannot finish " + temp.string());
  }
  ::close(fd);
  // rename within one directory replaces the target in one step, and a program already running
  // from the old file keeps its open copy.
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace " + path.string());
  return {};
}

// All commands of this plugin share one State, and unknown command names give nullopt. The event
// channel is resolved before any task starts, so a bad "onEvent" fails at once.
Plugin updater(UpdaterOptions options) {
  auto state = std::make_shared<State>();
  Plugin plugin;
  plugin.name = "updater";
  plugin.commands = [state, options](std::string name, json args, InvokeContext ctx) -> std::optional<CommandTask> {
    if (name == "check") return check(ctx.app, state, options);
    if (name == "install") return install(state, options);
    if (name == "download" || name == "download_and_install") {
      auto events = events_arg(args, ctx);
      if (!events) return ready(std::unexpected(events.error()));
      if (name == "download") return download(ctx.app, state, options, *events);
      return download_and_install(ctx.app, state, options, *events);
    }
    return std::nullopt;
  };
  return plugin;
}

}  // namespace platform::shell::plugins
