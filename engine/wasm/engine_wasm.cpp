// The WebAssembly entry: the page's transport is reached through promises the engine awaits
// (asyncify); records go to standard output and diagnostics to standard error, one line each.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../src/engine.h"

// clang-format off
// Returns a malloc'ed copy of the bytes (or NULL when none came) and stores their count.
EM_ASYNC_JS(uint8_t*, velmora_host_read, (size_t max, size_t* count), {
  const bytes = await Module.velmoraTransport.read(max);
  const n = bytes ? Math.min(bytes.length, max) : 0;
  HEAPU32[count >> 2] = n;
  if (!n) return 0;
  const ptr = _malloc(n);
  HEAPU8.set(bytes.subarray(0, n), ptr);
  return ptr;
});

EM_ASYNC_JS(void, velmora_host_write, (const uint8_t* data, size_t size), {
  await Module.velmoraTransport.write(HEAPU8.slice(data, data + size));
});

EM_ASYNC_JS(void, velmora_host_sleep, (unsigned ms), {
  await new Promise((resolve) => setTimeout(resolve, ms));
});
// clang-format on

namespace {

class HostTransport : public velmora::EngineTransport {
 public:
  std::vector<uint8_t> Read(size_t max) override {
    size_t count = 0;
    uint8_t* data = velmora_host_read(max, &count);
    std::vector<uint8_t> bytes(data, data + count);
    std::free(data);
    return bytes;
  }
  void Write(const uint8_t* data, size_t size) override { velmora_host_write(data, size); }
  void Sleep(unsigned milliseconds) override { velmora_host_sleep(milliseconds); }
};

class StdOutput : public velmora::EngineOutput {
 public:
  void Record(const std::string& line) override { std::printf("%s\n", line.c_str()); }
  void Diagnostic(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int velmora_run(const char* vendor, const char* product,
                                     const char* fingerprint) {
  HostTransport transport;
  StdOutput output;
  const int status =
      velmora::RunEngine({vendor, product, fingerprint ? fingerprint : ""}, transport, output);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

EMSCRIPTEN_KEEPALIVE const char* velmora_supported_families() {
  static std::string json = velmora::SupportedFamiliesJson();
  return json.c_str();
}

}  // extern "C"

int main() { return 0; }
