// The browser backend: Beast HTTP for the UI's files, one WebSocket per page for the IPC.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "../log.hpp"
#include "platform/shell/backend.hpp"
#include "platform/shell/browser.hpp"
#include "platform/shell/browser_auth.hpp"
#include "platform/shell/protocol.hpp"

namespace platform::shell {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Largest single WebSocket message a page may send (128 MiB); a larger one fails the read and ends
// the session.
constexpr std::size_t max_ipc_message = 128u << 20;
// Cap on HTTP request bodies (64 KiB); the parser fails the read beyond it and the connection is
// dropped.
constexpr std::size_t max_http_body = 64u << 10;
// Larger frames gain nothing in throughput and make the page parse in longer pieces.
constexpr std::size_t max_frame = 1u << 20;

// The loop thread's io_context. Only the backend owns it: destroying it destroys every pending
// handler and with them the sessions and their sockets. Page wakes hold it weakly.
struct Loop {
  // Concurrency hint 1: only the loop thread runs this io_context.
  asio::io_context io{1};
  // Set once the loop stops or the backend is torn down; page wakes and post() check it before
  // queuing work.
  std::atomic<bool> ended{false};
};

// Shared by every session. It holds the loop only weakly, so the handlers the io_context owns,
// which hold sessions and through them this server, form no ownership cycle with the loop.
struct Server {
  App app;
  std::weak_ptr<Loop> loop;
  BrowserAuth auth;
};

// --- the window: the page's browser tab has no native window to steer --------------------------

class BrowserWindow final : public Window {
 public:
  // Only label, title and size are recorded and nothing reaches the browser tab, so the setters
  // below succeed without effect and the queries report fixed values.
  explicit BrowserWindow(const WindowConfig& config)
      : label_(config.label), title_(config.title), size_(config.inner_size) {}

  std::string_view label() const override { return label_; }
  WindowResult<void> set_size(LogicalSize size) override {
    size_ = size;
    return {};
  }
  WindowResult<void> set_min_size(std::optional<LogicalSize>) override { return {}; }
  WindowResult<PhysicalSize> inner_size() override {
    // Reports the last logical size as physical pixels, consistent with the scale factor of 1.0
    // below.
    return PhysicalSize{static_cast<std::uint32_t>(size_.width), static_cast<std::uint32_t>(size_.height)};
  }
  WindowResult<PhysicalSize> outer_size() override { return inner_size(); }
  WindowResult<double> scale_factor() override { return 1.0; }
  WindowResult<void> set_always_on_top(bool on) override {
    on_top_ = on;
    return {};
  }
  WindowResult<bool> is_always_on_top() override { return on_top_; }
  WindowResult<bool> is_maximized() override { return false; }
  WindowResult<bool> is_visible() override { return true; }
  WindowResult<bool> is_focused() override { return true; }
  WindowResult<std::string> title() override { return title_; }
  WindowResult<void> show() override { return {}; }
  WindowResult<void> unminimize() override { return {}; }
  WindowResult<void> set_focus() override { return {}; }
  WindowResult<void> start_dragging() override { return {}; }
  WindowResult<void> start_resize_dragging(ResizeDirection) override { return {}; }
  WindowResult<void> toggle_maximize() override { return {}; }

 private:
  std::string label_, title_;
  LogicalSize size_;
  bool on_top_ = false;
};

// --- one page over a WebSocket -----------------------------------------------------------------

class IpcSession : public std::enable_shared_from_this<IpcSession> {
 public:
  IpcSession(std::shared_ptr<Server> server, tcp::socket socket)
      : server_(std::move(server)), ws_(std::move(socket)) {}
  // Closing here covers sessions destroyed while handlers are still pending, as when the
  // io_context is torn down.
  ~IpcSession() {
    if (page_) page_->close();
  }

  void start(http::request<http::string_body> request) {
    // Beast's suggested server timeouts, including keep-alive pings, so a dead peer eventually
    // fails the read.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(max_ipc_message);
    // With fragmentation off, each batch goes out as a single frame whose size take_batch bounds
    // by max_frame.
    ws_.auto_fragment(false);  // one frame per batch, written in one go
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    std::weak_ptr<IpcSession> weak = shared_from_this();
    // The wake callback holds the loop and the session weakly and only posts a flush onto the loop
    // thread, so a wake after the loop ended or the session died does nothing.
    page_ = server_->app.open_page(PageInfo{"main", "main", true}, [loop = server_->loop, weak] {
      auto live = loop.lock();
      if (!live || live->ended) return;
      asio::post(live->io, [weak] {
        if (auto self = weak.lock()) self->flush();
      });
    });
    // Reading starts only after the page exists, because every received message is handed to it.
    read();
  }

  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->finish();
      // The whole message text goes to the app; in_ is then emptied so the next read starts clean.
      self->server_->app.receive(self->page_, beast::buffers_to_string(self->in_.data()));
      self->in_.consume(self->in_.size());
      // Each completed read chains the next; after an error the chain stops, and the session lives
      // only as long as pending handlers hold it.
      self->read();
    });
  }

  void flush() {
    // Beast allows one outstanding async_write per stream, so a wake during a write is absorbed
    // here and the completion handler flushes again.
    if (writing_ || finished_) return;
    // take_batch returns no value when nothing is queued; the text moves into out_ because the
    // buffer must outlive the async write.
    auto batch = page_->take_batch(max_frame);
    if (!batch) return;
    writing_ = true;
    out_ = std::move(batch->text);
    ws_.text(true);
    ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->finish();
      // Keeps writing until the page has no more queued output.
      self->flush();
    });
  }

  void finish() {
    // Later wakes skip writing, and the page is closed so the app stops addressing it.
    finished_ = true;
    if (page_) page_->close();
  }

  std::shared_ptr<Server> server_;
  websocket::stream<beast::tcp_stream> ws_;
  std::shared_ptr<Page> page_;
  beast::flat_buffer in_;
  std::string out_;
  bool writing_ = false;
  bool finished_ = false;
};

// --- HTTP ----------------------------------------------------------------------------------------

// Where a script may go so that it runs first: right after <head ...>, else after <html ...>, else
// after the doctype (never before it: that would put the page in quirks mode).
std::size_t script_position(const std::string& html) {
  // Lowercasing keeps every offset, so positions found in this copy index the original text.
  std::string lower = html;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Tags are tried in this order, so a <head> anywhere wins over an earlier <html>.
  for (std::string_view tag : {"<head", "<html", "<!doctype"}) {
    for (auto at = lower.find(tag); at != std::string::npos; at = lower.find(tag, at + 1)) {
      const char next = at + tag.size() < lower.size() ? lower[at + tag.size()] : '\0';
      // The tag must end at '>' or whitespace, so "<header" is not taken for "<head".
      if (next != '>' && next != ' ' && next != '\t' && next != '\n' && next != '\r') continue;
      auto end = lower.find('>', at);
      // Returns the position just past the tag's closing '>', e.g. 6 for "<head>" at offset 0.
      if (end != std::string::npos) return end + 1;
    }
  }
  // With none of the tags present, the scripts go at the very start.
  return 0;
}

std::string with_page_scripts(std::string html, const std::vector<std::string>& scripts) {
  if (scripts.empty()) return html;
  std::string tags;
  for (const auto& script : scripts) {
    std::string safe;  // "</script>" inside the text would end the element early
    for (std::size_t i = 0; i < script.size(); ++i) {
      // Every "</" is emitted as "<\/", e.g. "</script>" becomes "<\/script>".
      if (script[i] == '<' && i + 1 < script.size() && script[i + 1] == '/')
        safe += "<\\";
      else
        safe += script[i];
    }
    tags += "<script>" + safe + "</script>";
  }
  // All scripts go in one block at one position, in the order given.
  html.insert(script_position(html), tags);
  return html;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Server> server, tcp::socket socket)
      : server_(std::move(server)), stream_(std::move(socket)) {}

  void read() {
    // A fresh parser for each request: a Beast parser handles one message, and its limits must be
    // set before reading.
    parser_.emplace();
    parser_->header_limit(16 << 10);
    parser_->body_limit(max_http_body);
    // Idle connections and slow requests are cut after 60 seconds.
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
  }

 private:
  void on_read(beast::error_code ec) {
    if (ec) {
      // Any error other than a clean end of stream just drops the session; on end of stream the
      // send side is shut first.
      if (ec != http::error::end_of_stream) return;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
      return;
    }
    auto request = parser_->release();
    const auto header = [&](http::field field) -> std::string_view {
      auto it = request.find(field);
      return it == request.end() ? std::string_view() : std::string_view(it->value());
    };
    RequestFacts facts;
    facts.host = header(http::field::host);
    // An absent Origin stays unset, so check() treats it as no origin, while a present but empty
    // one must still match.
    if (request.find(http::field::origin) != request.end()) facts.origin = header(http::field::origin);
    facts.target = request.target();
    facts.cookie = header(http::field::cookie);
    facts.websocket = websocket::is_upgrade(request);
    const std::string_view target = request.target();
    // Query and fragment are cut off, so "/app.js?v=2" looks up "/app.js".
    const std::string_view path = target.substr(0, target.find_first_of("?#"));

    // Every request, WebSocket upgrades included, passes the host, origin and token check before
    // anything else.
    if (server_->auth.check(facts)) return respond(text_response(request, http::status::forbidden, "Forbidden\n"));
    if (facts.websocket) {
      if (path != protocol::websocket_path)
        return respond(text_response(request, http::status::not_found, "Not found\n"));
      // The upgraded socket must not inherit the 60-second HTTP timer; the WebSocket session sets
      // its own timeouts.
      stream_.expires_never();
      // The socket leaves this stream, so this HttpSession reads no more and is freed once its
      // last handler returns.
      std::make_shared<IpcSession>(server_, stream_.release_socket())->start(std::move(request));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return respond(text_response(request, http::status::method_not_allowed, "Method not allowed\n"));

    // A plain substring test: any "token=" in the target makes the response set the cookie, so
    // later requests pass without the token in the URL.
    const bool token_in_url = target.find("token=") != std::string_view::npos;
    // The root path maps to /index.html; every other path goes to the app's asset lookup as it is.
    auto asset = server_->app.asset(path == "/" ? "/index.html" : path);
    if (!asset) return respond(text_response(request, http::status::not_found, "Not found\n"));
    http::response<http::string_body> response{http::status::ok, request.version()};
    std::string body(asset->bytes.begin(), asset->bytes.end());
    // Only HTML gets the page scripts injected and is never stored in a cache; other assets must
    // be revalidated before reuse.
    const bool html = asset->mime_type.starts_with("text/html");
    if (html) body = with_page_scripts(std::move(body), server_->app.page_scripts());
    response.set(http::field::content_type, asset->mime_type);
    response.set(http::field::cache_control, html ? "no-store" : "no-cache");
    if (token_in_url) response.set(http::field::set_cookie, server_->auth.cookie());
    secure_headers(response);
    response.body() = std::move(body);
    response.prepare_payload();
    // prepare_payload ran with the body, so a HEAD response keeps the GET's Content-Length but
    // sends no body.
    if (request.method() == http::verb::head) response.body().clear();
    response.keep_alive(request.keep_alive());
    respond(std::move(response));
  }

  static void secure_headers(http::response<http::string_body>& response) {
    response.set("Referrer-Policy", "no-referrer");  // the token is in the URL
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
  }

  static http::response<http::string_body> text_response(const http::request<http::string_body>& request,
                                                         http::status status, std::string text) {
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    secure_headers(response);
    response.body() = std::move(text);
    response.prepare_payload();
    response.keep_alive(request.keep_alive());
    return response;
  }

  void respond(http::response<http::string_body> response) {
    // The response lives on the heap and is held by the completion handler, because async_write
    // refers to it until it finishes.
    auto shared = std::make_shared<http::response<http::string_body>>(std::move(response));
    http::async_write(stream_, *shared, [self = shared_from_this(), shared](beast::error_code ec, std::size_t) {
      if (ec) return;
      // need_eof is true when the response closes the connection, e.g. with keep-alive off;
      // otherwise the next request is read on the same connection.
      if (shared->need_eof()) {
        stream_shutdown(self->stream_);
        return;
      }
      self->read();
    });
  }

  static void stream_shutdown(beast::tcp_stream& stream) {
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  std::shared_ptr<Server> server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

// Each accept re-arms itself, even after a failed accept; only cancellation, when the acceptor is
// closed, ends the chain.
void accept(std::shared_ptr<Server> server, std::shared_ptr<tcp::acceptor> acceptor) {
  acceptor->async_accept([server, acceptor](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      // Small frames (one video packet, one answer) must not wait for the peer's delayed ACK.
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<HttpSession>(server, std::move(socket))->read();
    }
    accept(server, acceptor);
  });
}

// --- the port ------------------------------------------------------------------------------------

std::optional<std::uint16_t> remembered_port(const std::optional<std::filesystem::path>& file) {
  // Unreadable, empty, zero or out-of-range content means no remembered port; "70000" is rejected.
  if (!file) return std::nullopt;
  std::ifstream in(*file);
  unsigned port = 0;
  if (!(in >> port) || port == 0 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

void remember_port(const std::optional<std::filesystem::path>& file, std::uint16_t port) {
  if (!file) return;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  // The port goes to a side file that is then renamed over the real one, so a reader never sees a
  // half-written port.
  auto temp = *file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << port << '\n';
    if (!out) return;
  }
  // Errors are ignored; without a stored port the next run just binds a fresh one.
  std::filesystem::rename(temp, *file, ec);
}

std::expected<tcp::acceptor, std::string> bind(asio::io_context& io, const asio::ip::address& address,
                                                std::uint16_t port) {
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  // reuse_address lets a restart bind the same port while old connections linger in TIME_WAIT.
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // Once ec is set the later steps are skipped, so this is the message of the first failing step.
  if (ec) return std::unexpected(ec.message());
  return acceptor;
}

// --- the backend ---------------------------------------------------------------------------------

class BrowserBackend final : public Backend {
 public:
  BrowserBackend(std::shared_ptr<Loop> loop, std::shared_ptr<Server> server,
                 std::shared_ptr<tcp::acceptor> acceptor)
      : loop_(std::move(loop)), server_(std::move(server)), acceptor_(std::move(acceptor)),
        signals_(loop_->io, SIGINT, SIGTERM) {
    const auto& windows = server_->app.context().windows;
    // With no configured windows, one window with a default config is created so label lookups
    // have something to find.
    if (windows.empty())
      windows_.push_back(std::make_unique<BrowserWindow>(WindowConfig{}));
    for (const auto& config : windows) windows_.push_back(std::make_unique<BrowserWindow>(config));
  }

  ~BrowserBackend() override {
    // The loop is marked ended before the acceptor closes, so wakes arriving during teardown post
    // nothing.
    loop_->ended = true;
    beast::error_code ignored;
    // Closing cancels the pending accept, which completes with operation_aborted and stops
    // re-arming.
    acceptor_->close(ignored);
  }

  std::expected<void, std::string> run(std::function<void()> on_ready) override {
    auto& io = loop_->io;
    const auto port = acceptor_->local_endpoint().port();
    const auto& name = server_->app.context().product_name;
    // The token is printed in the URL; opening that link makes the server set the cookie for later
    // requests.
    std::cout << (name.empty() ? std::string("Morvantel") : name) << " is running at http://"
              << acceptor_->local_endpoint().address().to_string() << ":" << port
              << "/?token=" << server_->auth.token() << std::endl;
    accept(server_, acceptor_);
    // SIGINT or SIGTERM asks the app to exit with code 0; a cancelled wait does nothing.
    signals_.async_wait([app = server_->app](beast::error_code ec, int) {
      if (!ec) app.request_exit(0);
    });
    // on_ready runs on the loop thread as the first handler, after accepting has been armed.
    asio::post(io, std::move(on_ready));
    try {
      // The pending accept and the signal wait keep run() going until stop() is called or the work
      // runs out.
      io.run();
    } catch (const std::exception& e) {
      loop_->ended = true;
      return std::unexpected(std::string(e.what()));
    }
    loop_->ended = true;
    return {};
  }

  void stop() override {
    loop_->ended = true;
    // Stopping leaves pending handlers queued; they are destroyed with the io_context, which
    // closes the sessions' sockets.
    loop_->io.stop();
  }

  bool post(std::function<void()> fn) override {
    // A false return tells the caller the function will never run.
    if (loop_->ended) return false;
    asio::post(loop_->io, std::move(fn));
    return true;
  }

  Window* window(std::string_view label) override {
    for (auto& window : windows_)
      if (window->label() == label) return window.get();
    return nullptr;
  }

 private:
  std::shared_ptr<Loop> loop_;  // first in, last out: the other members use its io_context
  std::shared_ptr<Server> server_;
  std::shared_ptr<tcp::acceptor> acceptor_;
  // It is bound to the loop's io_context, so it must be destroyed before loop_, as the reverse
  // declaration order ensures.
  asio::signal_set signals_;
  std::vector<std::unique_ptr<BrowserWindow>> windows_;
};

}  // namespace

BackendFactory browser_backend(BrowserOptions options) {
  return [options](const App& app) -> std::expected<std::unique_ptr<Backend>, std::string> {
    beast::error_code ec;
    auto address = asio::ip::make_address(options.address, ec);
    if (ec) return std::unexpected("invalid address " + options.address);
    auto loop = std::make_shared<Loop>();

    std::optional<tcp::acceptor> acceptor;
    // An explicit port must bind or the backend fails. Port 0 means the remembered port is tried
    // first, then any free port.
    if (options.port != 0) {
      auto bound = bind(loop->io, address, options.port);
      if (!bound) return std::unexpected("cannot listen on port " + std::to_string(options.port) + ": " + bound.error());
      acceptor.emplace(std::move(*bound));
    } else {
      if (auto port = remembered_port(options.port_file))
        if (auto bound = bind(loop->io, address, *port)) acceptor.emplace(std::move(*bound));
      if (!acceptor) {
        auto bound = bind(loop->io, address, 0);
        if (!bound) return std::unexpected("cannot listen: " + bound.error());
        acceptor.emplace(std::move(*bound));
      }
      // The port actually bound is stored, so the next run tries the same one.
      remember_port(options.port_file, acceptor->local_endpoint().port());
    }

    std::string token;
    try {
      // A fresh token each launch; failing to get random bytes aborts backend creation with that
      // message.
      token = BrowserAuth::random_token();
    } catch (const std::exception& e) {
      return std::unexpected(std::string(e.what()));
    }
    // The auth takes the bound port, which differs from options.port when 0 was asked for.
    auto server = std::make_shared<Server>(
        Server{app, loop, BrowserAuth(acceptor->local_endpoint().port(), std::move(token))});
    return std::make_unique<BrowserBackend>(loop, server,
                                            std::make_shared<tcp::acceptor>(std::move(*acceptor)));
  };
}

}  // namespace platform::shell
