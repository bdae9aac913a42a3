/*
 * Tests the opener, dialog, process, analytics and updater plug-ins through a real App whose loop
 * runs on a test thread with the fake backend. A TestPage sends commands as a page would and
 * returns the replies. Plug-in settings go in through plugin_config, and the analytics and updater
 * plug-ins talk to an http_test::Server on the loopback address. Update packages are signed with a
 * fresh minisign_test::Signer whose public key goes into the updater's configuration.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "http_test_server.hpp"
#include "minisign_signer.hpp"
#include "platform/shell/plugins/analytics.hpp"
#include "platform/shell/plugins/dialog.hpp"
#include "platform/shell/plugins/opener.hpp"
#include "platform/shell/plugins/process.hpp"
#include "platform/shell/plugins/updater.hpp"
#include "shell_test_support.hpp"

namespace fs = std::filesystem;
namespace plugins = platform::shell::plugins;
namespace ms = platform::shell::minisign;
using namespace platform::shell;
using platform::shell::testing::FakeBackend;
using platform::shell::testing::TestPage;
using json = nlohmann::ordered_json;

namespace {

// An app with the given plug-ins whose loop runs on a thread of the test.
class LoopApp {
 public:
  // Builds the app and starts its loop on its own thread, then retries post_main until it
  // succeeds, so no call from the test is sent before the loop accepts work. The default version
  // 1.1.10 is the current version the updater tests expect in the check URL and in the reply.
  LoopApp(std::vector<Plugin> list, json plugin_config = json::object(), std::string version = "1.1.10") {
    Builder builder;
    for (auto& p : list) builder.plugin(std::move(p));
    Context context;
    context.version = std::move(version);
    context.access = platform::shell::testing::test_access();
    context.plugin_config = std::move(plugin_config);
    app_.emplace(*builder.build(std::move(context)));
    loop_ = std::thread([this] { exit_code_ = app_->run_until_exit(platform::shell::testing::fake_backend(&backend_), {}); });
    while (!app_->post_main([] {})) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // If the loop still runs, it is told to exit and is then joined. After wait_exit the thread is
  // already joined, so nothing is done.
  ~LoopApp() {
    if (loop_.joinable()) {
      app_->exit(0);
      loop_.join();
    }
  }
  // For tests whose page ends the loop itself. Returns the code that run_until_exit gave back.
  int wait_exit() {
    loop_.join();
    return exit_code_;
  }
  const App& app() const { return *app_; }

 private:
  // Emplaced in the constructor once the builder has produced the app.
  std::optional<App> app_;
  FakeBackend* backend_ = nullptr;
  std::thread loop_;
  // Stays -1 until the loop returns. It is written on the loop thread and read only after join.
  int exit_code_ = -1;
};

json opener_scope() {
  return {{"opener",
           {{"scope",
             {{"allow", {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}},
              {"deny", json::array()}}}}}};
}

// Records each URI the opener hands to the system. The launcher captures this, so a Launches must
// be declared before the LoopApp that uses it and therefore outlive it. The mutex covers calls
// from the loop thread.
struct Launches {
  std::mutex mutex;
  std::vector<std::string> uris;
  plugins::Launcher launcher() {
    return [this](const std::string& uri) -> std::expected<void, std::string> {
      std::lock_guard lock(mutex);
      uris.push_back(uri);
      return {};
    };
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return uris;
  }
};

// Reads the whole file as bytes, so installed content can be compared exactly.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// --- opener --------------------------------------------------------------------------------------

TEST(Opener, OpensOnlyAddressesInScope) {
  Launches launches;
  LoopApp loop({plugins::opener(launches.launcher())}, opener_scope());
  TestPage page(loop.app());
  for (auto url : {"mailto:someone@example.com", "tel:+123", "https://example.com/a", "http://example.com"})
    EXPECT_EQ(page.call(loop.app(), "plugin:opener|open_url", {{"url", url}})["ok"], true) << url;
  // Outside the scope: file:, javascript:, ftp: and an upper-case HTTPS: all get the same refusal
  // naming the url.
  for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "HTTPS://example.com"}) {
    auto reply = page.call(loop.app(), "plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(reply["ok"], false) << url;
    EXPECT_EQ(reply["error"], "Not allowed to open url " + std::string(url));
  }
  // Only the four allowed addresses reached the launcher, in call order.
  EXPECT_EQ(launches.seen().size(), 4u);
  EXPECT_EQ(launches.seen()[0], "mailto:someone@example.com");
  // A call without a url fails.
  EXPECT_EQ(page.call(loop.app(), "plugin:opener|open_url", json::object())["ok"], false);
  // open_path is not a command of this plug-in.
  EXPECT_EQ(page.call(loop.app(), "plugin:opener|open_path", {{"path", "/"}})["error"],
            "Command plugin:opener|open_path not found");
}

// No plugin_config means no scope, so even an https address is refused and the launcher never
// runs.
TEST(Opener, WithoutAScopeNothingOpens) {
  Launches launches;
  LoopApp loop({plugins::opener(launches.launcher())});
  TestPage page(loop.app());
  EXPECT_EQ(page.call(loop.app(), "plugin:opener|open_url", {{"url", "https://example.com"}})["ok"], false);
  EXPECT_TRUE(launches.seen().empty());
}

TEST(Opener, RevealShowsTheFolder) {
  // The folder name carries the process id, so separate runs do not collide.
  auto dir = fs::temp_directory_path() / ("opener-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "shot.png") << "x";
  Launches launches;
  LoopApp loop({plugins::opener(launches.launcher())}, opener_scope());
  TestPage page(loop.app());
  EXPECT_EQ(page.call(loop.app(), "plugin:opener|reveal_item_in_dir", {{"path", (dir / "shot.png").string()}})["ok"], true);
  ASSERT_EQ(launches.seen().size(), 1u);
  EXPECT_EQ(launches.seen()[0], "file://" + dir.string());
  // A path that does not exist fails.
  EXPECT_EQ(page.call(loop.app(), "plugin:opener|reveal_item_in_dir", {{"path", (dir / "none").string()}})["ok"], false);
  fs::remove_all(dir);
}

TEST(Opener, PageScriptFollowsTheClickRule) {
  // Checks the injected click script only by its text: each piece of the click rule must appear,
  // and no 'file:' rule may, which matches the gtk test where a file: link is not launched.
  auto script = plugins::opener_page_script();
  for (auto part : {"event.defaultPrevented", "event.button !== 0", "event.metaKey || event.altKey", "'_blank'",
                    "event.ctrlKey", "event.shiftKey", "'mailto:'", "'tel:'", "plugin:opener|open_url"})
    EXPECT_NE(script.find(part), std::string_view::npos) << part;
  EXPECT_EQ(script.find("'file:'"), std::string_view::npos);
}

// --- dialogs -------------------------------------------------------------------------------------

class FakeDialogs final : public plugins::DialogHost {
 public:
  // Answers each request at once with the preset answer or agree, and keeps the last request. A
  // test can therefore set the answer before a call and then inspect what the plug-in asked for.
  void pick(const plugins::PickRequest& request, std::function<void(std::vector<std::string>)> done) override {
    last_pick = request;
    done(answer);
  }
  void message(const plugins::MessageRequest& request, std::function<void(bool)> done) override {
    last_message = request;
    done(agree);
  }
  std::vector<std::string> answer;
  bool agree = false;
  std::optional<plugins::PickRequest> last_pick;
  std::optional<plugins::MessageRequest> last_message;
};

TEST(Dialog, FolderChooserGivesPathOrNull) {
  auto host = std::make_shared<FakeDialogs>();
  LoopApp loop({plugins::dialog(host)});
  TestPage page(loop.app());
  host->answer = {"/home/me/Videos"};
  auto reply = page.call(loop.app(), "plugin:dialog|open", {{"directory", true}, {"multiple", false}});
  // One chosen folder comes back as a plain string.
  EXPECT_EQ(reply["value"], "/home/me/Videos");
  ASSERT_TRUE(host->last_pick);
  EXPECT_EQ(host->last_pick->mode, plugins::PickRequest::Mode::OpenFolder);
  host->answer = {};
  // No choice comes back as null, and several choices come back as an array.
  EXPECT_TRUE(page.call(loop.app(), "plugin:dialog|open", {{"directory", true}})["value"].is_null());
  host->answer = {"/a", "/b"};
  EXPECT_EQ(page.call(loop.app(), "plugin:dialog|open", {{"multiple", true}})["value"], json({"/a", "/b"}));
  host->agree = true;
  EXPECT_EQ(page.call(loop.app(), "plugin:dialog|ask", {{"message", "Sure?"}})["value"], true);
  // ask shows Yes and No buttons and returns the host's answer as a bool.
  EXPECT_EQ(host->last_message->buttons, plugins::MessageRequest::Buttons::YesNo);
}

TEST(Dialog, WithoutADisplayCallsFail) {
  // With no host, the dialog call fails with a fixed message.
  LoopApp loop({plugins::dialog(nullptr)});
  TestPage page(loop.app());
  EXPECT_EQ(page.call(loop.app(), "plugin:dialog|open", {{"directory", true}})["error"], "dialogs need a display");
}

// --- process -------------------------------------------------------------------------------------

TEST(Process, ExitEndsTheLoopWithTheCode) {
  // The restart callback must not run on a plain exit.
  LoopApp loop({plugins::process([] { ADD_FAILURE() << "no restart expected"; })});
  TestPage page(loop.app());
  // The raw message goes straight to receive, the path that page messages take. No reply is
  // awaited, because the loop ends.
  loop.app().receive(page.page, json{{"cmd", "plugin:process|exit"}, {"callback", 1}, {"args", {{"code", 3}}}}.dump());
  // The code from the arguments, 3, becomes the loop's exit code.
  EXPECT_EQ(loop.wait_exit(), 3);
}

TEST(Process, RestartRelaunchesOnceTheLoopHasEnded) {
  std::atomic<int> relaunched = 0;
  LoopApp loop({plugins::process([&] { ++relaunched; })});
  TestPage page(loop.app());
  loop.app().receive(page.page, json{{"cmd", "plugin:process|restart"}, {"callback", 1}, {"args", json::object()}}.dump());
  // Restart ends the loop with code 0. The counter is checked only after the join, and it must be
  // exactly one.
  EXPECT_EQ(loop.wait_exit(), 0);
  EXPECT_EQ(relaunched, 1);
}

// --- usage analytics -----------------------------------------------------------------------------

TEST(Analytics, OffWithoutAnEndpoint) {
  // An empty endpoint turns tracking off.
  LoopApp loop({plugins::analytics({.app_key = "MRVTL0000000001", .endpoint = ""})});
  loop.app().post_main([] {});
  // Waits for setup, so a false from track below comes from the empty endpoint and not from a
  // plug-in that is not yet registered.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // setup has run
  EXPECT_FALSE(plugins::track(loop.app(), "app_started"));
  // Nothing is queued, so the flush succeeds at once.
  EXPECT_TRUE(plugins::flush_blocking(loop.app(), std::chrono::milliseconds(100)));
}

TEST(Analytics, FlushSendsQueuedEvents) {
  // A 204 with an empty body counts as accepted.
  http_test::Server server([](const http_test::Received&) { return http_test::Reply{204, ""}; });
  LoopApp loop({plugins::analytics({.app_key = "MRVTL0000000001", .endpoint = server.base()})});
  // The plug-in's setup runs on the loop; wait until it is registered.
  while (!plugins::track(loop.app(), "app_started")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The loop above stopped at the first track that returned true, which has already queued
  // app_started.
  EXPECT_TRUE(plugins::track(loop.app(), "app_exited"));
  // Both events go out in one POST to /events, in the order they were tracked.
  EXPECT_TRUE(plugins::flush_blocking(loop.app(), std::chrono::seconds(5)));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/events");
  auto body = json::parse(requests[0].body);
  EXPECT_EQ(body["app_key"], "MRVTL0000000001");
  ASSERT_EQ(body["events"].size(), 2u);
  EXPECT_EQ(body["events"][0]["event"], "app_started");
  EXPECT_EQ(body["events"][1]["event"], "app_exited");
  // The queue is empty after a successful flush.
  EXPECT_TRUE(plugins::flush_blocking(loop.app(), std::chrono::seconds(1)));  // nothing left
}

TEST(Analytics, FlushGivesUpAtItsLimit) {
  // Silent: connections are accepted but never answered, so the flush can only end at its time
  // limit. The server is declared before the app, so the app is torn down first.
  http_test::Server silent([](const http_test::Received&) { return http_test::Reply{}; }, true);
  LoopApp loop({plugins::analytics({.app_key = "MRVTL0000000001", .endpoint = silent.base()})});
  while (!plugins::track(loop.app(), "app_exited")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(plugins::flush_blocking(loop.app(), std::chrono::milliseconds(300)));
}

// --- self-updater --------------------------------------------------------------------------------

TEST(UpdaterVersion, ParseAndOrder) {
  // A leading 'v' and build metadata after '+' do not affect equality. Parts compare as numbers,
  // so 9 is less than 10, and a pre-release sorts before its release.
  auto v = [](std::string_view t) { return *plugins::Version::parse(t); };
  EXPECT_EQ(v("1.1.10").patch, 10u);
  EXPECT_EQ(v("v2.0.1+build5"), v("2.0.1"));
  EXPECT_LT(v("1.1.9"), v("1.1.10"));
  EXPECT_LT(v("1.1.10"), v("1.2.0"));
  EXPECT_LT(v("1.2.0-beta.1"), v("1.2.0"));
  EXPECT_EQ(v("1.2.0-beta.1").text(), "1.2.0-beta.1");
  // Refused: fewer or more than three parts, empty or non-numeric parts, and an empty pre-release
  // after '-'.
  for (auto bad : {"", "1", "1.2", "1.2.x", "1..2", "1.2.3-", "a.b.c", "1.2.3.4"})
    EXPECT_FALSE(plugins::Version::parse(bad)) << bad;
}

// Each of the three placeholders is replaced with its value.
TEST(UpdaterEndpoint, FillsTheThreeFields) {
  EXPECT_EQ(plugins::endpoint_for("https://u.example/update/tevra/morvantel/{{target}}-{{arch}}/{{current_version}}",
                                  "linux", "x86_64", "1.1.10"),
            "https://u.example/update/tevra/morvantel/linux-x86_64/1.1.10");
}

// 204 means no update: a success holding nullopt. A 200 reply gives the release either from flat
// url and signature fields or from the platforms entry for the given target. A version no newer
// than the current one is again no update. A missing url, a missing target entry, non-JSON and a
// 500 are errors.
TEST(UpdaterRelease, ReadsTheServersAnswer) {
  auto current = *plugins::Version::parse("1.1.10");
  EXPECT_EQ(plugins::read_release(204, "", current, "linux-x86_64").value(), std::nullopt);
  auto flat = plugins::read_release(200, R"({"version":"1.2.0","url":"https://x/p","signature":"s","notes":"n"})",
                                    current, "linux-x86_64");
  ASSERT_TRUE(flat && *flat);
  EXPECT_EQ((*flat)->url, "https://x/p");
  EXPECT_EQ((*flat)->notes, "n");
  auto platforms = plugins::read_release(
      200, R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://x/l","signature":"s"}}})", current,
      "linux-x86_64");
  ASSERT_TRUE(platforms && *platforms);
  EXPECT_EQ((*platforms)->url, "https://x/l");
  EXPECT_EQ(plugins::read_release(200, R"({"version":"1.1.10","url":"u","signature":"s"})", current, "k").value(),
            std::nullopt);
  EXPECT_FALSE(plugins::read_release(200, R"({"version":"1.2.0","platforms":{}})", current, "linux-x86_64"));
  EXPECT_FALSE(plugins::read_release(200, R"({"version":"1.2.0"})", current, "k"));
  EXPECT_FALSE(plugins::read_release(200, "not json", current, "k"));
  EXPECT_FALSE(plugins::read_release(500, "", current, "k"));
}

// Each test gets its own folder, named from the process id and the test name, and a program file
// with known content that a successful install replaces.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("updater-test-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    target = dir / "morvantel";
    std::ofstream(target) << "old program";
  }
  void TearDown() override { fs::remove_all(dir); }

  // One endpoint, and the public key as Base64 of its whole text.
  json config(const std::string& endpoint) {
    return {{"updater", {{"endpoints", {endpoint}}, {"pubkey", ms::base64_encode(minisign_test::bytes(signer.public_key_text()))}}}};
  }
  // Only the arch and the install path are set here. The check URLs in these tests still carry
  // linux as the target.
  plugins::UpdaterOptions options() {
    plugins::UpdaterOptions o;
    o.arch = "x86_64";
    o.install_path = target;
    return o;
  }
  // The flat release form. 1.2.0 is newer than the app's 1.1.10.
  std::string release(const std::string& base, const std::string& signature) {
    return json{{"version", "1.2.0"}, {"notes", "fixes"}, {"url", base + "/pkg"}, {"signature", signature}}.dump();
  }

  minisign_test::Signer signer;
  fs::path dir, target;
  std::string package = "#!/bin/sh\necho new\n";
};

TEST_F(Updater, NoUpdateAnswersNull) {
  http_test::Server server([](const http_test::Received&) { return http_test::Reply{204, ""}; });
  LoopApp loop({plugins::updater(options())}, config(server.base() + "/update/{{target}}-{{arch}}/{{current_version}}"));
  TestPage page(loop.app());
  auto reply = page.call(loop.app(), "plugin:updater|check");
  EXPECT_EQ(reply["ok"], true);
  EXPECT_TRUE(reply["value"].is_null());
  ASSERT_EQ(server.requests().size(), 1u);
  // The placeholders were filled with target linux, arch x86_64 and current version 1.1.10.
  EXPECT_EQ(server.requests()[0].target, "/update/linux-x86_64/1.1.10");
}

TEST_F(Updater, UnreachableServerFailsCleanly) {
  std::string closed;
  {
    // The server is destroyed at the end of this block, so its port no longer accepts and the
    // check cannot connect.
    http_test::Server gone([](const http_test::Received&) { return http_test::Reply{}; });
    closed = gone.base();
  }
  LoopApp loop({plugins::updater(options())}, config(closed + "/u"));
  TestPage page(loop.app());
  auto reply = page.call(loop.app(), "plugin:updater|check");
  EXPECT_EQ(reply["ok"], false);
  EXPECT_TRUE(reply["error"].get<std::string>().starts_with("update check failed: ")) << reply;
  // With no release from a check, download_and_install fails too.
  EXPECT_EQ(page.call(loop.app(), "plugin:updater|download_and_install")["ok"], false);
}

TEST_F(Updater, PlainHttpOnlyFromThisMachine) {
  // Plain http to a host other than this machine is refused. The loopback server in the other
  // tests is allowed.
  LoopApp loop({plugins::updater(options())}, config("http://updates.example.com/u"));
  TestPage page(loop.app());
  auto reply = page.call(loop.app(), "plugin:updater|check");
  EXPECT_NE(reply["error"].get<std::string>().find("must use https"), std::string::npos) << reply;
}

TEST_F(Updater, VerifiedPackageIsInstalledWithProgress) {
  std::string signature;
  http_test::Server server([&](const http_test::Received& r) {
    if (r.target == "/pkg") return http_test::Reply{200, package, "application/octet-stream"};
    return http_test::Reply{200, release("http://127.0.0.1:" + r.target.substr(r.target.rfind('/') + 1), signature)};
  });
  // The signature is set before any request arrives, and the handler reads it by reference. It is
  // prehashed and given as Base64 of the whole signature text.
  signature = ms::base64_encode(minisign_test::bytes(signer.sign(minisign_test::bytes(package), true)));
  LoopApp loop({plugins::updater(options())}, config(server.base() + "/u/" + std::to_string(server.port())));
  TestPage page(loop.app());

  auto check = page.call(loop.app(), "plugin:updater|check");
  ASSERT_EQ(check["ok"], true) << check;
  EXPECT_EQ(check["value"]["version"], "1.2.0");
  EXPECT_EQ(check["value"]["currentVersion"], "1.1.10");
  EXPECT_EQ(check["value"]["body"], "fixes");

  // onEvent names channel 9, so progress arrives as channel items with id 9.
  auto done = page.call(loop.app(), "plugin:updater|download_and_install", {{"onEvent", "__CHANNEL__:9"}});
  ASSERT_EQ(done["ok"], true) << done;
  EXPECT_EQ(read_text(target), package);
  // The installed file gets mode 0755.
  EXPECT_TRUE(fs::status(target).permissions() == (fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec));

  std::vector<json> events;
  for (auto& item : page.wait_items(0))
    if (item["t"] == "channel" && item["id"] == 9) events.push_back(item["message"]);
  // There must be at least Started, one Progress and Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  EXPECT_EQ(events.front()["data"]["contentLength"], package.size());
  std::size_t total = 0;
  // Every event between the first and the last is a Progress, and their chunk lengths add up to
  // the package size.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    total += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(total, package.size());
  EXPECT_EQ(events.back(), json({{"event", "Finished"}}));
}

TEST_F(Updater, BadSignatureInstallsNothing) {
  // Signed with another key that shares the key id, and the served package also differs from what
  // was signed.
  minisign_test::Signer stranger;
  std::string signature = ms::base64_encode(minisign_test::bytes(stranger.sign(minisign_test::bytes(package), true)));
  http_test::Server server([&](const http_test::Received& r) {
    if (r.target == "/pkg") return http_test::Reply{200, package + "tampered", "application/octet-stream"};
    return http_test::Reply{200, release("http://127.0.0.1:" + r.target.substr(r.target.rfind('/') + 1), signature)};
  });
  LoopApp loop({plugins::updater(options())}, config(server.base() + "/u/" + std::to_string(server.port())));
  TestPage page(loop.app());
  ASSERT_EQ(page.call(loop.app(), "plugin:updater|check")["ok"], true);
  auto done = page.call(loop.app(), "plugin:updater|download_and_install");
  EXPECT_EQ(done["ok"], false);
  EXPECT_EQ(done["error"], "the update signature does not match the package");
  EXPECT_EQ(read_text(target), "old program");
  EXPECT_EQ(page.call(loop.app(), "plugin:updater|install")["ok"], false);
  // Only the old program remains in the folder, so nothing downloaded is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no leftovers
}
