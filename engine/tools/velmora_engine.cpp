// The engine as a process: arguments VENDOR PRODUCT [FINGERPRINT]. Records are written to
// standard output as they come; transport requests are written there too, as
// "read MAX", "write HEX" and "sleep MS". A read is answered by one line on standard input:
// the packet in hexadecimal, or an empty line when nothing arrived. Diagnostics go to
// standard error.
#include <cstdio>
#include <iostream>
#include <string>

#include "engine.h"
#include "records.h"

namespace {

class LineTransport : public velmora::EngineTransport {
 public:
  std::vector<uint8_t> Read(size_t max) override {
    std::cout << "read " << max << '\n' << std::flush;
    std::string line;
    std::vector<uint8_t> bytes;
    if (!std::getline(std::cin, line) || !velmora::FromHex(line, bytes)) bytes.clear();
    return bytes;
  }
  void Write(const uint8_t* data, size_t size) override {
    std::cout << "write " << velmora::ToHex(data, size) << '\n';
  }
  void Sleep(unsigned milliseconds) override { std::cout << "sleep " << milliseconds << '\n'; }
};

class StdOutput : public velmora::EngineOutput {
 public:
  void Record(const std::string& line) override { std::cout << line << '\n'; }
  void Diagnostic(const std::string& line) override { std::cerr << line << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: velmora-engine VENDOR PRODUCT [FINGERPRINT]\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  LineTransport transport;
  StdOutput output;
  const int status =
      velmora::RunEngine({argv[1], argv[2], argc == 4 ? argv[3] : ""}, transport, output);
  std::cout << std::flush;
  return status;
}
