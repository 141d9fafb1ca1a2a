#include "web/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pool of threads that grows by one whenever a job finds no thread free,
// up to most; the threads stay until the pool shuts down.
class GrowingPool : public httplib::TaskQueue {
 public:
  explicit GrowingPool(std::size_t most) : most_(std::max<std::size_t>(most, 1)) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < most_) {
      threads_.emplace_back([this] { Work(); });
    } else {
      wake_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(hold, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (jobs_.empty()) return;  // stopping, every job done
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      hold.unlock();
      job();
      hold.lock();
    }
  }

  const std::size_t most_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

}  // namespace

// One client's connection: the bytes of its requests read through a buffer
// of our own, under the limits of the request under way.
class HttpServer::Connection : public httplib::Stream {
 public:
  Connection(int fd, const HttpLimits& limits, SSL_CTX* tls) : fd_(fd), limits_(limits), tls_(tls) {
    // An answer's head and body go in two writes: without this the body
    // waits for the client's delayed acknowledgement of the head.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Connection() override {
    if (linger_) Linger();
    if (ssl_ != nullptr) {
      if (handshaken_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

  // The TLS handshake, within the time one request may take.
  bool Handshake() {
    if (tls_ == nullptr) return true;
    ssl_ = SSL_new(tls_);
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1) return false;
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const std::int64_t deadline = NowMs() + limits_.requestMs;
    bool done = false;
    for (;;) {
      const int result = SSL_accept(ssl_);
      if (result == 1) {
        done = true;
        break;
      }
      const int error = SSL_get_error(ssl_, result);
      short events = 0;
      if (error == SSL_ERROR_WANT_READ) events = POLLIN;
      if (error == SSL_ERROR_WANT_WRITE) events = POLLOUT;
      if (events == 0 || !Wait(events, static_cast<int>(std::min<std::int64_t>(limits_.readTimeoutMs,
                                                                               deadline - NowMs())))) {
        break;
      }
    }
    ERR_clear_error();
    ::fcntl(fd_, F_SETFL, flags);
    handshaken_ = done;
    return done;
  }

  // Waits for the next request: true when bytes of it are there, false
  // when the connection idled past the keep-alive time, or the server stops.
  bool AwaitRequest(int stopFd) {
    if (Buffered()) return true;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready = 0;
    do {
      ready = ::poll(fds, 2, limits_.keepAliveMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (fds[1].revents & POLLIN) == 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }

  // A request begins: its head may take headBytes, and all of it requestMs.
  void StartRequest() {
    deadline_ = NowMs() + limits_.requestMs;
    taken_ = 0;
    budget_ = limits_.headBytes;
    tooLarge_ = false;
    closeAfter_ = false;
  }
  // Its head is read: the body may take the body's bytes, framing and all
  // (chunk sizes of a chunked body: a route's reader counts the body's own
  // bytes and refuses past bodyBytes).
  void StartBody() {
    taken_ = 0;
    budget_ = limits_.bodyBytes * 2 + limits_.headBytes;
  }

  bool tooLarge() const { return tooLarge_; }
  bool closeAfter() const { return closeAfter_; }
  // Closes once the answer is written, reading on for a while what the
  // client still sends (a body it was refused), so that it gets to read
  // the answer rather than a reset.
  void CloseAfter() {
    closeAfter_ = true;
    linger_ = true;
  }

  bool is_readable() const override { return Buffered() || Wait(POLLIN, 0); }

  bool is_writable() const override {
    pollfd fd = {fd_, POLLOUT | POLLRDHUP, 0};
    int ready = 0;
    do {
      ready = ::poll(&fd, 1, limits_.writeTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (fd.revents & (POLLERR | POLLHUP | POLLRDHUP)) == 0 && (fd.revents & POLLOUT) != 0;
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (size == 0) return 0;
    if (start_ == end_) {
      if (!Fill()) return -1;
      if (start_ == end_) return 0;  // the client closed
    }
    std::size_t n = std::min(size, end_ - start_);
    if (taken_ + n > budget_) {
      tooLarge_ = true;
      closeAfter_ = true;
      return -1;
    }
    std::memcpy(ptr, buffer_ + start_, n);
    start_ += n;
    taken_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (size == 0) return 0;
    if (!Wait(POLLOUT, limits_.writeTimeoutMs)) return -1;
    if (ssl_ != nullptr) {
      const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      if (n <= 0) {
        ERR_clear_error();
        return -1;
      }
      return n;
    }
    ssize_t n = 0;
    do {
      n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, ip, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) AddressOf(address, ip, port);
  }

  socket_t socket() const override { return fd_; }

 private:
  static constexpr int kLingerMs = 1000;
  static constexpr std::size_t kLingerBytes = std::size_t{8} << 20;

  void Linger() {
    if (ssl_ != nullptr) {
      if (handshaken_) SSL_shutdown(ssl_);
    } else {
      ::shutdown(fd_, SHUT_WR);
    }
    const std::int64_t until = NowMs() + kLingerMs;
    std::size_t read = 0;
    while (read < kLingerBytes && Wait(POLLIN, static_cast<int>(until - NowMs()))) {
      ssize_t n = 0;
      if (ssl_ != nullptr) {
        n = SSL_read(ssl_, buffer_, sizeof buffer_);
        if (n <= 0) ERR_clear_error();
      } else {
        n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      }
      if (n <= 0) break;
      read += static_cast<std::size_t>(n);
    }
  }

  bool Buffered() const { return start_ < end_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }

  // Waits for the descriptor to be ready for events, at most ms.
  bool Wait(short events, int ms) const {
    if (ms < 0) ms = 0;
    pollfd fd = {fd_, events, 0};
    int ready = 0;
    do {
      ready = ::poll(&fd, 1, ms);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (fd.revents & (events | POLLHUP | POLLERR)) != 0;
  }

  // Reads what has come into the buffer, waiting no longer than the read
  // timeout or the request's deadline allow.
  bool Fill() {
    start_ = end_ = 0;
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      const std::int64_t left = deadline_ - NowMs();
      if (left <= 0 || !Wait(POLLIN, static_cast<int>(std::min<std::int64_t>(limits_.readTimeoutMs, left)))) {
        closeAfter_ = true;
        return false;
      }
    }
    ssize_t n = 0;
    if (ssl_ != nullptr) {
      const int got = SSL_read(ssl_, buffer_, sizeof buffer_);
      if (got <= 0) {
        const int error = SSL_get_error(ssl_, got);
        ERR_clear_error();
        if (error == SSL_ERROR_ZERO_RETURN) return true;
        return false;
      }
      n = got;
    } else {
      do {
        n = ::recv(fd_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return false;
    }
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  int fd_;
  const HttpLimits& limits_;
  SSL_CTX* tls_;
  SSL* ssl_ = nullptr;
  bool handshaken_ = false;
  char buffer_[16384];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::int64_t deadline_ = 0;
  std::size_t taken_ = 0;
  std::size_t budget_ = 0;
  bool tooLarge_ = false;
  bool closeAfter_ = false;
  bool linger_ = false;
};

namespace {

thread_local HttpServer::Connection* currentConnection = nullptr;

}  // namespace

HttpServer::HttpServer(const HttpLimits& limits, SSL_CTX* tls)
    : limits_(limits), tls_(tls), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  const std::size_t workers = limits_.workers;
  new_task_queue = [workers] { return new GrowingPool(workers); };
  set_read_timeout(std::chrono::milliseconds(limits_.readTimeoutMs));
  set_write_timeout(std::chrono::milliseconds(limits_.writeTimeoutMs));
  set_keep_alive_timeout(std::max(1, limits_.keepAliveMs / 1000));
  set_keep_alive_max_count(static_cast<std::size_t>(limits_.requestsPerConnection));
  set_payload_max_length(limits_.bodyBytes);
  // The library's own options take SO_REUSEPORT too, with which a second
  // server on the same port would share its connections with the first.
  set_socket_options([](socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  set_post_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    if (onAnswer_) onAnswer_(request, response);
    // The library's refusals of a request it could not read whole leave
    // the connection where the next request cannot be found.
    const int status = response.status;
    if (status == 400 || status == 408 || status == 413 || status == 414 || status == 431 || stopping_) {
      CloseConnection();
    }
    if (currentConnection != nullptr && currentConnection->closeAfter()) {
      response.headers.erase("Keep-Alive");
      response.set_header("Connection", "close");
    }
  });
}

HttpServer::~HttpServer() {
  if (stopFd_ >= 0) ::close(stopFd_);
}

int HttpServer::Bind(const std::string& host, int port, std::string& error) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound < 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return -1;
  }
  // The library listens with a backlog of five, too few for a browser's
  // connections and a benchmark's at once.
  ::listen(svr_sock_, 1024);
  return bound;
}

bool HttpServer::Run() { return listen_after_bind(); }

void HttpServer::Stop() {
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
  stop();
}

void HttpServer::CloseConnection() {
  if (currentConnection != nullptr) currentConnection->CloseAfter();
}

bool HttpServer::RequestTooLarge() { return currentConnection != nullptr && currentConnection->tooLarge(); }

bool HttpServer::process_and_close_socket(socket_t sock) {
  Connection connection(sock, limits_, tls_);
  if (!connection.Handshake()) return false;
  for (int served = 0; served < limits_.requestsPerConnection; ++served) {
    if (stopping_ || !connection.AwaitRequest(stopFd_)) break;
    connection.StartRequest();
    const bool last = served + 1 == limits_.requestsPerConnection;
    bool closed = false;
    currentConnection = &connection;
    const bool answered =
        process_request(connection, last, closed, [&connection](httplib::Request&) { connection.StartBody(); });
    currentConnection = nullptr;
    if (!answered || closed || connection.closeAfter()) break;
  }
  return true;
}

std::unique_ptr<SSL_CTX, SslContextFree> MakeTlsContext(const std::string& certFile, const std::string& keyFile,
                                                        std::string& error) {
  std::unique_ptr<SSL_CTX, SslContextFree> ctx(SSL_CTX_new(TLS_server_method()));
  auto fail = [&](const std::string& what) {
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    error = what + ": " + reason;
    return nullptr;
  };
  if (!ctx) return fail("cannot make a TLS context");
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1) {
    return fail("cannot use the certificate " + certFile);
  }
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    return fail("cannot use the key " + keyFile);
  }
  if (SSL_CTX_check_private_key(ctx.get()) != 1) return fail("the key " + keyFile + " is not the certificate's");
  return ctx;
}
