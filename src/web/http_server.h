// The HTTP server under `tarvik serve`: cpp-httplib parses requests and
// writes answers, and this class runs each connection itself, so that
// every limit is ours to set: how long a connection may idle between
// requests, how long one request may take from its first byte to its last,
// how many bytes its head and its body may hold, and when a connection is
// closed rather than read on (a body left unread, a refusal). TLS, when
// asked for, is OpenSSL's on the same descriptor.
//
// Every connection is served by a thread of its own from a pool that grows
// as connections come (up to HttpLimits::workers), so that idle keep-alive
// connections and open event streams never keep a new client waiting for a
// worker; an idle connection is cut after keepAliveMs.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <httplib.h>
#include <memory>
#include <string>

struct HttpLimits {
  int keepAliveMs = 5000;     // an idle connection, before and between requests
  int readTimeoutMs = 5000;   // the longest wait for the next bytes of a request
  int writeTimeoutMs = 5000;  // the longest wait for the client to take more bytes
  int requestMs = 20000;      // a whole request, from its first byte to its last
  std::size_t headBytes = 64 * 1024;        // the request line and headers
  std::size_t bodyBytes = std::size_t{1} << 20;  // a request body, as the routes read it
  std::size_t workers = 1024;               // connections served at once
  int requestsPerConnection = 1000;
};

class HttpServer : public httplib::Server {
 public:
  // tls: the context for HTTPS, or nullptr for plain HTTP; it must outlive
  // the server.
  HttpServer(const HttpLimits& limits, SSL_CTX* tls);
  ~HttpServer() override;

  // Binds to host (a numeric address) and port (0: any free one); the port
  // bound, or -1 with error set.
  int Bind(const std::string& host, int port, std::string& error);
  // Serves until Stop; the requests in flight are answered first.
  bool Run();
  // Stops taking connections and wakes the idle ones, which close.
  void Stop();
  bool stopping() const { return stopping_; }
  const HttpLimits& limits() const { return limits_; }

  // For the request being handled on this thread: closes its connection
  // once the answer is written (a body that was not read, a refusal).
  static void CloseConnection();
  // Whether the request's bytes went past what a request may hold.
  static bool RequestTooLarge();

  // Called on every answer just before it is written, the library's own
  // refusals (a request that is not HTTP, a line too long) among them.
  void OnAnswer(std::function<void(const httplib::Request&, httplib::Response&)> hook) { onAnswer_ = std::move(hook); }

  class Connection;

 private:
  bool process_and_close_socket(socket_t sock) override;

  HttpLimits limits_;
  SSL_CTX* tls_;
  int stopFd_;  // an eventfd, readable once the server stops
  std::atomic<bool> stopping_{false};
  std::function<void(const httplib::Request&, httplib::Response&)> onAnswer_;
};

// A context for HTTPS from a certificate chain file and its key (PEM);
// nullptr with error set when either cannot be used.
struct SslContextFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
std::unique_ptr<SSL_CTX, SslContextFree> MakeTlsContext(const std::string& certFile, const std::string& keyFile,
                                                        std::string& error);
