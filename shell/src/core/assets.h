// The front end, compressed inside the binary (generated at build time by
// tools/gen_assets.py from the web build output).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct EmbeddedAsset {
  const char* path;  // relative to the front end's root, e.g. "scripts/app.js"
  const unsigned char* gzBegin;
  const unsigned char* gzEnd;
  size_t rawSize;
};

extern const EmbeddedAsset kEmbeddedAssets[];
extern const size_t kEmbeddedAssetCount;

const EmbeddedAsset* findEmbeddedAsset(std::string_view path);

// The in-app path fallback: path, path + ".html", path + "/index.html", then "index.html".
const EmbeddedAsset* resolveAppPath(std::string_view path);

// The decompressed bytes; throws std::runtime_error on a corrupt entry.
std::string inflateAsset(const EmbeddedAsset& asset);

// Content type implied by a file's extension.
std::string contentTypeFor(std::string_view path);

}  // namespace velmora
