// velmora: start-up. Picks the host from the command line (the window, or one command on
// the command line) and brings the shell up in a fixed order: managed state, command
// table, services, the application (assets, endpoints, policy, media server), the window,
// the set-up step, and only then the event loop, so no command runs before set-up.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_info.h"
#include "core/assets.h"
#include "core/command.h"
#include "core/csp.h"
#include "core/endpoints.h"
#include "dialogs/scripted_dialogs.h"
#include "files/scope.h"
#include "hosts/invoke_host.h"
#include "hosts/media_server.h"
#include "hosts/window.h"
#include "links/posix_url_opener.h"
#include "platform/gtk_dialogs.h"
#include "startup/services.h"
#include "vault_tls/pinned_certificates.h"

namespace {

using namespace velmora;

constexpr int kExitUsage = 2;
constexpr int kExitStartFailure = 101;

const char* kUsage =
    "usage: velmora [OPTIONS]\n"
    "       velmora [OPTIONS] invoke NAME [JSON]\n"
    "\n"
    "Velmora, a marine-life log for scuba divers.\n"
    "\n"
    "  invoke NAME [JSON]      run one native command and print its JSON answer\n"
    "                          (no window; errors go to stderr with exit status 1)\n"
    "  --self-test             load the page, run its built-in checks, print the tally, exit\n"
    "  --automation            let WebKitWebDriver drive the window\n"
    "  --config-dir DIR        per-user configuration folder (allowed-folders.json)\n"
    "  --data-dir DIR          the webview's data folder (localStorage)\n"
    "  --endpoints FILE        JSON object of service URLs overriding the shipped ones\n"
    "  --scripted-dialogs FILE answer dialogs from FILE instead of asking (tests)\n"
    "  --ffmpeg PATH           the ffmpeg that makes playback proxies (default: ffmpeg on PATH)\n"
    "  --help                  show this help\n"
    "  --version               show the version\n";

struct Options {
  bool selfTest = false;
  bool automation = false;
  std::optional<std::filesystem::path> configDir;
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> endpointsFile;
  std::optional<std::filesystem::path> scriptedDialogs;
  std::string ffmpeg = "ffmpeg";
  std::optional<std::string> invokeName;
  std::optional<std::string> invokeArgs;
};

[[noreturn]] void usageError(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n%s", message.c_str(), kUsage);
  std::exit(kExitUsage);
}

[[noreturn]] void startFailure(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n", message.c_str());
  std::exit(kExitStartFailure);
}

Options parseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* option) -> std::filesystem::path {
      if (i + 1 >= args.size() || args[i + 1].empty()) usageError(std::string(option) + " needs a value");
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("%s %s\n", kProductName, kAppVersion);
      std::exit(0);
    } else if (a == "--self-test") {
      o.selfTest = true;
    } else if (a == "--automation") {
      o.automation = true;
    } else if (a == "--config-dir") {
      o.configDir = value("--config-dir");
    } else if (a == "--data-dir") {
      o.dataDir = value("--data-dir");
    } else if (a == "--endpoints") {
      o.endpointsFile = value("--endpoints");
    } else if (a == "--scripted-dialogs") {
      o.scriptedDialogs = value("--scripted-dialogs");
    } else if (a == "--ffmpeg") {
      o.ffmpeg = value("--ffmpeg").string();
    } else if (a == "invoke") {
      if (i + 1 >= args.size()) usageError("invoke needs a command name");
      o.invokeName = args[++i];
      if (i + 1 < args.size()) o.invokeArgs = args[++i];
      if (i + 1 < args.size()) usageError("unexpected argument after invoke's JSON: " + args[i + 1]);
    } else {
      usageError("unknown option " + a);
    }
  }
  return o;
}

std::filesystem::path absolutePath(const std::filesystem::path& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(p, ec);
  return ec ? p : abs;
}

std::unique_ptr<platform::Dialogs> makeDialogs(const Options& o, std::function<GtkWindow*()> parent) {
  if (o.scriptedDialogs) return makeScriptedDialogs(absolutePath(*o.scriptedDialogs));
  return std::make_unique<platform::GtkDialogs>(std::move(parent));
}

bool haveDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The shipped endpoints with the --endpoints file over them. Throws EndpointsError for a
// bad file, std::runtime_error for a broken build.
Endpoints effectiveEndpoints(const Options& o) {
  Endpoints endpoints = defaultEndpoints();
  if (o.endpointsFile) endpoints = mergeEndpointsFile(endpoints, absolutePath(*o.endpointsFile));
  return endpoints;
}

std::optional<std::filesystem::path> configDir(const Options& o) {
  return o.configDir ? std::optional(absolutePath(*o.configDir)) : defaultConfigDir();
}

int runInvoke(const Options& o) {
  FolderScope scope;
  PinnedCertificates pins;
  // Commands that call outside services (tides) reach them where the window would.
  Endpoints endpoints;
  try {
    endpoints = effectiveEndpoints(o);
  } catch (const EndpointsError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    startFailure(e.what());
  }
  PosixUrlOpener opener;
  StderrEventSink events;
  std::unique_ptr<platform::Dialogs> dialogs = makeDialogs(o, {});
  Services services({scope, *dialogs, opener, pins, o.ffmpeg, endpoints, configDir(o)});
  scope.load(configDir(o));
  // A pin made here is the window's from its next start.
  pins.load(configDir(o));
  // A polite stop (kill, Ctrl+C) ends what the command started, as the window does.
  const int status = runInvokeHost(*o.invokeName, o.invokeArgs, services.table(), events,
                                   [&services] { services.shutdown(); });
  services.shutdown();
  return status;
}

int runWindow(const Options& o) {
  // 1. Managed state, created before anything can use it and living for the whole run.
  //    The Bluetooth session, the transcoder child and the drive token lock join here,
  //    each as its own object, when their commands arrive.
  FolderScope scope;
  PinnedCertificates pins;

  // The endpoints come first among the checks that need no display, so a bad file is
  // reported as such wherever the shell is started.
  Endpoints endpoints;
  EndpointPolicy policy;
  try {
    endpoints = effectiveEndpoints(o);
    policy = defaultEndpointPolicy();
  } catch (const EndpointsError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    startFailure(e.what());
  }
  if (!findEmbeddedAsset("index.html")) startFailure("the embedded front end has no index.html");

  if (!haveDisplay()) {
    std::fprintf(stderr,
                 "velmora: no display available (DISPLAY is not set); run it inside a desktop session or under "
                 "xvfb-run\n");
    return kExitStartFailure;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    startFailure(std::string("GTK cannot start: cannot open display ") + (display ? display : "(none)"));
  }

  // 2. Platform services: the URL opener, the dialogs (attached to the window once it
  //    exists), and the page as the receiver of events and channel messages.
  PosixUrlOpener opener;
  hosts::PageEvents events;
  GtkWindow* mainWindow = nullptr;
  std::unique_ptr<platform::Dialogs> dialogs = makeDialogs(o, [&mainWindow] { return mainWindow; });

  // 3. The features, and the one command table every host dispatches through.
  Services services({scope, *dialogs, opener, pins, o.ffmpeg, endpoints, configDir(o)});
  const CommandTable& table = services.table();

  // 4./5. The application: media server, policy, window.
  std::unique_ptr<hosts::MediaServer> media;
  try {
    media = std::make_unique<hosts::MediaServer>(scope);
  } catch (const std::exception& e) {
    startFailure(e.what());
  }

  // The pins are read before the set-up step: the window hands every one to WebKit as it
  // is made, before the page can open a connection.
  pins.load(configDir(o));
  hosts::WindowConfig config;
  const std::filesystem::path appData = std::filesystem::path(g_get_user_data_dir()) / kBundleId;
  config.dataDir = o.dataDir ? absolutePath(*o.dataDir) : appData;
  config.cacheDir =
      o.dataDir ? config.dataDir / "cache" : std::filesystem::path(g_get_user_cache_dir()) / kBundleId;
  config.endpoints = endpoints;
  config.contentSecurityPolicy = buildContentSecurityPolicy(endpoints, policy, media->origin());
  config.mediaBase = media->base();
  config.automation = o.automation;
  config.selfTest = o.selfTest;
  config.pins = &pins;

  std::unique_ptr<hosts::WindowHost> window;
  try {
    window = std::make_unique<hosts::WindowHost>(table, events, std::move(config));
  } catch (const std::exception& e) {
    startFailure(e.what());
  }
  mainWindow = window->window();

  // The set-up step: load the authorised folders before the loop serves any command.
  scope.load(configDir(o));

  // A polite stop (kill, a WebDriver session ending) leaves like closing the window does.
  g_unix_signal_add(SIGTERM, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  g_unix_signal_add(SIGINT, +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);

  const int status = window->run();
  std::fflush(stdout);
  std::fflush(stderr);
  // Stop in order: each feature ends what it started (children, links) and answers the
  // workers still waiting, so the worker pool can be joined; then the window and the
  // media server go. Nothing is saved at exit: every change has already been written.
  services.shutdown();
  window->finishWork();
  window.reset();
  media.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (options.invokeName) return runInvoke(options);
  return runWindow(options);
}
