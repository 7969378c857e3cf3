// The tide command over the real HTTP client against a listener that accepts and never
// answers: stopping the shell ends the waiting request instead of leaving it to the
// client's time-out.
#include "tides/tide_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using velmora::CommandContext;
using velmora::CommandTable;
using velmora::Outcome;
using velmora::TideService;

// A loopback TCP listener on a port the system chooses; connections wait in its backlog.
struct SilentListener {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  SilentListener() {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd); }
};

TEST(TideService, ShutdownEndsARequestStillWaiting) {
  SilentListener listener;
  TideService service("http://127.0.0.1:" + std::to_string(listener.port) + "/uktidalapi/api/V1");
  CommandTable table;
  service.registerCommands(table);
  auto call = std::async(std::launch::async, [&table] {
    velmora::testing_support::NullSink sink;
    CommandContext context{sink};
    return table.dispatch("fetch_tide_events", {{"lat", 50.8}, {"lng", -1.1}, {"apiKey", "k"}},
                          context);
  });
  // Once the request has connected, it waits for an answer that never comes.
  const int connection = ::accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  service.shutdown();
  const Outcome out = call.get();
  ::close(connection);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "Admiralty request failed: Operation was cancelled");
}

}  // namespace
