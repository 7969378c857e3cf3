// The timing half of bench/media-range.mjs, which builds it once against the media server
// of the working tree and once against an earlier revision's: the shell's loopback media
// server in this process answering 64 KiB Range requests from a plain blocking client.
//
//   media-range FILE REQUESTS
//
// FILE's folder is authorised; one warm-up pass, then REQUESTS requests on a fresh
// connection each (as a player's seek opens one) and REQUESTS on one kept connection.
// Every body is checked against the file's bytes. Prints one JSON line:
// {"freshMs": <total>, "keptMs": <total>}.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "files/scope.h"
#include "hosts/media_server.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("connect");
  return fd;
}

// Sends one ranged GET on `fd` and reads its whole answer; the body must be the file's
// bytes there.
void ranged(int fd, const std::string& target, size_t first, const std::string& file,
            std::string& buffer) {
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(first) +
      "-" + std::to_string(first + kChunk - 1) + "\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size()))
    throw std::runtime_error("send");
  buffer.clear();
  size_t end = std::string::npos, length = 0;
  char chunk[65536];
  for (;;) {
    if (end == std::string::npos && (end = buffer.find("\r\n\r\n")) != std::string::npos) {
      const size_t at = buffer.find("Content-Length: ");
      if (at == std::string::npos || at > end || buffer.compare(9, 3, "206") != 0)
        throw std::runtime_error("unexpected answer: " + buffer.substr(0, end));
      length = std::stoul(buffer.substr(at + 16));
    }
    if (end != std::string::npos && buffer.size() >= end + 4 + length) break;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection ended early");
    buffer.append(chunk, static_cast<size_t>(n));
  }
  if (length != kChunk || buffer.compare(end + 4, length, file, first, kChunk) != 0)
    throw std::runtime_error("wrong bytes");
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: media-range FILE REQUESTS\n");
    return 2;
  }
  const std::filesystem::path file = argv[1];
  const int requests = std::atoi(argv[2]);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 4 * kChunk) {
    std::fprintf(stderr, "media-range: the file is too small\n");
    return 2;
  }

  velmora::FolderScope scope;
  scope.addRoot(file.parent_path().string());
  velmora::hosts::MediaServer server(scope);
  const std::string base = server.base();
  const int port = std::stoi(base.substr(base.rfind(':') + 1));
  const std::string target = base.substr(base.find('/', 7)) + file.string();
  const auto offset = [&](int i) {
    return (static_cast<size_t>(i) * 7919 * 4096) % (bytes.size() - kChunk);
  };

  try {
    std::string buffer;
    const auto fresh = [&] {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < requests; ++i) {
        const int fd = connectTo(port);
        ranged(fd, target, offset(i), bytes, buffer);
        ::close(fd);
      }
      return since(start);
    };
    const auto kept = [&] {
      const auto start = std::chrono::steady_clock::now();
      const int fd = connectTo(port);
      for (int i = 0; i < requests; ++i) ranged(fd, target, offset(i), bytes, buffer);
      ::close(fd);
      return since(start);
    };
    fresh();
    kept();
    std::printf("{\"freshMs\": %.3f, \"keptMs\": %.3f}\n", fresh(), kept());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "media-range: %s\n", e.what());
    return 1;
  }
  return 0;
}
