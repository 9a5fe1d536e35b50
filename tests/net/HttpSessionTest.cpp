// The HTTP session against the scripted server of tests/support on 127.0.0.1: bodies as text and
// through a file, the failure texts, redirects, time-outs, the stop flag, TLS verification and the
// system proxy.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "core/AppState.h"
#include "net/CurlShared.h"
#include "net/HttpSession.h"
#include "support/HttpPeer.h"
#include "support/TestSeams.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's life and puts the old value back.
class ScopedEnvironment {
 public:
  // Saves any current value before changing it; a null value unsets the variable for the test's
  // life instead of setting it.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the saved value, or unsets the variable if it had none, so an absent variable does
  // not linger afterwards as an empty one.
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable was absent at construction, which is not the same as being set to an
  // empty text.
  std::optional<std::string> old_;
};

// Each test gets a freshly opened session, and SetUp stops the test if opening does not return 0.
class HttpSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(HttpSessionOpen(session_), 0); }
  void TearDown() override {
    HttpSessionClose(session_);
    // The HTTPS test points the trust file at its own certificate; resetting it here keeps later
    // tests from inheriting that setting.
    SetTlsTrustFile("");
  }

  // Holds the scratch files that file requests write to.
  test::TempDir local_;
  HttpSession session_;
};

TEST_F(HttpSessionTest, TextRequestsGiveTheBodyOrOneOfTheFixedTexts) {
  test::HttpPeer server;
  ASSERT_GT(server.Port(), 0) << "the HTTP server did not start";
  const std::string page = "Date,Open\r\n2024-01-02,5\r\n";
  // Each listed path gets its scripted reply, and any other path gets the reply in the second
  // argument.
  server.Answer({{"/page?s=A&x=1", {{200, page}}},
                 {"/empty", {{200, ""}}},
                 {"/missing", {{404, "not here"}}},
                 {"/broken", {{500, "oops"}}},
                 {"/closed", {{200, "x", 0, "close"}}},
                 {"/moved", {{302, "", 0, "", {{"Location", "/page?s=A&x=1"}}}}},
                 {"/toftp", {{302, "", 0, "", {{"Location", "ftp://127.0.0.1/file"}}}}}},
                {404, ""});
  // Both outputs start as "old" so the checks prove each call overwrites them, including clearing
  // the error on success.
  std::string text = "old", error = "old";
  ASSERT_EQ(HttpSessionGetText(session_, server.Base() + "/page?s=A&x=1", &text, &error), 0) << error;
  EXPECT_EQ(text, page);  // as sent: a text request keeps CR LF
  EXPECT_EQ(error, "");
  // /moved answers 302 to the page, and the session follows it, which is why the page appears
  // twice in the server's log.
  ASSERT_EQ(HttpSessionGetText(session_, server.Base() + "/moved", &text, &error), 0) << error;
  EXPECT_EQ(text, page);

  const struct {
    const char* path;
    const char* why;
  } failures[] = {
      {"/empty", "an empty body"},
      {"/missing", "a 404 with a body"},
      {"/broken", "a 500"},
      {"/closed", "a connection closed without an answer"},
      {"/toftp", "a redirect to another scheme"},
  };
  // Every case must return 1, set kHttpConnectionError and empty the text. Text is reset each
  // round so an empty text left over from the previous case cannot pass the check.
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.why);
    text = "old";
    EXPECT_EQ(HttpSessionGetText(session_, server.Base() + failure.path, &text, &error), 1);
    EXPECT_EQ(error, kHttpConnectionError);
    EXPECT_EQ(text, "");
  }
  // Schemes other than http and https are never requested.
  EXPECT_EQ(HttpSessionGetText(session_, "file:///etc/hostname", &text, &error), 1);
  EXPECT_EQ(error, kHttpConnectionError);
  EXPECT_EQ(text, "");
  EXPECT_EQ(server.Log(), (std::vector<std::string>{"/page?s=A&x=1", "/moved", "/page?s=A&x=1", "/empty",
                                                    "/missing", "/broken", "/closed", "/toftp"}));
}

TEST_F(HttpSessionTest, FileRequestsReadTheBodyBackAsTextAndLeaveNoFile) {
  test::HttpPeer server;
  ASSERT_GT(server.Port(), 0);
  server.Answer({{"/crlf", {{200, "a,b\r\nc,d\r\n\re\n"}}}, {"/missing", {{404, "gone"}}}}, {404, ""});
  // The file already holds old contents, so the test shows the request replaces it and then
  // removes it.
  const std::string path = local_.str() + "yahoo100.txt";
  std::ofstream(path) << "left over from an earlier run";
  std::string text, error = "old";
  ASSERT_EQ(HttpSessionGetToMemory(session_, server.Base() + "/crlf", path, &text, &error), 0);
  // CR LF pairs become LF; a lone CR stays.
  EXPECT_EQ(text, "a,b\nc,d\n\re\n");
  EXPECT_EQ(error, "");
  EXPECT_FALSE(fs::exists(path));

  std::ofstream(path) << "left over";
  EXPECT_EQ(HttpSessionGetToMemory(session_, server.Base() + "/missing", path, &text, &error), 1);
  // Unlike a text request, a failed file request leaves the error empty.
  EXPECT_EQ(error, "");  // for the caller to supply
  EXPECT_EQ(text, "");
  EXPECT_FALSE(fs::exists(path));

  // Nothing listens on the port of a closed server.
  int closedPort = 0;
  {
    // This peer's port is closed once the block ends, so a request to it is refused.
    test::HttpPeer gone;
    closedPort = gone.Port();
  }
  EXPECT_EQ(HttpSessionGetToMemory(session_, "http://127.0.0.1:" + std::to_string(closedPort) + "/x", path, &text,
                                   &error),
            1);
  EXPECT_EQ(error, "");
  EXPECT_FALSE(fs::exists(path));
  // A URL that cannot be requested at all.
  EXPECT_EQ(HttpSessionGetToMemory(session_, "gopher://127.0.0.1/x", path, &text, &error), 1);
  // A scheme that cannot be requested gives kHttpCallError, not the empty error of a failed
  // transfer.
  EXPECT_EQ(error, kHttpCallError);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(HttpSessionTest, AnEmptySessionFailsEveryRequestAndClosesHarmlessly) {
  // This session is never opened, so both request kinds fail with kHttpNotInitialized, and setting
  // the option leaves UseSystemProxy at 0.
  HttpSession empty;
  std::string text = "old", error;
  EXPECT_EQ(HttpSessionGetText(empty, "http://127.0.0.1:1/", &text, &error), 1);
  EXPECT_EQ(error, kHttpNotInitialized);
  EXPECT_EQ(HttpSessionGetToMemory(empty, "http://127.0.0.1:1/", local_.str() + "f", &text, &error), 1);
  EXPECT_EQ(error, kHttpNotInitialized);
  HttpSessionSetOption(empty, 1);
  EXPECT_EQ(empty.UseSystemProxy, 0);
  // Closing twice must be harmless. After the first close Curl is null and requests fail as not
  // initialized, and TearDown then closes it a third time.
  HttpSessionClose(session_);
  HttpSessionClose(session_);
  EXPECT_EQ(session_.Curl, nullptr);
  EXPECT_EQ(HttpSessionGetText(session_, "http://127.0.0.1:1/", &text, &error), 1);
  EXPECT_EQ(error, kHttpNotInitialized);
}

TEST_F(HttpSessionTest, AServerThatStopsMidBodyEndsAtTheTransferTimeOut) {
  test::HttpPeer server;
  ASSERT_GT(server.Port(), 0);
  // /stall sends part of a 4000-byte body and then stops, and /slow delays its reply. With
  // time-outs of 5 and 1, both requests must fail instead of waiting for the server.
  server.Answer({{"/stall", {{200, std::string(4000, 'x'), 0, "stall"}}}, {"/slow", {{200, "late", 30}}}}, {404, ""});
  HttpSessionSetTimeouts(session_, 5, 1);
  const std::string path = local_.str() + "yahoo101.txt";
  std::string text, error;
  // Half the body arrived: nothing of it is taken for the answer.
  EXPECT_EQ(HttpSessionGetToMemory(session_, server.Base() + "/stall", path, &text, &error), 1);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(HttpSessionGetText(session_, server.Base() + "/slow", &text, &error), 1);
  EXPECT_EQ(error, kHttpConnectionError);
}

TEST_F(HttpSessionTest, TheStopFlagAndProgramClosingEndARunningRequest) {
  test::HttpPeer server;
  ASSERT_GT(server.Port(), 0);
  // Every path gets the delayed reply, and the 60 time-out is long, so only the stop flag or
  // ProgramClosing can end the request early.
  server.Answer({}, {200, "late", 30});
  HttpSessionSetTimeouts(session_, 5, 60);
  // Round 0 sets the session's own stop flag and round 1 sets the global ProgramClosing; each must
  // end the request with a connection error.
  for (int byClosing : {0, 1}) {
    SCOPED_TRACE(byClosing);
    std::atomic<int32_t> stop{0};
    session_.Stop = &stop;
    // The log size is taken before the request, so the stopper waits for this round's request to
    // reach the server rather than an earlier one.
    const size_t before = server.Log().size();
    std::thread stopper([&] {
      // Once the server has the request, the request is running.
      while (server.Log().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (byClosing ? ProgramClosing : stop) = 1;
    });
    std::string text, error;
    EXPECT_EQ(HttpSessionGetText(session_, server.Base() + "/x", &text, &error), 1);
    EXPECT_EQ(error, kHttpConnectionError);
    stopper.join();
    // Cleared after the join so the next round and later tests do not start out closing.
    ProgramClosing = 0;
  }
  // Stop pointed at the loop's local atomic, which is gone by now, so it is cleared before
  // TearDown uses the session.
  session_.Stop = nullptr;
}

TEST_F(HttpSessionTest, HttpsIsVerifiedAgainstTheTrustedCertificates) {
  const std::string certificates = local_.str() + "certificates";
  fs::create_directories(certificates);
  // The server presents this freshly made certificate, which is not in the system store, so the
  // first request fails verification.
  ASSERT_TRUE(test::MakeTestCertificate(certificates));
  test::HttpPeer server(certificates);
  ASSERT_GT(server.Port(), 0);
  server.Answer({}, {200, "secret prices"});
  std::string text, error;
  // The system's store does not know the test's certificate.
  EXPECT_EQ(HttpSessionGetText(session_, server.Base("https") + "/p", &text, &error), 1);
  // Trusting the test's cert.pem lets the same request succeed.
  SetTlsTrustFile(certificates + "/cert.pem");
  ASSERT_EQ(HttpSessionGetText(session_, server.Base("https") + "/p", &text, &error), 0) << error;
  EXPECT_EQ(text, "secret prices");
}

TEST_F(HttpSessionTest, OptionOneSendsRequestsThroughTheSystemProxyAndZeroGoesDirect) {
  test::HttpPeer origin, proxy;
  ASSERT_GT(origin.Port(), 0);
  ASSERT_GT(proxy.Port(), 0);
  origin.Answer({}, {200, "from the origin"});
  proxy.Answer({}, {200, "from the proxy"});
  // http_proxy points at the second peer, and both no_proxy spellings are unset so the environment
  // exempts no host from the proxy.
  ScopedEnvironment http("http_proxy", proxy.Base().c_str());
  ScopedEnvironment none("no_proxy", nullptr);
  ScopedEnvironment noneUpper("NO_PROXY", nullptr);
  const std::string url = origin.Base() + "/quote";
  std::string text, error;

  HttpSessionSetOption(session_, 1);
  ASSERT_EQ(HttpSessionGetText(session_, url, &text, &error), 0) << error;
  EXPECT_EQ(text, "from the proxy");
  // The proxy logs the full absolute URL, not just the path.
  EXPECT_EQ(proxy.Log(), std::vector<std::string>{url});  // a proxy gets the whole URL
  // Values other than 0 and 1 change nothing.
  HttpSessionSetOption(session_, 2);
  ASSERT_EQ(HttpSessionGetText(session_, url, &text, &error), 0) << error;
  EXPECT_EQ(text, "from the proxy");

  // Option 0 goes direct. The origin's log holds only this one path, which shows the earlier
  // requests went to the proxy alone.
  HttpSessionSetOption(session_, 0);
  ASSERT_EQ(HttpSessionGetText(session_, url, &text, &error), 0) << error;
  EXPECT_EQ(text, "from the origin");
  EXPECT_EQ(origin.Log(), std::vector<std::string>{"/quote"});
}

}  // namespace
}  // namespace mv
