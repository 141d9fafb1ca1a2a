#include "web/serve_command.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <thread>

#include "commands/base_options.h"
#include "commands/columns.h"
#include "commands/command_table.h"
#include "commands/standard_output.h"
#include "records/quoted_input.h"
#include "web/http_server.h"
#include "web/secrets.h"
#include "web/web_app.h"

namespace {

constexpr int kBadUse = 2;

int Fail(const std::string& message) {
  FlushOut();
  std::fprintf(stderr, "tarvik: %s\n", WithoutControls(message).c_str());
  return kBadUse;
}

// Where --listen says to listen: the address as given (a name or a
// number), the numeric address it stands for, and the port.
struct ListenAddress {
  std::string given;
  std::string numeric;
  int port = 0;
  bool loopback = false;
  bool v6 = false;
};

bool IsLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
  }
  return false;
}

bool ParseListen(const std::string& text, ListenAddress& address, std::string& why) {
  const std::size_t colon = text.find_last_of(':');
  const std::string port = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  std::string host = colon == std::string::npos ? text : text.substr(0, colon);
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    why = "--listen '" + QuotedInput(text) + "' is not ADDRESS:PORT (a port 0 to 65535)";
    return false;
  }
  address.port = std::stoi(port);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host.find_first_of("[]/ ") != std::string::npos) {
    why = "--listen '" + QuotedInput(text) + "' names no address";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0 || found == nullptr) {
    why = "--listen: cannot find the address of '" + QuotedInput(host) + "': " + ::gai_strerror(error);
    return false;
  }
  char numeric[INET6_ADDRSTRLEN] = {};
  ::getnameinfo(found->ai_addr, found->ai_addrlen, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST);
  address.loopback = IsLoopback(found->ai_addr);
  address.v6 = found->ai_family == AF_INET6;
  ::freeaddrinfo(found);
  address.numeric = numeric;
  address.given = host;
  if (address.numeric == "0.0.0.0" || address.numeric == "::") {
    why = "--listen " + QuotedInput(text) + " is every address; give the one address to serve on";
    return false;
  }
  return true;
}

std::string HostValue(const std::string& host, bool v6, int port) {
  return (v6 && host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

struct ServeOptions {
  BaseOptions base;
  std::string listen = "127.0.0.1:8023";
  std::string tlsCert;
  std::string tlsKey;
  std::string tokenFile;
};

// Reads the command line into options; false with status set when the run
// ends here (help shown, or bad use reported).
bool ParseServeOptions(int argc, char** argv, ServeOptions& options, int& status) {
  CLI::App app{"Serve the user base as a web page: find, edit, chart and undo in a browser.", "tarvik serve"};
  UseCommandHelp(app);
  app.set_help_flag("-h,--help", "this text");
  AddBaseOptions(app, options.base);
  app.add_option("--listen", options.listen,
                 "the address and port to serve on (default 127.0.0.1:8023; port 0 takes any free one); an address "
                 "that is not the machine's own loopback needs --tls-cert and --tls-key")
      ->type_name("ADDRESS:PORT");
  app.add_option("--tls-cert", options.tlsCert, "serve HTTPS with this certificate chain (PEM)")->type_name("FILE");
  app.add_option("--tls-key", options.tlsKey, "the certificate's private key (PEM)")->type_name("FILE");
  app.add_option("--token-file", options.tokenFile,
                 "take the login token from the first line of this file (private to its owner) instead of a fresh one")
      ->type_name("FILE");
  app.footer(
      "The login address printed at the start holds a token good for the whole run. Reach the page from another "
      "machine through an SSH tunnel, the same port at both ends.");
  EndHelpWithExamples(app,
                 "tarvik serve --users /bbs/data/users.bin\n"
                 "ssh -N -L 8023:127.0.0.1:8023 sysop@bbs.example.org  # from your machine");
  try {
    app.parse(argc - 1, argv + 1);
  } catch (const CLI::CallForHelp&) {
    Out(app.help());
    status = FinishOutput(0);
    return false;
  } catch (const CLI::ParseError& failure) {
    status = Fail(std::string(failure.what()) + " (see tarvik serve --help)");
    return false;
  }
  return true;
}

// The options checked against each other: where to listen, and whether
// serving there is allowed (anything but loopback needs HTTPS).
bool CheckServeOptions(ServeOptions& options, ListenAddress& listen, bool& tls, std::string& why) {
  if (!FinishBaseOptions(options.base, why)) return false;
  if (!ParseListen(options.listen, listen, why)) return false;
  tls = !options.tlsCert.empty() || !options.tlsKey.empty();
  if (tls && (options.tlsCert.empty() || options.tlsKey.empty())) {
    why = "--tls-cert and --tls-key go together";
    return false;
  }
  if (!listen.loopback && !tls) {
    why = "--listen " + QuotedInput(options.listen) +
          " is not a loopback address; the page shows callers' personal data, so serving it there needs HTTPS "
          "(--tls-cert FILE --tls-key FILE), or reach 127.0.0.1 through an SSH tunnel";
    return false;
  }
  return true;
}

// The user base made ready to serve: readable, settled, writable; and the
// login token taken or made.
bool PrepareToServe(const ServeOptions& options, WebSettings& settings, std::string& why) {
  {
    std::unique_ptr<RecordReader> reader = RecordReader::Open(options.base.users,
                                                              static_cast<std::size_t>(options.base.recordSize), why);
    if (!reader) return false;
  }
  settings.base = options.base;
  WebBase probe(options.base);
  for (const std::string& line : probe.SettleAtStart()) std::fprintf(stderr, "tarvik: %s\n", WithoutControls(line).c_str());
  if (!probe.CheckWritable(why)) return false;
  if (!options.tokenFile.empty()) return ReadTokenFile(options.tokenFile, settings.token, why);
  settings.token = RandomHex(16);
  return true;
}

// Blocks the signals that stop the server, so that a thread of their own
// can wait for them.
sigset_t BlockStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  return stops;
}

// The scheme, the Host values taken and the cookie's name, for the port
// the server was bound to.
void DescribeSite(WebSite& site, const ListenAddress& listen, bool tls, int port) {
  site.scheme = tls ? "https" : "http";
  site.hosts.push_back(HostValue(listen.given, listen.v6, port));
  if (listen.numeric != listen.given) site.hosts.push_back(HostValue(listen.numeric, listen.v6, port));
  if (listen.loopback) site.hosts.push_back(HostValue("localhost", false, port));
  site.cookie = "tarvik_" + std::to_string(port);
}

std::string LoginLine(const ServeOptions& options, const ListenAddress& listen, bool tls, int port,
                      const std::string& token) {
  const std::string origin = (tls ? "https://" : "http://") + HostValue(listen.given, listen.v6, port);
  return options.tokenFile.empty() ? "Log in at " + origin + "/login?token=" + token + "\n"
                                   : "Log in at " + origin + "/login with the token in " + options.tokenFile + "\n";
}

// Runs the server until a stop signal comes or it fails; false when it
// failed.
bool ServeUntilStopped(HttpServer& server, WebApp& web, const sigset_t& stops) {
  std::thread signals([&] {
    int signal = 0;
    sigwait(&stops, &signal);
    web.hub().Stop();
    server.Stop();
  });
  const bool served = server.Run();
  if (!server.stopping()) pthread_kill(signals.native_handle(), SIGTERM);
  signals.join();
  return served;
}

}  // namespace

int RunServe(int argc, char** argv) {
  ServeOptions options;
  int status = 0;
  if (!ParseServeOptions(argc, argv, options, status)) return status;
  std::string why;
  ListenAddress listen;
  bool tls = false;
  if (!CheckServeOptions(options, listen, tls, why)) return Fail(why);
  WebSettings settings;
  if (!PrepareToServe(options, settings, why)) return Fail(why);
  std::unique_ptr<SSL_CTX, SslContextFree> context;
  if (tls) {
    context = MakeTlsContext(options.tlsCert, options.tlsKey, why);
    if (!context) return Fail(why);
  }
  const sigset_t stops = BlockStopSignals();

  HttpServer server(HttpLimits{}, context.get());
  const int port = server.Bind(listen.numeric, listen.port, why);
  if (port < 0) return Fail(why);
  DescribeSite(settings.site, listen, tls, port);
  const std::string token = settings.token;
  WebApp web(std::move(settings));
  web.Attach(server);
  BaseWatch watch(web.base(), web.hub());
  if (!watch.Start(why)) return Fail(why);

  Out(LoginLine(options, listen, tls, port, token));
  FlushOut();
  if (OutputFailed()) {
    server.Stop();
    return FinishOutput(0);
  }

  const bool served = ServeUntilStopped(server, web, stops);
  watch.Stop();
  if (!served && !server.stopping()) return Fail("the server stopped: " + std::string(std::strerror(errno)));
  return FinishOutput(0);
}
