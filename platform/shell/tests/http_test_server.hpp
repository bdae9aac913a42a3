// A one-thread HTTP/1.1 server on 127.0.0.1 and an ephemeral port, for plug-in tests: it answers
// each request from a handler, or, when silent, accepts and never answers.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http_test {

// What answer() parsed from one request: the method and target from the request line, and a body
// of exactly Content-Length bytes.
struct Received {
  std::string method, target, body;
};

// The defaults give a 200 JSON reply with an empty body.
struct Reply {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
};

class Server {
 public:
  using Handler = std::function<Reply(const Received&)>;

  // Port 0 lets the system pick a free port, which port() reads back. The serving thread starts
  // only in the constructor body, once every member it uses has been built.
  explicit Server(Handler handler, bool silent = false)
      : handler_(std::move(handler)), silent_(silent), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    // stopping_ is set before the wake-up connection, so serve() returns after accepting that
    // connection instead of answering or holding it.
    stopping_ = true;
    boost::system::error_code ec;
    {
      // Wakes the blocking accept.
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket poke(io);
      poke.connect({boost::asio::ip::make_address("127.0.0.1"), port()}, ec);
    }
    {
      std::lock_guard lock(mutex_);
      // In silent mode the held sockets are closed here, which ends any client still waiting on
      // them.
      for (auto& s : held_) s.close(ec);
    }
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // Returns a copy under the lock, since the server thread may append at the same time.
  std::vector<Received> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Serves one connection at a time on its own thread. Silent mode keeps each accepted socket open
  // without reading it, so the client waits until its own timeout.
  void serve() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) return;
      if (silent_) {
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(socket));
        continue;
      }
      answer(socket);
    }
  }

  void answer(boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    boost::asio::streambuf buffer;
    // read_until may read past the blank line. header_end counts up to and including that line,
    // and whatever follows it in the buffer is the start of the body.
    auto header_end = boost::asio::read_until(socket, buffer, "\r\n\r\n", ec);
    if (ec) return;
    std::string head(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_begin(buffer.data()) + header_end);
    buffer.consume(header_end);
    Received r;
    // For "POST /events HTTP/1.1" this gives method "POST" and target "/events".
    auto sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    r.method = head.substr(0, sp1);
    r.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t length = 0;
    // Only these two spellings of the header are recognised. Without either, length stays 0 and
    // the body is empty.
    for (std::string key : {"Content-Length: ", "content-length: "})
      if (auto at = head.find(key); at != std::string::npos) length = std::stoul(head.substr(at + key.size()));
    if (buffer.size() < length) boost::asio::read(socket, buffer, boost::asio::transfer_exactly(length - buffer.size()), ec);
    r.body.assign(boost::asio::buffers_begin(buffer.data()), boost::asio::buffers_begin(buffer.data()) + length);
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before the handler runs, so it counts even if the client never
      // reads the reply.
      requests_.push_back(r);
    }
    Reply reply = handler_(r);
    // Connection: close, together with the shutdown below, means each connection carries exactly
    // one request and one reply.
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\nContent-Type: " + reply.content_type +
                      "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" +
                      reply.body;
    boost::asio::write(socket, boost::asio::buffer(out), ec);
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }

  Handler handler_;
  bool silent_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<Received> requests_;
  std::vector<boost::asio::ip::tcp::socket> held_;
  std::thread thread_;
};

}  // namespace http_test
