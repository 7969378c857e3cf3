// The one command table every host (window, command line, self-test) dispatches through.
// Arguments are validated here, before any handler runs, so a handler can read its
// arguments without re-checking their JSON types.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora {

using Json = nlohmann::json;

// A command's answer: a JSON value, or a plain error string shown to the user as it stands.
struct Outcome {
  bool ok = true;
  Json value;
  std::string error;

  static Outcome success(Json v = nullptr) { return Outcome{true, std::move(v), {}}; }
  static Outcome failure(std::string e) { return Outcome{false, nullptr, std::move(e)}; }
};

enum class ArgType {
  Text,          // JSON string
  Number,        // JSON number
  Boolean,       // JSON true/false
  TextArray,     // JSON array of strings
  ByteArray,     // JSON array of integers 0..255
  Channel,       // a message channel made by the page: {"__channel": <integer id>}
  Object,        // JSON object (opaque to the desktop, e.g. a mobile folder handle)
  TextOrObject,  // JSON string or object
};

struct ArgSpec {
  std::string name;
  ArgType type;
  bool optional = false;  // optional arguments may be absent or null
};

// Where a command runs in the window host: on the GTK main thread, or on the worker pool.
enum class Kind { Main, Worker };

struct Services;  // managed state and platform services, see services.h

using Handler = std::function<Outcome(const Json& args, Services& services)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Kind kind = Kind::Main;
  Handler run;
};

class CommandTable {
 public:
  void add(Command command);
  // Exact, case-sensitive look-up.
  const Command* find(std::string_view name) const;
  // nullopt when `args` satisfies the command's argument list; otherwise the rejection text.
  static std::optional<std::string> validate(const Command& command, const Json& args);
  // Look-up, validation, then the handler, on the calling thread.
  Outcome dispatch(std::string_view name, const Json& args, Services& services) const;
  std::vector<std::string> names() const;
  size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The registry: every command of the shell, shared by every host.
const CommandTable& commandTable();

}  // namespace velmora
