// The window host: one GTK window with a WebKitGTK view showing the embedded front end
// from the app origin velmora://app/, and the command bridge between that page and the
// command table.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/command.h"
#include "core/endpoints.h"

namespace velmora {
class PinnedCertificates;
}

namespace velmora::hosts {

class WorkerPool;

// Events and channel messages for the page. Callable from any thread; they reach the
// page in the order they were sent. Before the view exists they are dropped.
class PageEvents final : public EventSink {
 public:
  void attach(WebKitWebView* view);
  void emit(const std::string& event, const Json& payload) override;
  void sendOnChannel(long long channelId, const Json& message) override;

 private:
  void run(std::string script);
  WebKitWebView* view_ = nullptr;  // touched on the main thread only
};

struct WindowConfig {
  std::filesystem::path dataDir;   // localStorage and the rest of the webview's data
  std::filesystem::path cacheDir;  // the webview's caches
  Endpoints endpoints;             // the effective file, served as endpoints.json
  std::string contentSecurityPolicy;
  std::string mediaBase;           // MediaServer::base(), for the bridge's mediaUrl
  bool automation = false;         // let WebKitWebDriver drive the window
  bool selfTest = false;           // run the page's checks, print the tally, quit
  // Certificates the user trusts for a loopback host, applied at once and as they are
  // added; outlives the window. May be null (no pins).
  PinnedCertificates* pins = nullptr;
};

class WindowHost {
 public:
  // Creates the window and its view (not shown yet). Throws std::runtime_error on failure.
  WindowHost(const CommandTable& table, PageEvents& events, WindowConfig config);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  GtkWindow* window() const { return window_; }

  // Shows the window, loads the page and runs the GTK main loop until the window closes
  // (or the self-test ends). Answers the process exit status.
  int run();

  // After run(), once every feature has answered whoever waited: joins the worker threads
  // and delivers the answers they posted, while the page they belong to still exists.
  void finishWork();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  GtkWindow* window_ = nullptr;
};

}  // namespace velmora::hosts
