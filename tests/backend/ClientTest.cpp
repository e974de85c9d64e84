// The client library's own bookkeeping against a real server: queued saves, folded changes, HTTPS.
#include <gtest/gtest.h>

#include "BackendProcess.h"
#include "Wait.h"

namespace backend_test {
namespace {

using cloud::Client;
using cloud::Record;

// Gives each test its own server, an empty database and a client signed up as "lena". Tests log a
// second client in with the same name and password to see what the server really stored.
class ClientTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use server_ and
  // client_ without checking them.
  void SetUp() override {
    server_ = std::make_unique<BackendProcess>((dir_ / "b.db").string());
    ASSERT_TRUE(server_->ok());
    client_ = std::make_unique<Client>(server_->Config());
    ASSERT_EQ(CodeOf(Call(*client_, [&](auto cb) { client_->SignUp("lena", "pw", cb); })), "ok");
  }
  // Members are destroyed in reverse order: the client goes first, then the server, and the folder
  // with the database last.
  testing_support::TempDir dir_;
  std::unique_ptr<BackendProcess> server_;
  std::unique_ptr<Client> client_;
};

TEST_F(ClientTest, SavesAskedForBeforeTheFirstAnswerGoToTheSameNewRecord) {
  Client& c = *client_;
  Record rec = c.NewRecord("UserClass");
  rec.SetInt("loginTimes", 5);
  std::vector<std::string> order;
  c.Save(rec, [&](const cloud::Result& r) { order.push_back("first " + CodeOf(r)); });
  // The first save has not been waited for, so the record may not have an id yet. The second save
  // must still update that record instead of creating another: 5 + 2 = 7.
  rec.Increment("loginTimes", 2);
  rec.SetText("deviceHistory", "B");
  c.Save(rec, [&](const cloud::Result& r) { order.push_back("second " + CodeOf(r)); });
  EXPECT_EQ(rec.GetInt("loginTimes"), 7);  // the local view shows both at once
  // Both callbacks append to order, so it is compared only after the queue has drained.
  ASSERT_TRUE(c.Drain(std::chrono::seconds(10)));
  EXPECT_EQ(order, (std::vector<std::string>{"first ok", "second ok"}));
  EXPECT_FALSE(rec.Dirty());

  // A separate client has none of the local fields, so the 7 and the "B" it reads must come from
  // the server, under the one id that rec ended up with.
  Client other(server_->Config());
  ASSERT_EQ(CodeOf(Call(other, [&](auto cb) { other.LogIn("lena", "pw", cb); })), "ok");
  Record seen = other.Reference("UserClass", rec.ObjectId());
  ASSERT_EQ(CodeOf(Call(other, [&](auto cb) { other.Fetch(seen, cb); })), "ok");
  EXPECT_EQ(seen.GetInt("loginTimes"), 7);
  EXPECT_EQ(seen.GetText("deviceHistory"), "B");
}

TEST_F(ClientTest, AnIncrementTakesTheBackendsSumIncludingOtherDevicesWrites) {
  Client& c = *client_;
  Record rec = c.NewRecord("UserClass");
  rec.SetInt("loginTimes", 0);
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");

  Client other(server_->Config());
  ASSERT_EQ(CodeOf(Call(other, [&](auto cb) { other.LogIn("lena", "pw", cb); })), "ok");
  Record there = other.Reference("UserClass", rec.ObjectId());
  // The server now holds 10, while rec in the first client still shows 0.
  there.Increment("loginTimes", 10);
  ASSERT_EQ(CodeOf(Call(other, [&](auto cb) { other.Save(there, cb); })), "ok");

  rec.Increment("loginTimes", 1);
  rec.Increment("loginTimes", 1);
  EXPECT_EQ(rec.GetInt("loginTimes"), 2);
  // The two increments travel as a change of 2, and the answer brings back 10 + 2 = 12. Sending
  // the local view as a plain value would have stored 2 and lost the other client's 10.
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
  EXPECT_EQ(rec.GetInt("loginTimes"), 12);
}

TEST_F(ClientTest, LinkToAnUnsavedRecordIsRefusedAndKeptForLater) {
  Client& c = *client_;
  Record rec = c.NewRecord("UserClass");
  Record user = c.CurrentUser();
  user.SetLink("exUserClass", rec);
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(user, cb); })), cloud::kErrorNotSaved);
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
  // The link is not set again: the refused save has to keep it pending, and it can go out now that
  // rec has an id.
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(user, cb); })), "ok");
  Client other(server_->Config());
  ASSERT_EQ(CodeOf(Call(other, [&](auto cb) { other.LogIn("lena", "pw", cb); })), "ok");
  auto link = other.CurrentUser().GetLink("exUserClass");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->objectId, rec.ObjectId());
  EXPECT_EQ(link->className, "UserClass");
}

TEST_F(ClientTest, ReferencesToOneRecordShareItsFields) {
  Client& c = *client_;
  Record rec = c.NewRecord("UserClass");
  rec.SetTexts("tags", {"a", "b"});
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Save(rec, cb); })), "ok");
  Record a = c.Reference("UserClass", rec.ObjectId());
  Record b = c.Reference("UserClass", rec.ObjectId());
  EXPECT_TRUE(a == b);
  // Only a is fetched; b must show the list through the shared fields.
  ASSERT_EQ(CodeOf(Call(c, [&](auto cb) { c.Fetch(a, cb); })), "ok");
  EXPECT_EQ(b.GetTexts("tags"), (std::vector<std::string>{"a", "b"}));
}

// The certificate is self-signed, so the same file serves as the server's certificate and as the
// client's caFile. It names the IP address as a subjectAltName because the client connects to an
// address and not to a host name.
TEST(BackendTlsTest, ServesHttpsWithTheConfiguredCertificate) {
  testing_support::TempDir dir;
  std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                    "subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  BackendProcess server((dir / "b.db").string(), {}, {"--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(server.ok());
  EXPECT_NE(server.Output().find("https://"), std::string::npos);
  cloud::Config cfg = server.Config();
  // Config() always builds an http address, so it is replaced here.
  cfg.url = "https://127.0.0.1:" + std::to_string(server.port());
  cfg.caFile = cert;
  Client c(cfg);
  EXPECT_EQ(CodeOf(Call(c, [&](auto cb) { c.SignUp("tls", "pw", cb); })), "ok");
  // Without trusting that certificate the client refuses the connection.
  cfg.caFile = (dir / "none.pem").string();
  Client untrusting(cfg);
  // The user exists and the password is right, so the refusal can only come from the connection.
  EXPECT_EQ(CodeOf(Call(untrusting, [&](auto cb) { untrusting.LogIn("tls", "pw", cb); })), cloud::kErrorUnreachable);
}

}  // namespace
}  // namespace backend_test
