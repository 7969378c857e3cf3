#include "hosts/invoke_host.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace velmora {

namespace {

std::string dumpLine(const Json& value) {
  // Paths from the file system may hold bytes that are not UTF-8; never throw on them.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::mutex stderrMutex;

void printErr(const std::string& line) {
  std::lock_guard lock(stderrMutex);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

int runInvokeHost(const std::string& name, const std::optional<std::string>& jsonArgs,
                  const CommandTable& table, EventSink& events) {
  Json args = nullptr;
  if (jsonArgs) {
    try {
      args = Json::parse(*jsonArgs);
    } catch (const Json::parse_error& e) {
      // The reader's own message quotes the text it last read, which may be a secret
      // (secret_store's value, fetch_tide_events' apiKey); the position is enough.
      printErr("invalid JSON arguments for " + name + ": syntax error at byte " + std::to_string(e.byte));
      return 1;
    }
  }
  CommandContext context{events};
  const Outcome outcome = table.dispatch(name, args, context);
  if (!outcome.ok) {
    printErr(outcome.error);
    return 1;
  }
  std::printf("%s\n", outcome.dump().c_str());
  std::fflush(stdout);
  return 0;
}

void StderrEventSink::emit(const std::string& event, const Json& payload) {
  printErr(dumpLine({{"event", event}, {"payload", payload}}));
}

void StderrEventSink::sendOnChannel(long long channelId, const Json& message) {
  printErr(dumpLine({{"channel", channelId}, {"message", message}}));
}

}  // namespace velmora
