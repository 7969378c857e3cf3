// The native kit behind the same request shapes as the page's loader, one JSON request a
// line on stdin, one JSON answer a line on stdout, so tests can hold the WebAssembly build
// to the native one:
//
//   {"op":"ndl","depth":30,"oxygen":0.21,"gf":{"low":1,"high":1},"prior":null}
//     -> {"status":"limited","minutes":16}
//   {"op":"decompress","segments":[{"startDepth":0,"endDepth":30,"seconds":100}, ...],
//    "oxygen":0.21,"gf":{...},"prior":{"tissues":{"nitrogen":[16],"helium":[16]},"seconds":3600}}
//     -> {"segments":[...],"errors":[...],"tissues":{"nitrogen":[16],"helium":[16]}}
//
// A line that is not such a request gets {"error": "..."} and the tool goes on.
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "decompress.h"
#include "ndl.h"

using nlohmann::json;
using namespace velmora::deco;

namespace {

json stateJson(const TissueState& s) { return {{"nitrogen", s.nitrogen}, {"helium", s.helium}}; }

std::optional<PriorRest> priorFrom(const json& request) {
  if (!request.contains("prior") || request["prior"].is_null()) return std::nullopt;
  const json& p = request["prior"];
  PriorRest prior;
  for (std::size_t i = 0; i < kCompartments; ++i) {
    prior.state.nitrogen[i] = p["tissues"]["nitrogen"].at(i).get<double>();
    prior.state.helium[i] = p["tissues"]["helium"].at(i).get<double>();
  }
  prior.seconds = p["seconds"].get<double>();
  return prior;
}

json answer(const json& request) {
  const Gas gas{request.at("oxygen").get<double>()};
  const GradientFactors gf{request.at("gf").at("low").get<double>(),
                           request.at("gf").at("high").get<double>()};
  const std::string op = request.at("op").get<std::string>();
  if (op == "ndl") {
    const NdlResult r = ndl(request.at("depth").get<double>(), gas, gf, priorFrom(request));
    const char* status = r.status == NdlStatus::Limited     ? "limited"
                         : r.status == NdlStatus::Unlimited ? "unlimited"
                                                            : "invalid";
    return {{"status", status}, {"minutes", r.status == NdlStatus::Limited ? r.minutes : 0}};
  }
  if (op == "decompress") {
    std::vector<Segment> plan;
    for (const json& s : request.at("segments"))
      plan.push_back({s.at("startDepth").get<double>(), s.at("endDepth").get<double>(),
                      s.at("seconds").get<double>()});
    const DecoResult r = decompress(plan, gas, gf, priorFrom(request));
    json segments = json::array();
    for (const Segment& s : r.segments)
      segments.push_back(
          {{"startDepth", s.startDepth}, {"endDepth", s.endDepth}, {"seconds", s.seconds}});
    return {{"segments", segments}, {"errors", r.errors}, {"tissues", stateJson(r.finalState)}};
  }
  return {{"error", "unknown op: " + op}};
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    json out;
    try {
      out = answer(json::parse(line));
    } catch (const std::exception& e) {
      out = {{"error", e.what()}};
    }
    std::cout << out.dump() << '\n' << std::flush;
  }
  return 0;
}
