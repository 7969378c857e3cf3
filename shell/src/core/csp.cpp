/*
 * Builds the policy string from two tables: one maps endpoint keys to URLs, the other maps a
 * directive name to the keys it admits. A key's URL is looked up, reduced to a bare origin and
 * added to the directive unless already there; a key that fails either step is dropped without an
 * error. The directives are then joined in the order they were pushed.
 */
#include "core/csp.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// Leaves out spaces, semicolons, commas and quotes, which would let a host end its source or start
// a new directive. Brackets and the colon admit an IPv6 literal and a port.
bool isHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '*' || c == '[' ||
         c == ']' || c == ':';
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;

  void add(std::string source) {
    if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(std::move(source));
  }
  void addEndpoint(const Endpoints& endpoints, std::string_view key) {
    if (auto url = endpoint(endpoints, key)) {
      if (auto origin = originOf(*url)) add(*origin);
    }
  }
};

}  // namespace

std::optional<std::string> originOf(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return std::nullopt;

  std::string_view authority = url.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);

  std::string host = lower(authority);
  // Tile URLs spread load over a.b.c. subdomains; the policy admits any of them.
  if (host.rfind("{s}.", 0) == 0) host = "*." + host.substr(4);
  // A '*' may stand only in first place, so the search for a stray one starts at index 1. The
  // emptiness test comes first because front() needs a character.
  if (host.empty() || host.front() == ':' || host.find('*', 1) != std::string::npos) return std::nullopt;
  if (!std::all_of(host.begin(), host.end(), isHostChar)) return std::nullopt;
  return scheme + "://" + host;
}

std::string buildContentSecurityPolicy(const Endpoints& endpoints, const EndpointPolicy& table,
                                       const std::string& mediaOrigin) {
  // The directive's own name is the row looked up, so a row that no directive below asks for, such
  // as native-only, has no effect.
  const auto addKeysOf = [&](Directive& d) {
    const auto it = table.find(d.name);
    if (it == table.end()) return;
    for (const auto& key : *it) d.addEndpoint(endpoints, key.get<std::string>());
  };
  std::vector<Directive> policy;
  policy.push_back({"default-src", {"'self'"}});
  policy.push_back({"script-src", {"'self'", "'unsafe-inline'", "'wasm-unsafe-eval'"}});
  policy.push_back({"style-src", {"'self'", "'unsafe-inline'"}});

  Directive img{"img-src", {"'self'", "data:"}};
  addKeysOf(img);
  policy.push_back(std::move(img));

  Directive media{"media-src", {"'self'", "blob:", "asset:"}};
  // Goes in as given, without originOf, so the caller has to pass a single well-formed source.
  if (!mediaOrigin.empty()) media.add(mediaOrigin);
  policy.push_back(std::move(media));

  // The bridge travels over WebKit script messages, not over a network origin, so unlike
  // hosts that answer commands over a custom protocol there is no bridge origin to list.
  // The native-only services (tides, Google) stay out of the policy, so the page itself
  // can never contact them.
  Directive connect{"connect-src", {"'self'", "ipc:"}};
  addKeysOf(connect);
  policy.push_back(std::move(connect));

  policy.push_back({"object-src", {"'none'"}});
  // base-uri, form-action and frame-ancestors do not fall back to default-src, so leaving one out
  // would lift that limit altogether.
  policy.push_back({"base-uri", {"'self'"}});
  policy.push_back({"form-action", {"'self'"}});
  policy.push_back({"frame-ancestors", {"'none'"}});
  policy.push_back({"worker-src", {"'self'"}});

  std::string out;
  for (const Directive& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

}  // namespace velmora
