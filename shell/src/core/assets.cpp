#include "core/assets.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace velmora {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a request path. A malformed escape leaves the text as it was: the
// result is only ever a key into the table, so a wrong key just misses.
std::string percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hexValue(in[i + 1]);
      int lo = hexValue(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

const std::unordered_map<std::string_view, const EmbeddedAsset*>& assetIndex() {
  static const auto index = [] {
    std::unordered_map<std::string_view, const EmbeddedAsset*> map;
    map.reserve(kEmbeddedAssetCount);
    for (size_t i = 0; i < kEmbeddedAssetCount; ++i) map.emplace(kEmbeddedAssets[i].path, &kEmbeddedAssets[i]);
    return map;
  }();
  return index;
}

}  // namespace

const EmbeddedAsset* findEmbeddedAsset(std::string_view path) {
  const auto& index = assetIndex();
  auto it = index.find(path);
  return it == index.end() ? nullptr : it->second;
}

// The fallback over any look-up, so it can be exercised against a small table of its own.
const EmbeddedAsset* resolveAppPathWith(const std::function<const EmbeddedAsset*(std::string_view)>& lookup,
                                        std::string_view request) {
  // The query and fragment never name a file.
  if (auto cut = request.find_first_of("?#"); cut != std::string_view::npos) request = request.substr(0, cut);
  std::string path = percentDecode(request);
  // A NUL cannot be part of any embedded name; answering the page is the safe miss.
  if (path.find('\0') != std::string::npos) path.clear();
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  while (!path.empty() && path.back() == '/') path.pop_back();

  if (!path.empty()) {
    for (const std::string& candidate : {path, path + ".html", path + "/index.html"}) {
      if (const EmbeddedAsset* asset = lookup(candidate)) return asset;
    }
  }
  return lookup("index.html");
}

const EmbeddedAsset* resolveAppPath(std::string_view request) {
  return resolveAppPathWith(findEmbeddedAsset, request);
}

std::string inflateAsset(const EmbeddedAsset& asset) {
  std::string out;
  out.resize(asset.rawSize);

  z_stream stream{};
  // 16 + MAX_WBITS: the blobs carry a gzip wrapper, not a bare zlib stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib: cannot start inflating");
  stream.next_in = const_cast<Bytef*>(asset.gzBegin);
  stream.avail_in = static_cast<uInt>(asset.gzEnd - asset.gzBegin);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());

  int rc = inflate(&stream, Z_FINISH);
  // An empty file inflates to nothing, with zero room left; that is Z_STREAM_END too.
  const bool complete = rc == Z_STREAM_END && stream.total_out == asset.rawSize;
  inflateEnd(&stream);
  if (!complete) throw std::runtime_error(std::string("corrupt embedded asset: ") + asset.path);
  return out;
}

std::string contentTypeFor(std::string_view path) {
  static const std::unordered_map<std::string_view, std::string_view> kTypes = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json; charset=utf-8"},
      {"map", "application/json; charset=utf-8"},
      {"webmanifest", "application/manifest+json; charset=utf-8"},
      {"svg", "image/svg+xml; charset=utf-8"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"xml", "application/xml; charset=utf-8"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"pdf", "application/pdf"},
  };
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : std::string(it->second);
}

}  // namespace velmora
