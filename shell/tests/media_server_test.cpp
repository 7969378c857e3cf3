// The media server's connections over real loopback sockets, with small limits so the
// cases run quickly: a flood of idle connections is shed to the cap and never stops the
// player's request, silent and half-sent requests are closed after the head wait, a
// request without the token does not keep its connection, and a connection in the middle
// of an answer is never cut.
#include "hosts/media_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "files/scope.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velmora::hosts::MediaLimits;
using velmora::hosts::MediaServer;
using velmora::testing_support::TempDir;

constexpr MediaLimits kLimits{4, 400ms};

// A plain blocking TCP client of the server.
class Client {
 public:
  // `receiveBuffer`, when given, keeps the kernel from taking in much of an answer the
  // client does not read.
  explicit Client(int port, int receiveBuffer = 0) {
    if (receiveBuffer)
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      ADD_FAILURE() << "no connection";
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void send(const std::string& bytes) const {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // Whether the server has closed its end, waiting up to `limit` for it.
  bool closedWithin(std::chrono::milliseconds limit) const {
    const auto until = Clock::now() + limit;
    char sink[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) return false;
      const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n <= 0) return true;  // end of stream, or reset
    }
  }
  // Whether the server has begun to answer, waiting up to `limit`; reads nothing.
  bool answerBegunWithin(std::chrono::milliseconds limit) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) > 0;
  }
  // One response: its head and a body of the Content-Length it gives; "" when the
  // connection ends or nothing comes within `limit`.
  std::string response(std::chrono::milliseconds limit = 3000ms) {
    const auto until = Clock::now() + limit;
    for (;;) {
      const size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const size_t at = buffer_.find("Content-Length: ");
        const size_t length = at < end ? std::stoul(buffer_.substr(at + 16)) : 0;
        if (buffer_.size() >= end + 4 + length) {
          std::string whole = buffer_.substr(0, end + 4 + length);
          buffer_.erase(0, whole.size());
          return whole;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  std::string buffer_;
};

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tmp.path() / "Trip");
    clip = (tmp.path() / "Trip" / "GX010001.MP4").string();
    // Larger than what the kernel buffers on both ends of a loopback connection.
    bytes.resize(16 * 1024 * 1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
    velmora::testing_support::spit(clip, bytes);
    scope.addRoot((tmp.path() / "Trip").string());
    server = std::make_unique<MediaServer>(scope, kLimits);
    const std::string base = server->base();
    port = std::stoi(base.substr(base.rfind(':') + 1));
    token = base.substr(base.rfind('/') + 1);
  }
  std::string get(const std::string& tokenText, const std::string& range) const {
    return "GET /" + tokenText + clip + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + range +
           "\r\n\r\n";
  }

  TempDir tmp;
  velmora::FolderScope scope;
  std::string clip, bytes, token;
  std::unique_ptr<MediaServer> server;
  int port = 0;
};

TEST_F(MediaServerTest, AFloodOfIdleConnectionsIsShedToTheCapAndThePlayerIsStillAnswered) {
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<Client>(port));

  // Well within the head wait, so only the cap can have closed any.
  Client player(port);
  const auto start = Clock::now();
  player.send(get(token, "1000-1099"));
  const std::string answer = player.response();
  EXPECT_LT(Clock::now() - start, 1s);
  ASSERT_NE(answer.find("206 Partial Content"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 100), bytes.substr(1000, 100));

  size_t open = 0;
  for (const auto& c : idle) open += c->closedWithin(20ms) ? 0 : 1;
  EXPECT_LE(open, kLimits.connections) << "idle connections kept beyond the cap";
}

TEST_F(MediaServerTest, ConnectionsWithoutAWholeRequestHeadAreClosedAfterTheWait) {
  Client silent(port);
  Client halfHead(port);
  halfHead.send("GET /" + token + clip + " HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  Client kept(port);
  kept.send(get(token, "0-9"));
  ASSERT_NE(kept.response().find("206"), std::string::npos);

  EXPECT_FALSE(silent.closedWithin(100ms)) << "closed before its wait was out";
  EXPECT_TRUE(silent.closedWithin(2s));
  EXPECT_TRUE(halfHead.closedWithin(2s));
  // After its answer, a kept connection waits for its next request head like any other.
  EXPECT_TRUE(kept.closedWithin(2s));
}

TEST_F(MediaServerTest, OnlyARequestWithTheTokenKeepsItsConnection) {
  Client stranger(port);
  stranger.send(get(std::string(token.size(), '0'), "0-9"));
  const std::string refused = stranger.response();
  EXPECT_NE(refused.find("404 Not Found"), std::string::npos) << refused;
  EXPECT_TRUE(stranger.closedWithin(200ms));

  Client player(port);
  for (const char* range : {"0-9", "10-19"}) {
    player.send(get(token, range));
    const std::string answer = player.response();
    ASSERT_NE(answer.find("206"), std::string::npos) << range;
  }
}

TEST_F(MediaServerTest, AConnectionInTheMiddleOfAnAnswerIsNeverCut) {
  // The player asks for the whole clip and reads none of it for a while, as a paused
  // video does, while idle connections crowd in and the head wait passes several times.
  Client player(port, 64 * 1024);
  player.send(get(token, "0-"));
  // Until the server has taken the request in, the player is a connection still waiting
  // for its head, which a flood may shed like any other; on a busy machine that takes
  // longer than any fixed pause.
  ASSERT_TRUE(player.answerBegunWithin(10s));
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 50; ++i) idle.push_back(std::make_unique<Client>(port));
  std::this_thread::sleep_for(3 * kLimits.headWait);

  // The small receive buffer makes the rest of the clip a long string of small writes:
  // on a busy machine that takes many seconds, so the wait only guards against a hang.
  const std::string answer = player.response(90s);
  ASSERT_NE(answer.find("206"), std::string::npos);
  EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), bytes);
}

}  // namespace
