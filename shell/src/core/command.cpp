/*
 * Checks a call against its command's argument list, runs the handler and turns a failure into an
 * answer, beside a writer for ASCII-only JSON strings. A dispatch goes from name look-up to
 * validation to the handler, and the first failure ends it. Commands must be added before they are
 * dispatched, and the table has no lock of its own, so adding must not overlap with look-ups.
 */
#include "core/command.h"

#include <exception>

namespace velmora {

// Copies unescaped stretches in one append: `plain` marks where the pending stretch starts, and
// each escaped character flushes it and restarts it just past itself.
void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto unit = [&out](unsigned u) {
    out += "\\u";
    out += kHex[(u >> 12) & 0xF];
    out += kHex[(u >> 8) & 0xF];
    out += kHex[(u >> 4) & 0xF];
    out += kHex[u & 0xF];
  };
  out += '"';
  size_t plain = 0;  // start of the run not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') continue;
    out.append(text.data() + plain, i - plain);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x80) {
          unit(c);
          break;
        }
        // A UTF-8 sequence (valid by contract) becomes one or two UTF-16 units.
        const size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        unsigned cp = c & (0xFF >> (len + 1));
        for (size_t k = 1; k < len && i + k < text.size(); ++k) {
          cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += len - 1;
        if (cp >= 0x10000) {
          // UTF-16 splits values above FFFF into a surrogate pair: 1F600 less 10000 is F600, whose
          // top bits give D83D and low ten bits DE00.
          cp -= 0x10000;
          unit(0xD800 + (cp >> 10));
          unit(0xDC00 + (cp & 0x3FF));
        } else {
          unit(cp);
        }
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.size() - plain);
  out += '"';
}

namespace {

bool matches(ArgType type, const Json& v) {
  switch (type) {
    case ArgType::Text:
      return v.is_string();
    case ArgType::Number:
      return v.is_number();
    case ArgType::Boolean:
      return v.is_boolean();
    case ArgType::TextArray:
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        if (!e.is_string()) return false;
      }
      return true;
    case ArgType::ByteArray:
      if (!v.is_array()) return false;
      for (const auto& e : v) {
        // nlohmann counts unsigned values as integers too, so they are tested first and compared
        // unsigned, where a huge value cannot wrap into range. A number such as 1.0 is stored as a
        // float and refused.
        if (e.is_number_unsigned()) {
          if (e.get<unsigned long long>() > 255) return false;
        } else if (e.is_number_integer()) {
          const long long n = e.get<long long>();
          if (n < 0 || n > 255) return false;
        } else {
          return false;
        }
      }
      return true;
    case ArgType::Channel: {
      if (!v.is_object()) return false;
      const auto id = v.find("__channel");
      return id != v.end() && id->is_number_integer();
    }
    case ArgType::Object:
      return v.is_object();
    case ArgType::TextOrObject:
      return v.is_string() || v.is_object();
  }
  return false;
}

const char* describe(ArgType type) {
  switch (type) {
    case ArgType::Text:
      return "text";
    case ArgType::Number:
      return "a number";
    case ArgType::Boolean:
      return "true or false";
    case ArgType::TextArray:
      return "an array of texts";
    case ArgType::ByteArray:
      return "an array of byte values (0 to 255)";
    case ArgType::Channel:
      return "a message channel";
    case ArgType::Object:
      return "an object";
    case ArgType::TextOrObject:
      return "text or an object";
  }
  return "?";
}

}  // namespace

void CommandTable::add(Command command) {
  // The key is a copy, so the stored command keeps its own name for error texts. Adding a name
  // again replaces the earlier command.
  std::string name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::optional<std::string> CommandTable::validate(const Command& command, const Json& args) {
  // A command without arguments still accepts an empty object: the bridge always sends one.
  if (!args.is_null() && !args.is_object()) {
    return "arguments of " + command.name + " must be a JSON object";
  }
  for (const ArgSpec& spec : command.args) {
    const Json* value = nullptr;
    if (args.is_object()) {
      const auto it = args.find(spec.name);
      if (it != args.end()) value = &*it;
    }
    // An explicit null counts as absent. Names outside the command's list are not looked at, so
    // extra arguments pass.
    if (value == nullptr || value->is_null()) {
      if (spec.optional) continue;
      return "missing argument `" + spec.name + "` for " + command.name;
    }
    if (!matches(spec.type, *value)) {
      return "argument `" + spec.name + "` of " + command.name + " must be " + describe(spec.type);
    }
  }
  return std::nullopt;
}

Outcome CommandTable::dispatch(std::string_view name, const Json& args, CommandContext& context) const {
  const Command* command = find(name);
  if (command == nullptr) return Outcome::failure("unknown command: " + std::string(name));
  if (auto rejection = validate(*command, args)) return Outcome::failure(*rejection);
  // Handlers answer their own errors; an escaping exception is a fault in the shell, and it
  // must reach the caller as an answer rather than take the process down.
  try {
    // Null becomes an empty object, so a handler can use args.at and args.find without a case for
    // null. `kind` is not consulted here, so the caller must already be on the right thread.
    return command->run(args.is_null() ? Json::object() : args, context);
  } catch (const std::exception& e) {
    return Outcome::failure(command->name + " failed: " + e.what());
  }
}

// The map keeps its keys sorted, so the names come out in byte order.
std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, command] : commands_) out.push_back(name);
  return out;
}

}  // namespace velmora
