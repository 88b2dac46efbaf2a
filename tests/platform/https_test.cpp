// The rules every HTTPS request keeps, on each platform's implementation, against the test
// server (tests/analytics/https_server.py) and its CA.
#include "platform/https.h"

#include <gtest/gtest.h>

#include "analytics/test_server.h"

namespace trovix {
namespace {

// What one request gave: the final result, the status as the head callback saw it (none if it was
// never called) and the pieces of the body joined in order.
struct Got {
  Result<long> status = 0L;
  std::optional<long> head_status;
  std::string body;
};

// Each test gets a fixture of its own and with it a new server, so request counts start at zero.
class Https : public ::testing::Test {
 protected:
  // The callbacks write into `got` by reference, so they may only run while perform_https does.
  // Without `ca` the server's own CA is used, and a test names another only to see the request
  // fail.
  Got get(const std::string& url, bool follow_redirects = true, std::filesystem::path ca = {}) const {
    Got got;
    HttpsRequest request;
    request.url = url;
    request.ca_file = ca.empty() ? server_.ca_file() : ca;
    request.follow_redirects = follow_redirects;
    request.limits.step = std::chrono::seconds(20);
    // The comma expression stores the status first and then returns true.
    request.head = [&](long status, std::optional<std::uint64_t>) { return got.head_status = status, true; };
    request.chunk = [&](std::string_view piece) { return got.body += piece, true; };
    got.status = perform_https(request);
    return got;
  }

  // Compares only the start of the path, so "/hop6" also counts requests whose path goes on with a
  // query.
  std::size_t requests_to(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& r : server_.requests()) count += r.path.starts_with(path);
    return count;
  }

  TestServer server_;
};

TEST_F(Https, OnlyHttpsToAServerTheTrustedCaVouchesForIsSpokenTo) {
  server_.serve_file("file", "contents");
  const Got fetched = get(server_.host() + "/file");
  ASSERT_TRUE(fetched.status) << fetched.status.error();
  EXPECT_EQ(*fetched.status, 200);
  EXPECT_EQ(fetched.head_status, 200);
  EXPECT_EQ(fetched.body, "contents");

  const std::string port = server_.host().substr(server_.host().rfind(':') + 1);
  // Uses the port the server really listens on, so the failure can't come from a closed port.
  EXPECT_FALSE(get("http://127.0.0.1:" + port + "/plain").status);
  EXPECT_FALSE(get(server_.host() + "/other", true, server_.other_ca_file()).status);
  EXPECT_EQ(requests_to("/plain"), 0u);  // refused before connecting
}

TEST_F(Https, RedirectsAreFollowedOnlyWhenAskedAndAtMostFiveTimes) {
  server_.serve_file("file", "contents");
  const std::string target = server_.host() + "/file";
  // With following turned off, the 302 itself is the final answer and not an error.
  const Got kept = get(server_.host() + "/from?redirect=" + target, false);
  ASSERT_TRUE(kept.status) << kept.status.error();
  EXPECT_EQ(*kept.status, 302);
  EXPECT_EQ(requests_to("/file"), 0u);

  // /hop?redirect=/hop?redirect=...=/file: the query passes on whole, every "=" after the first.
  auto hops = [&](int count) {
    // Built from the inside out: hops(2) is /hop2?redirect=/hop2?redirect=/file, each with the
    // host in front. The count in the name keeps the requests of the two chains apart.
    std::string url = target;
    for (int i = 0; i < count; ++i) url = server_.host() + "/hop" + std::to_string(count) + "?redirect=" + url;
    return url;
  };
  const Got five = get(hops(5));
  ASSERT_TRUE(five.status) << five.status.error();
  EXPECT_EQ(*five.status, 200);
  EXPECT_EQ(five.body, "contents");
  EXPECT_FALSE(get(hops(6)).status);
  // The first request and the five redirects followed make six; the sixth redirect, which leads to
  // /file, is not taken.
  EXPECT_EQ(requests_to("/hop6"), 6u);
  // This one fetch belongs to the chain of five.
  EXPECT_EQ(requests_to("/file"), 1u);
}

TEST_F(Https, ABodyPastItsLimitIsRefusedAnnouncedOrNot) {
  // One byte over the first limit below and exactly at the second, which pins the limit as
  // inclusive.
  server_.serve_file("file", std::string(1001, 'x'));
  for (const char* query : {"", "?nolength"}) {
    HttpsRequest request;
    request.url = server_.host() + "/file" + query;
    request.ca_file = server_.ca_file();
    request.limits.body = 1000;
    const auto refused = perform_https(request);
    ASSERT_FALSE(refused) << query;
    EXPECT_EQ(refused.error(), "the answer is larger than 1000 bytes") << query;
    request.limits.body = 1001;
    EXPECT_TRUE(perform_https(request)) << query;
  }
}

}  // namespace
}  // namespace trovix
