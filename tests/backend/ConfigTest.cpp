// End-to-end: kestrova-backend's configuration is checked before anything starts, the port is its own, a
// database it cannot write and TLS files it cannot use are refused by name, and SIGHUP renews the
// certificate under a connected client.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "BackendProcess.h"
#include "RawHttp.h"
#include "support/ServerConfigCases.h"

namespace backend_test {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::TempDir;

using Ended = testing_support::Finished;

// Runs the program to its end, with the test servers' environment.
Ended RunToEnd(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  // The program's path has to be the first argument, so callers pass just the flags that follow
  // it.
  args.insert(args.begin(), BackendProgram());
  auto all = TestServerEnv();
  for (auto& [k, v] : env) all[k] = v;
  return testing_support::RunToEnd(args, all);
}

TEST(BackendConfigTest, AConfigurationWithAMistakeNamesItAndStartsNothing) {
  TempDir dir;
  const std::string conf = (dir / "backend.conf").string();
  const std::string db = (dir / "b.db").string();
  // Each row holds a description, the config file's text, extra arguments, extra environment and
  // the expected message. Blank and comment lines count in the reported position: the session_days
  // text starts with an empty line and a comment, so its mistake is reported at :3.
  testing_support::ExpectRefused({BackendProgram(), "--db", db}, "kestrova-backend", conf, TestServerEnv(), {
      {"a missing config file", "", {"--config", (dir / "none.conf").string()}, {},
       (dir / "none.conf").string() + ": cannot read the config file: No such file or directory"},
      {"a misspelt key", "backend.port = 0\nbackend.max_conections = 10\n", {}, {},
       conf + ":2: backend.max_conections: unknown key (did you mean backend.max_connections?)"},
      {"a malformed value", "backend.port = 8443x   # the TLS port\n", {}, {},
       conf + ":1: backend.port: '8443x' is not a whole number"},
      {"a value out of range", "\n# sessions\nbackend.session_days = 0\n", {}, {},
       conf + ":3: backend.session_days: 0 is out of range (1 to 3650)"},
      {"a word that is no choice", "backend.hash_cost = cheap\n", {}, {},
       conf + ":1: backend.hash_cost: 'cheap' is not one of min, interactive, moderate, sensitive"},
      {"a line that is no setting", "backend.port 8443\n", {}, {}, conf + ":1: not a 'key = value' line"},
      {"a key given twice", "backend.port = 1\nbackend.port = 2\n", {}, {},
       conf + ":2: backend.port: given twice (first on line 1)"},
      {"a flag out of range", "", {"--port", "70000"}, {}, "--port 70000: backend.port: 70000 is out of range (0 to 65535)"},
      {"a malformed environment variable", "", {}, {{"KESTROVA_BACKEND_MAX_CONNECTIONS", "lots"}},
       "environment KESTROVA_BACKEND_MAX_CONNECTIONS: backend.max_connections: 'lots' is not a whole number"},
  });
  EXPECT_FALSE(std::filesystem::exists(db)) << "a refused start made the database";
  // The admin commands read the same file the same way.
  std::ofstream(conf) << "backend.dbx = " << db << "\n";
  Ended admin = RunToEnd({"admin", "--config", conf, "list-users"});
  // Status 2 means the configuration was refused; trouble met while starting, such as a taken port
  // or an unusable TLS file, ends with 1 in the tests below.
  EXPECT_EQ(admin.status, 2) << admin.output;
  EXPECT_NE(admin.output.find(conf + ":1: backend.dbx: unknown key (did you mean backend.db?)"), std::string::npos)
      << admin.output;
}

TEST(BackendConfigTest, TheExampleConfigIsGoodAndCheckSaysSoWithoutStarting) {
  const std::string example = (testing_support::SourcePath() / "docs" / "kestrova-backend.conf.example").string();
  Ended good = RunToEnd({"--check", "--config", example});
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("the configuration is good"), std::string::npos) << good.output;
  // The same file passed just above, so the port flag alone accounts for the refusal.
  Ended bad = RunToEnd({"--check", "--config", example, "--port", "-1"});
  EXPECT_EQ(bad.status, 2) << bad.output;
}

TEST(BackendConfigTest, CommentsAfterValuesAndStampedLines) {
  TempDir dir;
  const std::string db = (dir / "b.db").string();
  // The comments after the port and the database follow a space and a tab, while the # in News#1
  // has no space before it.
  std::ofstream(dir / "backend.conf") << "# the backend\nbackend.port = 0    # any free port\nbackend.db = " << db
                                      << "\t# SQLite\nbackend.operator_classes = GameInfo,News#1\n";
  // The game's config and data folder are not the server's: neither is read nor made.
  std::ofstream(dir / "game.conf") << "backend.url = http://x # the game's\nnot a setting line\n";
  const auto data = dir / "data";
  // The game's file holds a line that is no setting, so a server that read it as its own
  // configuration would refuse to start and fail the ok() check below.
  BackendProcess server(db, {{"KESTROVA_CONFIG", (dir / "game.conf").string()}, {"XDG_DATA_HOME", data.string()}},
                        {"--config", (dir / "backend.conf").string()});
  ASSERT_TRUE(server.ok()) << server.Output();
  EXPECT_FALSE(std::filesystem::exists(data));
  // BackendProcess took the listening line as the first one, so the database line comes after it;
  // Output() reads on to collect it.
  std::string log = server.Output();
  EXPECT_NE(log.find("database: SQLite " + db + "\n"), std::string::npos) << log;
  // Every line starts with its time in UTC, RFC 3339, when stderr is not the journal.
  std::regex stamped(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z kestrova-backend listening on )");
  EXPECT_TRUE(std::regex_search(log, stamped)) << log;
  EXPECT_TRUE(server.Stop());
}

TEST(BackendConfigTest, ASecondServerOnATakenPortRefusesToStart) {
  TempDir dir;
  BackendProcess first((dir / "a.db").string());
  ASSERT_TRUE(first.ok());
  for (const char* host : {"127.0.0.1", "0.0.0.0"}) {
    // A database of its own, so that the port is all the two servers contend for.
    Ended second = RunToEnd({"--db", (dir / "b.db").string(), "--host", host, "--port", std::to_string(first.port())});
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(second.output.find(":" + std::to_string(first.port()) + ": Address already in use"), std::string::npos)
        << second.output;
  }
  // Every request still reaches the first.
  for (int i = 0; i < 5; ++i) {
    // Asked several times, because if two servers shared the port, a single request could reach
    // the first one by chance.
    auto r = raw_http::Call(first.port(), "GET", "/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
}

// The process's threads with this name (from /proc).
int ThreadsNamed(int pid, const std::string& name) {
  int n = 0;
  std::error_code ec;
  // With the error code, a process that is already gone gives an empty range and a count of 0
  // instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string got;
    // getline drops the newline that ends comm, so the comparison is exact. Linux keeps at most 15
    // characters of a thread name; "backend-net" fits with 11.
    if (std::getline(comm, got) && got == name) ++n;
  }
  return n;
}

TEST(BackendConfigTest, TheNetworkThreadsAreASetting) {
  TempDir dir;
  // hardware_concurrency may return 0 when the number is unknown; that counts as one core.
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  struct Case {
    const char* value;  // of KESTROVA_BACKEND_NETWORK_THREADS; null: the default
    // The default is a quarter of the cores, held between 1 and 4: 2 cores give 0, raised to 1; 8
    // give 2; 32 give 8, lowered to 4.
    int threads;
  } cases[] = {{nullptr, std::clamp(cores / 4, 1, 4)}, {"1", 1}, {"6", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "default");
    std::map<std::string, std::string> env;
    if (c.value) env["KESTROVA_BACKEND_NETWORK_THREADS"] = c.value;
    BackendProcess server((dir / (std::string("n") + (c.value ? c.value : "") + ".db")).string(), env);
    ASSERT_TRUE(server.ok());
    auto r = raw_http::Call(server.port(), "GET", "/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The program's own thread serves too; the others are named for top -H.
    const int pid = server.process().pid();
    auto until = std::chrono::steady_clock::now() + 5s;
    // Polled, since the threads may still be starting or taking their names when the server first
    // answers. The count is c.threads - 1 because the main thread keeps its own name: a setting of
    // 6 shows 5, and a setting of 1 shows none. The check after the loop counts again, so a
    // timeout reports the number really found.
    while (ThreadsNamed(pid, "backend-net") != c.threads - 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ThreadsNamed(pid, "backend-net"), c.threads - 1);
    EXPECT_TRUE(server.Stop());
  }
  // 257 is one past the upper bound, and --check reports it without starting a server.
  Ended refused = RunToEnd({"--check", "--db", (dir / "x.db").string()}, {{"KESTROVA_BACKEND_NETWORK_THREADS", "257"}});
  EXPECT_EQ(refused.status, 2) << refused.output;
  EXPECT_NE(refused.output.find("backend.network_threads: 257 is out of range (0 to 256)"), std::string::npos)
      << refused.output;
}

TEST(BackendConfigTest, ADatabaseThisUserCannotWriteRefusesToStart) {
  TempDir dir;
  const auto db = dir / "b.db";
  ASSERT_TRUE(Admin(db.string(), {"list-users"}));  // a database with its schema
  // Launched directly and not through BackendProcess, which would record the expected refusal as a
  // test failure.
  std::vector<std::string> argv = {BackendProgram(), "--port", "0", "--db", db.string()};
  namespace fs = std::filesystem;
  if (geteuid() == 0) {
    // Root writes any file: run as nobody, who may read the database but not write it or its folder.
    if (!fs::exists("/usr/sbin/runuser")) GTEST_SKIP() << "running as root without runuser";
    // Others need execute permission on the folder to reach the file at all; without write
    // permission they cannot create SQLite's journal beside it either.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // The admin command makes it for its owner only; nobody may read it, not write it.
    fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
  } else {
    // For an ordinary user the file's own mode is enough: the owner loses write permission, while
    // the folder stays writable.
    fs::permissions(db, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  ChildProcess p(argv, TestServerEnv());
  while (p.ReadLine(10s)) {
  }
  // Wait gives an optional, and an empty one is not equal to 1, so a server that keeps running
  // fails here too.
  EXPECT_EQ(p.Wait(10s), 1) << p.output();
  EXPECT_NE(p.output().find("cannot write the database " + db.string()), std::string::npos) << p.output();
  EXPECT_EQ(p.output().find("listening on"), std::string::npos) << p.output();
}

// ---- TLS ----

// A self-signed certificate for 127.0.0.1 with the common name `name`, as cert.pem and key.pem in dir.
void MakeCertificate(const TempDir& dir, const std::string& name) {
  // -nodes leaves the key unencrypted, so the server can load it without a passphrase. Both files
  // are written under new names first, so the paths the server uses do not hold half-written data.
  ChildProcess openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                        "-nodes", "-days", "2", "-subj", "/CN=" + name, "-keyout", (dir / "new.key").string(),
                        "-out", (dir / "new.pem").string()});
  while (openssl.ReadLine(10s)) {
  }
  // A failed assertion here leaves this helper before the renames, but it does not end the test
  // that called it.
  ASSERT_EQ(openssl.Wait(20s), 0) << openssl.output();
  // Renewed in place, as certbot and the like do: the server reads the same paths again.
  std::filesystem::rename(dir / "new.key", dir / "key.pem");
  // A rename replaces its target in one step, but the key and the certificate are two renames, so
  // callers send SIGHUP after this function has returned.
  std::filesystem::rename(dir / "new.pem", dir / "cert.pem");
}

// A TLS client connection to 127.0.0.1:port that accepts any certificate and tells whose it was.
class TlsConnection {
 public:
  // Each step that fails returns early and leaves name_ empty; callers see that as an empty
  // certificateName(), and Health() gives 0 without touching ssl_.
  explicit TlsConnection(int port) {
    // An OpenSSL client context does not verify the peer unless told to, which is what lets the
    // self-signed certificates through.
    ctx_ = SSL_CTX_new(TLS_client_method());
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    timeval tv{10, 0};
    // Set before the handshake, so a server that goes silent makes SSL_connect or SSL_read fail
    // after 10 seconds instead of hanging the test.
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    if (SSL_connect(ssl_) != 1) return;
    // The get1 form returns a reference of our own, hence the X509_free below.
    if (X509* cert = SSL_get1_peer_certificate(ssl_)) {
      char cn[256] = "";
      X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
      name_ = cn;
      X509_free(cert);
    }
  }
  ~TlsConnection() {
    // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open and it is closed
    // separately.
    if (ssl_) SSL_free(ssl_);
    if (fd_ >= 0) close(fd_);
    SSL_CTX_free(ctx_);
  }
  const std::string& certificateName() const { return name_; }
  // One GET /health on this connection; its status, or 0.
  int Health() {
    if (name_.empty()) return 0;
    std::string request = raw_http::RequestText("GET", "/health");
    if (SSL_write(ssl_, request.data(), int(request.size())) <= 0) return 0;
    std::string got;
    char buf[4096];
    // A reply may come in several reads. Going on until the headers have ended and a closing brace
    // is in takes the body too, so that it is not left for the next Health() on this connection.
    while (got.find("\r\n\r\n") == std::string::npos || got.find("}") == std::string::npos) {
      int n = SSL_read(ssl_, buf, sizeof buf);
      if (n <= 0) return 0;
      got.append(buf, size_t(n));
    }
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 200 OK" gives the three at offset 9,
    // "200".
    return got.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(got.substr(9, 3)) : 0;
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  std::string name_;
};

TEST(BackendTlsTest, SighupRenewsTheCertificateWhileAClientStaysConnected) {
  TempDir dir;
  MakeCertificate(dir, "first");
  // Replaces the one second from TestServerEnv: the first connection sits idle while openssl makes
  // the next certificate and must not be closed for that.
  BackendProcess server((dir / "b.db").string(), {{"KESTROVA_BACKEND_KEEP_ALIVE_SECONDS", "60"}},
                        {"--tls-cert", (dir / "cert.pem").string(), "--tls-key", (dir / "key.pem").string()});
  ASSERT_TRUE(server.ok()) << server.Output();
  TlsConnection before(server.port());
  ASSERT_EQ(before.certificateName(), "first");
  ASSERT_EQ(before.Health(), 200);

  MakeCertificate(dir, "second");
  server.process().Signal(SIGHUP);
  // The signal is handled in the server's own time, so the test waits for this log line; a
  // connection made sooner could still be given the first certificate.
  ASSERT_TRUE(server.process().WaitFor("TLS certificate reloaded from " + (dir / "cert.pem").string()))
      << server.process().output();
  TlsConnection after(server.port());
  EXPECT_EQ(after.certificateName(), "second");
  EXPECT_EQ(after.Health(), 200);
  EXPECT_EQ(before.Health(), 200) << "the connection made before the reload was dropped";

  // A certificate that does not load is refused by name, and the running one kept.
  std::ofstream(dir / "cert.pem") << "not a certificate\n";
  server.process().Signal(SIGHUP);
  auto refused = server.process().WaitFor("the running certificate is kept");
  ASSERT_TRUE(refused) << server.process().output();
  EXPECT_NE(refused->find("cannot use the TLS certificate " + (dir / "cert.pem").string()), std::string::npos)
      << *refused;
  // Takes a new connection, because an existing one keeps the name read in its own handshake and
  // would not show which certificate is served now.
  EXPECT_EQ(TlsConnection(server.port()).certificateName(), "second");
  EXPECT_EQ(before.Health(), 200);
  EXPECT_TRUE(server.Stop());
}

TEST(BackendTlsTest, ATlsFileThatCannotBeUsedIsNamedWithWhy) {
  TempDir dir;
  MakeCertificate(dir, "only");
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string missing = (dir / "missing.pem").string();
  std::ofstream(dir / "empty.pem") << "";
  const std::string empty = (dir / "empty.pem").string();
  // For a missing file the message is given in full, with the system's reason. For the empty file
  // and for the certificate passed as a key it stops at the colon, which leaves the wording of the
  // reason open. A certificate file has no private key in it, so it reads well but cannot serve as
  // one.
  struct Case {
    std::string cert, key, message;
  } cases[] = {
      {missing, key, "cannot read the TLS certificate " + missing + ": No such file or directory"},
      {cert, missing, "cannot read the TLS key " + missing + ": No such file or directory"},
      {empty, key, "cannot use the TLS certificate " + empty + ": "},
      {cert, cert, "cannot use the TLS key " + cert + ": "},
      {cert, "", "HTTPS needs both a certificate and a key file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Ended e = RunToEnd({"--port", "0", "--db", (dir / "b.db").string(), "--tls-cert", c.cert, "--tls-key", c.key});
    EXPECT_EQ(e.status, 1) << e.output;
    // With the program's name in front, the match also requires the message to start right after
    // it.
    EXPECT_NE(e.output.find("kestrova-backend: " + c.message), std::string::npos) << e.output;
  }
}

}  // namespace
}  // namespace backend_test
