// `tarvik serve` as a sysop starts it: what it refuses before it serves,
// the line it prints, HTTPS, and the stop on SIGTERM.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/binary_run.h"
#include "web_support.h"

namespace {

// A self-signed certificate for 127.0.0.1 and its key, as PEM files.
void MakeCertificate(const std::string& certFile, const std::string& keyFile) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  ASSERT_NE(key, nullptr);
  X509* cert = X509_new();
  // The version field counts from zero, so 2 stands for X.509 version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Both times are offsets in seconds from now: valid since a minute ago and for one more hour.
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer equal to subject is what makes it self-signed. It has to be set before X509_sign,
  // because the signature covers every field set above.
  X509_set_issuer_name(cert, name);
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  std::FILE* out = std::fopen(certFile.c_str(), "w");
  PEM_write_X509(out, cert);
  std::fclose(out);
  out = std::fopen(keyFile.c_str(), "w");
  // With no cipher given, the key is written unencrypted, so loading it needs no passphrase.
  PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(out);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST(ServeTls, HttpsServesThePagesAndTheSessionCookieIsSecure) {
  TempDir keys;
  MakeCertificate(keys.path() + "cert.pem", keys.path() + "key.pem");
  std::string error;
  // The server gets only the raw pointer from context.get(), so the context is declared before web
  // and is destroyed after it.
  const auto context = MakeTlsContext(keys.path() + "cert.pem", keys.path() + "key.pem", error);
  ASSERT_TRUE(context) << error;
  WebRun web(WebRecords(10), HttpLimits{}, context.get());
  httplib::SSLClient client("127.0.0.1", web.port);
  // No authority vouches for the self-signed certificate, so verification would end the handshake
  // before any request.
  client.enable_server_certificate_verification(false);
  const httplib::Result login = client.Get(("/login?token=" + kWebToken).c_str());
  ASSERT_TRUE(login) << httplib::to_string(login.error());
  EXPECT_EQ(login->status, 303);
  const std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_TRUE(cookie.ends_with("; Path=/; HttpOnly; SameSite=Strict; Secure")) << cookie;
  // A Cookie header carries only name=value, so the attributes from the first semicolon on are cut
  // off.
  const httplib::Result page = client.Get("/users", {{"Cookie", cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // A form's origin is the https one.
  const std::string session = cookie.substr(0, cookie.find(';'));
  const httplib::Result plainOrigin = client.Post("/logout", {{"Cookie", session}, {"Origin", "http://" + web.host}},
                                                  "csrf=x", "application/x-www-form-urlencoded");
  ASSERT_TRUE(plainOrigin);
  EXPECT_EQ(plainOrigin->status, 403);
  // Plain HTTP on the TLS port gets no page.
  const httplib::Result plain = web.Client().Get("/login");
  // Either outcome passes: no response at all, or a response with a status other than 200.
  EXPECT_FALSE(plain && plain->status == 200);
  EXPECT_FALSE(MakeTlsContext(keys.path() + "cert.pem", keys.path() + "missing.pem", error));
  EXPECT_TRUE(error.starts_with("cannot use the key " + keys.path() + "missing.pem: ")) << error;
}

// A user base of twelve records in a directory of its own. Members are initialised in declaration
// order, so dir must stay above users, whose path is built from it; the constructor body then
// writes the file.
struct Base {
  TempDir dir;
  std::string users = dir.path() + "users.bin";
  Base() { WriteFileBytes(users, UserBaseBytes(WebRecords(12))); }
};

TEST(ServeCommand, WhatItRefusesBeforeItServesEachOneLineAndStatus2) {
  Base base;
  const std::string tokenFile = base.dir.path() + "token";
  // Forty characters are long enough for a token, so the mode 0644 set next is the only thing left
  // to refuse.
  WriteFileBytes(tokenFile, std::vector<std::uint8_t>(40, 'k'));
  ::chmod(tokenFile.c_str(), 0644);
  const std::string shortToken = base.dir.path() + "short";
  // One character short of the 32 required; mode 0600 keeps the permission check from answering
  // first.
  WriteFileBytes(shortToken, std::vector<std::uint8_t>(31, 'k'));
  ::chmod(shortToken.c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const Case cases[] = {
      {{"--listen", "192.0.2.7:8023"},
       "--listen 192.0.2.7:8023 is not a loopback address; the page shows callers' personal data, so serving it there "
       "needs HTTPS (--tls-cert FILE --tls-key FILE), or reach 127.0.0.1 through an SSH tunnel"},
      {{"--listen", "0.0.0.0:8023", "--tls-cert", "c", "--tls-key", "k"},
       "--listen 0.0.0.0:8023 is every address; give the one address to serve on"},
      {{"--listen", "127.0.0.1"}, "--listen '127.0.0.1' is not ADDRESS:PORT (a port 0 to 65535)"},
      {{"--listen", "127.0.0.1:65536"}, "--listen '127.0.0.1:65536' is not ADDRESS:PORT (a port 0 to 65535)"},
      {{"--listen", ":80"}, "--listen ':80' names no address"},
      {{"--tls-cert", "cert.pem"}, "--tls-cert and --tls-key go together"},
      {{"--tls-cert", base.dir.path() + "none.pem", "--tls-key", base.dir.path() + "none.key"},
       "cannot use the certificate " + base.dir.path() + "none.pem: "},
      {{"--token-file", tokenFile},
       "the token file " + tokenFile + " can be read by its group or others (mode 0644); make it 0600"},
      {{"--token-file", shortToken},
       "the token file " + shortToken + " does not start with a token: a line of at least 32 characters, printable "
       "ASCII without blanks"},
  };
  for (const Case& one : cases) {
    // The user base is a good one in every case, so the refusal can only come from the arguments
    // appended to it.
    std::vector<std::string> args = {"serve", "--users", base.users};
    args.insert(args.end(), one.args.begin(), one.args.end());
    const BinaryResult run = RunBinary(args);
    EXPECT_EQ(run.status, 2) << one.said;
    // Only the start is compared, since the certificate case leaves open the reason that follows
    // its last colon.
    EXPECT_TRUE(run.err.starts_with("tarvik: " + one.said)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A port another program listens on.
  HttpServer other(HttpLimits{}, nullptr);
  std::string error;
  // Port 0 lets the system pick a free port, which Bind returns. The port stays taken because
  // other lives until the test ends.
  const int taken = other.Bind("127.0.0.1", 0, error);
  ASSERT_GT(taken, 0) << error;
  const BinaryResult busy = RunBinary({"serve", "--users", base.users, "--listen", "127.0.0.1:" + std::to_string(taken)});
  EXPECT_EQ(busy.status, 2);
  EXPECT_EQ(busy.err, "tarvik: cannot listen on 127.0.0.1:" + std::to_string(taken) + ": Address already in use\n");
  const BinaryResult missing = RunBinary({"serve", "--users", base.dir.path() + "none.bin"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "tarvik: cannot open user base " + base.dir.path() + "none.bin: No such file or directory\n");
}

// A `tarvik serve` running in the background.
class ServeProcess {
 public:
  // Forks and runs the binary with its standard output on a pipe and its input from /dev/null. The
  // parent keeps the read end in out_ for FirstLine; standard error stays the test's own.
  explicit ServeProcess(const std::vector<std::string>& more) {
    std::vector<std::string> args = {TARVIK_BINARY, "serve"};
    args.insert(args.end(), more.begin(), more.end());
    int out[2];
    // O_CLOEXEC closes both original pipe ends at exec, while the dup2 copy on descriptor 1 stays
    // open. As the parent also closes its write end, a server that exits early gives FirstLine an
    // end of file instead of a full wait.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      // The pointers lead into the strings of args, which must not change before execv; execv also
      // needs the null pointer at the end.
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  // Kills and reaps a server that Stop has not ended, for instance when an ASSERT leaves the test
  // early. The check matters because kill with a pid of -1 would signal every process it may
  // reach.
  ~ServeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }
  // The first line it prints (waiting for at most thirty seconds).
  std::string FirstLine() {
    // Reading byte by byte takes nothing beyond the newline from the pipe. The poll timeout starts
    // anew for each byte; on a timeout, error or end of file the part read so far is returned,
    // without a newline.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, 30000) <= 0 || ::read(out_, &c, 1) != 1) break;
      line.push_back(c);
    }
    return line;
  }
  // Sends signal and waits for the exit status.
  int Stop(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the child as reaped, so that the destructor does not signal a pid the system may have
    // given to another process.
    pid_ = -1;
    // A death by signal is told as a shell does: an unhandled SIGTERM (15) gives 143. An expected
    // 0 thus shows that the server caught the signal and exited by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(ServeCommand, PrintsTheLoginAddressAtOnceIntoAPipeAndStopsOnSigtermAfterTheStreamsInFlight) {
  Base base;
  for (const int signal : {SIGTERM, SIGINT}) {
    ServeProcess serve({"--users", base.users, "--listen", "127.0.0.1:0"});
    const std::string line = serve.FirstLine();
    std::smatch match;
    // The match refers to characters inside line, so line has to be a named string that outlives
    // it.
    ASSERT_TRUE(std::regex_match(line, match, std::regex("Log in at http://127\\.0\\.0\\.1:(\\d+)/login\\?token=([0-9a-f]{32})\n")))
        << line;
    const int port = std::stoi(match[1]);
    httplib::Client client("127.0.0.1", port);
    const httplib::Result login = client.Get(("/login?token=" + match[2].str()).c_str());
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 303);
    const std::string cookie = login->get_header_value("Set-Cookie");
    // An event stream open as it stops ends, and so does the server.
    std::atomic<bool> open{false};
    // A plain bool is enough here: the thread writes it before it finishes, and it is read only
    // after join.
    bool ended = false;
    std::thread stream([&] {
      httplib::Client events("127.0.0.1", port);
      events.set_read_timeout(30, 0);
      // The callback's assignment does two things: it tells the waiting test that the first bytes
      // have arrived, and its value, true, asks the client to keep receiving.
      const httplib::Result result = events.Get("/events", {{"Cookie", cookie.substr(0, cookie.find(';'))}},
                                                [&](const char*, std::size_t) { return open = true; });
      ended = result && result->status == 200;
    });
    while (!open) std::this_thread::yield();
    // Sent only once the stream has delivered data, so the server is certain to have a response in
    // flight when the signal comes.
    EXPECT_EQ(serve.Stop(signal), 0);
    stream.join();
    EXPECT_TRUE(ended);  // the stream came to its end, not cut
  }
  // Two runs give two tokens.
  ServeProcess first({"--users", base.users, "--listen", "127.0.0.1:0"});
  ServeProcess second({"--users", base.users, "--listen", "127.0.0.1:0"});
  // The ports differ too and must not decide the comparison. The port starts at index 27, so with
  // five digits it ends at 31, and from 40 on only "oken=" and the token remain. A line shorter
  // than 40 characters makes substr throw.
  EXPECT_NE(first.FirstLine().substr(40), second.FirstLine().substr(40));
}

TEST(ServeCommand, ATokenFileGivesTheTokenAndIsNotPrinted) {
  Base base;
  const std::string tokenFile = base.dir.path() + "token";
  // Exactly forty characters, written to the file without a newline at the end.
  const std::string token = "my-own-token-of-forty-characters-1234567";
  WriteFileBytes(tokenFile, std::vector<std::uint8_t>(token.begin(), token.end()));
  ::chmod(tokenFile.c_str(), 0600);
  ServeProcess serve({"--users", base.users, "--listen", "127.0.0.1:0", "--token-file", tokenFile});
  const std::string line = serve.FirstLine();
  std::smatch match;
  // The whole line has to match, so the token itself cannot appear anywhere in it.
  ASSERT_TRUE(std::regex_match(line, match, std::regex("Log in at http://127\\.0\\.0\\.1:(\\d+)/login with the token in " +
                                                       tokenFile + "\n")))
      << line;
  httplib::Client client("127.0.0.1", std::stoi(match[1]));
  EXPECT_EQ(client.Get(("/login?token=" + token).c_str())->status, 303);
  // Without its first character the token still has 39, above the minimum length, so it is refused
  // for not matching.
  EXPECT_EQ(client.Get(("/login?token=" + token.substr(1)).c_str())->status, 401);
  EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

}  // namespace
