// The sign-in listener on a real loopback socket: the request it reads (to the blank line,
// to the peer's end, or to the cap), strays answered and counted, a silent connection
// dropped, and the whole wait's limit. Short limits stand in for the real ones.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "drive/loopback_listener.h"
#include "drive/loopback_request.h"

namespace {

using namespace velmora::drive;

// Connects to the listener, sends `request`, optionally half-closes, and reads the answer.
std::string browserRequest(std::uint16_t port, const std::string& request, bool halfClose = false) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "connect failed";
  }
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  if (halfClose) ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return answer;
}

std::unique_ptr<LoopbackListener> openListener() {
  auto opened = LoopbackListener::open();
  EXPECT_EQ(opened.index(), 0u);
  return std::move(std::get<0>(opened));
}

TEST(DriveListener, StraysGetTheFailurePageUntilOurRedirectArrives) {
  auto listener = openListener();
  ASSERT_NE(listener->port(), 0);
  std::vector<std::string> answers;
  std::thread browser([&, port = listener->port()] {
    answers.push_back(browserRequest(port, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    // No blank line: the peer's end closes the request.
    answers.push_back(browserRequest(port, "GET /?state=stale&code=<script> HTTP/1.1\r\n", true));
    // Longer than the cap and never finished: read no further than the cap allows.
    answers.push_back(
        browserRequest(port, "GET /?state=S&code=C-1 HTTP/1.1\r\nX: " + std::string(20000, 'a')));
  });
  const ConsentResult result = listener->wait("S", nullptr);
  browser.join();
  EXPECT_EQ(result.code, "C-1");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0], failurePage());
  EXPECT_EQ(answers[1], failurePage());
  // The unread rest of the long request may make the close a reset before the page lands.
  EXPECT_TRUE(answers[2].empty() || answers[2] == successPage());
}

TEST(DriveListener, EndsAfterTheLastAllowedStrayOrOnARefusal) {
  auto listener = openListener();
  ConsentLimits limits;
  limits.connections = 3;
  std::thread browser([port = listener->port()] {
    for (int i = 0; i < 3; ++i) browserRequest(port, "GET /?code=x HTTP/1.1\r\n\r\n");
  });
  EXPECT_EQ(listener->wait("S", nullptr, limits).error,
            "Too many connections to the sign-in listener without a valid redirect.");
  browser.join();

  auto second = openListener();
  std::string page;
  std::thread declined([&, port = second->port()] {
    page = browserRequest(port, "GET /?state=S&error=access_denied HTTP/1.1\r\n\r\n");
  });
  const ConsentResult refused = second->wait("S", nullptr);
  declined.join();
  EXPECT_EQ(refused.code, std::nullopt);
  EXPECT_EQ(refused.error, "Authorization not granted: access_denied");
  EXPECT_EQ(page, failurePage());
}

TEST(DriveListener, ASilentConnectionIsDroppedAndTheWholeWaitHasItsLimit) {
  auto listener = openListener();
  ConsentLimits limits;
  limits.perRead = std::chrono::seconds(1);
  limits.connections = 2;
  std::thread silent([port = listener->port()] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    char c;
    ::recv(fd, &c, 1, 0);  // until the listener drops it
    ::close(fd);
    browserRequest(port, "GET /?state=S&code=late HTTP/1.1\r\n\r\n");
  });
  EXPECT_EQ(listener->wait("S", nullptr, limits).code, "late");
  silent.join();

  auto idle = openListener();
  ConsentLimits whole;
  whole.whole = std::chrono::seconds(1);
  EXPECT_EQ(idle->wait("S", nullptr, whole).error,
            "Timed out waiting for the browser redirect — was consent completed within 3 minutes?");
}

}  // namespace
