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
  // A large answer may come already written as JSON text (then `value` is unused), so
  // that megabytes of note text are not copied into a document only to be written out.
  std::optional<std::string> jsonText;
  // For a JSON array in `jsonText`: where each item ends (the offset just past it), so a
  // host can hand a large answer over in parts cut between items. Empty otherwise.
  std::vector<size_t> itemEnds;

  static Outcome success(Json v = nullptr) { return Outcome{true, std::move(v), {}, std::nullopt}; }
  static Outcome successJsonText(std::string text) { return Outcome{true, nullptr, {}, std::move(text)}; }
  static Outcome successJsonArray(std::string text, std::vector<size_t> itemEnds) {
    return Outcome{true, nullptr, {}, std::move(text), std::move(itemEnds)};
  }
  static Outcome failure(std::string e) { return Outcome{false, nullptr, std::move(e), std::nullopt}; }

  // The answer as JSON text.
  std::string dump() const {
    return jsonText ? *jsonText : value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
};

// Appends `text`, which must be valid UTF-8, to `out` as a JSON string. Only the quote,
// the backslash and control characters need escaping; every other non-ASCII character
// is written as \u escapes too, so the whole answer is ASCII: a webview then keeps it
// as a compact 8-bit string, which a large answer crosses to the page much faster as.
void appendJsonString(std::string& out, std::string_view text);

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

// How a command talks back to the page outside its own answer: application events
// (listen) and messages on a channel the page passed as an argument. Hosts without a
// page (the command line) print or drop them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual void sendOnChannel(long long channelId, const Json& message) = 0;
};

// What every command may reach besides the state of its own feature, which its handler
// holds from registration.
struct CommandContext {
  EventSink& events;
};

using Handler = std::function<Outcome(const Json& args, CommandContext& context)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Kind kind = Kind::Main;
  Handler run;
};

// Arguments a handler reads after validation has checked their types.
inline const std::string& argText(const Json& args, const char* name) {
  return args.at(name).get_ref<const std::string&>();
}
inline std::optional<std::string> argOptionalText(const Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

class CommandTable {
 public:
  void add(Command command);
  // Exact, case-sensitive look-up.
  const Command* find(std::string_view name) const;
  // nullopt when `args` satisfies the command's argument list; otherwise the rejection text.
  static std::optional<std::string> validate(const Command& command, const Json& args);
  // Look-up, validation, then the handler, on the calling thread.
  Outcome dispatch(std::string_view name, const Json& args, CommandContext& context) const;
  std::vector<std::string> names() const;
  size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// A feature of the shell: the state it keeps, the commands it offers, and how it stops.
// Each lives in a folder of its own under shell/src/ and joins the shell with one line
// in startup/services.cpp.
class Service {
 public:
  virtual ~Service() = default;
  virtual void registerCommands(CommandTable& table) = 0;
  // Called once on the main thread when the shell stops, before worker threads are
  // joined: end child processes, close links, answer whoever still waits.
  virtual void shutdown() {}
};

}  // namespace velmora
