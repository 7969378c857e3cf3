// One download run: the caller supplies the transport and receives record lines (JSON, one
// per line) and diagnostic lines through EngineOutput.
#ifndef VELMORA_ENGINE_H
#define VELMORA_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct EngineArgs {
  std::string vendor;
  std::string product;
  std::string fingerprint;  // hexadecimal; empty for none
};

class EngineTransport {
 public:
  virtual ~EngineTransport() = default;
  // One notification, or its first bytes; empty when nothing arrived in time.
  virtual std::vector<uint8_t> Read(size_t max) = 0;
  virtual void Write(const uint8_t* data, size_t size) = 0;
  virtual void Sleep(unsigned milliseconds) = 0;
};

class EngineOutput {
 public:
  virtual ~EngineOutput() = default;
  virtual void Record(const std::string& line) = 0;
  virtual void Diagnostic(const std::string& line) = 0;
};

// Returns 0 when the run reached its end, 1 when it stopped before the download.
int RunEngine(const EngineArgs& args, EngineTransport& transport, EngineOutput& output);

// A JSON array of the Bluetooth families this build knows, each with whether it can
// download them: [{"vendor":…,"product":…,"supported":true|false}, …].
std::string SupportedFamiliesJson();

}  // namespace velmora

#endif
