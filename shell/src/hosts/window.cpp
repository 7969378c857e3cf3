#include "hosts/window.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "core/answer_parts.h"
#include "core/assets.h"
#include "core/app_info.h"
#include "hosts/main_thread.h"
#include "hosts/worker_pool.h"
#include "vault_tls/pinned_certificates.h"

// Embedded at build time from bridge.js and self_test.js (NUL-terminated).
extern "C" const char velmora_bridge_js[];
extern "C" const char velmora_self_test_js[];

namespace velmora::hosts {

namespace {

constexpr const char* kAppUri = "velmora://app/";
constexpr const char* kHandlerName = "velmora";
constexpr unsigned kWorkerThreads = 4;
constexpr guint kSelfTestSeconds = 60;

std::string dumpJson(const Json& value) {
  // File names need not be UTF-8; never let one throw on the way to the page.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One bridge call waiting for its answer. Created, answered and released on the main
// thread only: the reply object belongs to WebKit's main-thread world.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    // An unanswered call must not leave the page's promise hanging.
    if (reply_) webkit_script_message_reply_return_error_message(reply_, "the shell dropped this call");
    release();
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The page's own name for this call, when it gave one: parts of a large answer are
  // addressed to it.
  const std::string& callId() const { return callId_; }
  void setCallId(std::string id) { callId_ = std::move(id); }

  void answer(const Outcome& outcome) {
    if (!reply_) return;
    if (outcome.ok) {
      // The page parses this text back into the JSON value. A large answer already
      // written as JSON text goes over as it is, not copied; and it goes from bytes with
      // their length, since the plain C-string form measures the text and takes a
      // slower UTF-8 decoder, tens of milliseconds on a large folder listing.
      std::string dumped;
      const std::string& text = outcome.jsonText ? *outcome.jsonText : (dumped = outcome.dump());
      GBytes* bytes = g_bytes_new_static(text.data(), text.size());
      JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply_, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply_, outcome.error.c_str());
    }
    release();
  }

  // The answer went ahead in `count` parts; a number, unlike a JSON text, tells the page
  // to put them together.
  void answerInParts(size_t count) {
    if (!reply_) return;
    JSCValue* value = jsc_value_new_number(context_, static_cast<double>(count));
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    release();
  }

 private:
  void release() {
    if (reply_) webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
    g_clear_object(&context_);
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string callId_;
};

// Call names the page makes up: a short plain text, so it can go into a script as is.
bool isCallId(const Json& id) {
  if (!id.is_string()) return false;
  const std::string& text = id.get_ref<const std::string&>();
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    if (!g_ascii_isalnum(c) && c != '-' && c != ':') return false;
  }
  return true;
}

}  // namespace

// ---- Page events ------------------------------------------------------------------

void PageEvents::attach(WebKitWebView* view) { view_ = view; }

void PageEvents::emit(const std::string& event, const Json& payload) {
  run("window.velmoraBridge && window.velmoraBridge.__emit(" + dumpJson(event) + ", " + dumpJson(payload) + ");");
}

void PageEvents::sendOnChannel(long long channelId, const Json& message) {
  run("window.velmoraBridge && window.velmoraBridge.__deliver(" + std::to_string(channelId) + ", " +
      dumpJson(message) + ");");
}

void PageEvents::run(std::string script) {
  // JSON text is a valid JavaScript expression, so the payload needs no further quoting.
  postToMain([this, script = std::move(script)] {
    if (view_) {
      webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

// ---- The window ---------------------------------------------------------------------

struct WindowHost::Impl {
  const CommandTable& table;
  PageEvents& events;
  CommandContext commandContext{events};
  WindowConfig config;
  WorkerPool pool{kWorkerThreads};

  WebKitWebsiteDataManager* dataManager = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* contentManager = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;

  int exitStatus = 0;
  bool selfTestStarted = false;
  bool quitting = false;

  Impl(const CommandTable& t, PageEvents& e, WindowConfig c) : table(t), events(e), config(std::move(c)) {}

  void quit(int status) {
    exitStatus = status;
    if (!quitting) {
      quitting = true;
      gtk_main_quit();
    }
  }

  // -- velmora://app/ --------------------------------------------------------------

  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<Impl*>(data)->serve(request);
  }

  void fail(WebKitURISchemeRequest* request, int code, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }

  void serve(WebKitURISchemeRequest* request) {
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    if (!uri || g_strcmp0(g_uri_get_host(uri), "app") != 0) {
      if (uri) g_uri_unref(uri);
      fail(request, G_IO_ERROR_NOT_FOUND, "no such app origin");
      return;
    }
    const EmbeddedAsset* asset = resolveAppPath(g_uri_get_path(uri));
    g_uri_unref(uri);
    if (!asset) {
      fail(request, G_IO_ERROR_NOT_FOUND, "the embedded front end has no index.html");
      return;
    }

    std::string body;
    try {
      // The page reads the effective endpoints, not the shipped defaults.
      body = std::string_view(asset->path) == "endpoints.json" ? config.endpoints.dump(2) + "\n" : inflateAsset(*asset);
    } catch (const std::exception& e) {
      fail(request, G_IO_ERROR_FAILED, e.what());
      return;
    }

    const gsize length = body.size();
    GBytes* bytes = g_bytes_new_take(g_memdup2(body.data(), length), length);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
    g_object_unref(stream);

    // The type goes in twice: WebKitGTK 2.50 decides how to show the response from the
    // content-type setter alone (a header-only type leaves it application/octet-stream
    // and the page load is dropped), while the page reads the header set.
    const std::string type = contentTypeFor(asset->path);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", type.c_str());
    soup_message_headers_replace(headers, "Content-Security-Policy", config.contentSecurityPolicy.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
  }

  // -- The bridge ---------------------------------------------------------------------

  bool showsAppPage() const {
    const char* pageUri = webkit_web_view_get_uri(view);
    return pageUri && g_str_has_prefix(pageUri, kAppUri);
  }

  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    static_cast<Impl*>(data)->receive(value, reply);
    return TRUE;  // answered now or later through the reply
  }

  void receive(JSCValue* value, WebKitScriptMessageReply* reply) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));

    // The bridge is injected only into the app origin; a page that got elsewhere (a link
    // followed in the view) must not reach the native commands even if it finds a way.
    if (!showsAppPage()) {
      pending->answer(Outcome::failure("native commands are only available to the app's own page"));
      return;
    }
    if (!jsc_value_is_string(value)) {
      pending->answer(Outcome::failure("malformed bridge message"));
      return;
    }
    gchar* text = jsc_value_to_string(value);
    Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    g_free(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      pending->answer(Outcome::failure("malformed bridge message"));
      return;
    }
    if (message.contains("id") && isCallId(message["id"])) pending->setCallId(message["id"].get<std::string>());
    std::string name = message["cmd"].get<std::string>();
    Json args = message.contains("args") ? message["args"] : Json::object();

    // Look-up and validation answer at once, before any command code runs.
    const Command* command = table.find(name);
    if (!command) {
      pending->answer(Outcome::failure("unknown command: " + name));
      return;
    }
    if (auto rejection = CommandTable::validate(*command, args)) {
      pending->answer(Outcome::failure(*rejection));
      return;
    }

    if (command->kind == Kind::Main) {
      sendAnswer(*pending, table.dispatch(name, args, commandContext));
      return;
    }
    pool.submit([this, name = std::move(name), args = std::move(args), pending = std::move(pending)]() mutable {
      Outcome outcome = table.dispatch(name, args, commandContext);
      // The reply moves on to the main thread, so it is answered and released there.
      postToMain([this, pending = std::move(pending), outcome = std::move(outcome)] { sendAnswer(*pending, outcome); });
    });
  }

  // A large list (the dive folder's notes) goes ahead in parts, each a script handing
  // the bridge its share of the items; then the reply says how many parts make it, and
  // the bridge waits for all of them. The items are the command's own JSON text, all
  // ASCII, and the call's name was checked on arrival, so a part is data and one call.
  void sendAnswer(PendingReply& pending, const Outcome& outcome) {
    if (!pending.callId().empty() && showsAppPage()) {
      const std::vector<std::string> parts =
          splitArrayAnswer(outcome, "velmoraBridge.__part({\"id\":" + dumpJson(pending.callId()) + ",\"items\":", "});");
      if (!parts.empty()) {
        for (const std::string& script : parts) {
          webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
        }
        pending.answerInParts(parts.size());
        return;
      }
    }
    pending.answer(outcome);
  }

  // -- Page life ------------------------------------------------------------------------

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event == WEBKIT_LOAD_FINISHED && self->config.selfTest && !self->selfTestStarted) {
      self->selfTestStarted = true;
      self->startSelfTest();
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::fprintf(stderr, "velmora: cannot load %s: %s\n", uri, error->message);
    if (self->config.selfTest && !self->selfTestStarted) {
      self->selfTestStarted = true;
      std::printf("FAIL the page loads: %s\n0 passed, 1 failed\n", error->message);
      self->quit(1);
    }
    return FALSE;
  }

  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    // The window stays; the page comes back, and it re-reads its folder as at every start.
    std::fprintf(stderr, "velmora: the page's web process ended (%s); reloading\n",
                 reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory");
    webkit_web_view_reload(view);
  }

  static gboolean onSelfTestTimeout(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->quitting) {
      std::printf("FAIL the self-test finishes within %u s\n0 passed, 1 failed\n", kSelfTestSeconds);
      std::fflush(stdout);
      self->quit(1);
    }
    return G_SOURCE_REMOVE;
  }

  void startSelfTest() {
    // The checks compare against what this build is, handed in rather than written twice.
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "expectedVersion", g_variant_new_string(kAppVersion));
    webkit_web_view_call_async_javascript_function(
        view, velmora_self_test_js, -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          static_cast<Impl*>(data)->finishSelfTest(WEBKIT_WEB_VIEW(source), result);
        },
        this);
  }

  void finishSelfTest(WebKitWebView* source, GAsyncResult* result) {
    if (quitting) return;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(source, result, &error);
    if (!value) {
      std::printf("FAIL the checks run in the page: %s\n0 passed, 1 failed\n", error ? error->message : "no answer");
      if (error) g_error_free(error);
      std::fflush(stdout);
      quit(1);
      return;
    }
    gchar* text = jsc_value_to_string(value);
    g_object_unref(value);
    Json checks = Json::parse(text ? text : "", nullptr, false);
    g_free(text);
    int passed = 0, failed = 0;
    if (!checks.is_array()) {
      std::printf("FAIL the checks answer a list\n");
      ++failed;
    } else {
      for (const Json& c : checks) {
        const bool ok = c.value("ok", false);
        if (ok) {
          ++passed;
          continue;
        }
        ++failed;
        const std::string detail = c.value("detail", "");
        std::printf("FAIL %s%s%s\n", c.value("name", "?").c_str(), detail.empty() ? "" : ": ", detail.c_str());
      }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    quit(failed == 0 ? 0 : 1);
  }

  // -- Pinned certificates ----------------------------------------------------------------

  // WebKit then accepts this one certificate from the host even though no authority
  // signed it; any other certificate there still fails verification. A pin that no
  // longer parses is left out rather than trusted in some other form.
  static void allowPinned(WebKitWebContext* context, const CertificatePin& pin) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pin.pem.c_str(), -1, &error);
    if (!certificate) {
      std::fprintf(stderr, "velmora: a pinned certificate for %s cannot be read: %s\n", pin.host.c_str(),
                   error->message);
      g_error_free(error);
      return;
    }
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, pin.host.c_str());
    g_object_unref(certificate);
  }

  void applyPins() {
    if (!config.pins) return;
    for (const CertificatePin& pin : config.pins->all()) allowPinned(context, pin);
    // A pin made while the window is open counts from the page's next request.
    config.pins->setListener([context = context](const CertificatePin& pin) {
      g_object_ref(context);
      postToMain([context, pin] {
        allowPinned(context, pin);
        g_object_unref(context);
      });
    });
  }

  // -- Automation (WebKitWebDriver) -------------------------------------------------

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kProductName);
    webkit_application_info_set_version(info, kAppVersionMajor, kAppVersionMinor, kAppVersionPatch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The driver drives the one window there is, rather than opening another.
    g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) {
                       return static_cast<Impl*>(d)->view;
                     }),
                     data);
  }
};

WindowHost::WindowHost(const CommandTable& table, PageEvents& events, WindowConfig config)
    : impl_(std::make_unique<Impl>(table, events, std::move(config))) {
  Impl& s = *impl_;
  const std::string dataDir = s.config.dataDir.string();
  const std::string cacheDir = s.config.cacheDir.string();
  s.dataManager = webkit_website_data_manager_new("base-data-directory", dataDir.c_str(), "base-cache-directory",
                                                  cacheDir.c_str(), nullptr);
  s.context = webkit_web_context_new_with_website_data_manager(s.dataManager);

  webkit_web_context_register_uri_scheme(s.context, "velmora", &Impl::onSchemeRequest, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "velmora");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "velmora");
  s.applyPins();

  if (s.config.automation) {
    webkit_web_context_set_automation_allowed(s.context, TRUE);
    g_signal_connect(s.context, "automation-started", G_CALLBACK(&Impl::onAutomationStarted), &s);
  }

  s.contentManager = webkit_user_content_manager_new();
  std::string bridge = std::string("(function (config) {\n") + velmora_bridge_js + "\n})(" +
                       dumpJson(Json{{"mediaBase", s.config.mediaBase}}) + ");\n";
  WebKitUserScript* script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(s.contentManager, script);
  webkit_user_script_unref(script);
  g_signal_connect(s.contentManager, "script-message-with-reply-received::velmora",
                   G_CALLBACK(&Impl::onScriptMessage), &s);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(s.contentManager, kHandlerName,
                                                                              nullptr)) {
    throw std::runtime_error("cannot register the command bridge with WebKit");
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, s.config.automation);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager",
                                        s.contentManager, "settings", settings, "is-controlled-by-automation",
                                        s.config.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(&Impl::onLoadChanged), &s);
  g_signal_connect(s.view, "load-failed", G_CALLBACK(&Impl::onLoadFailed), &s);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(&Impl::onWebProcessTerminated), &s);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(s.window);
  gtk_widget_set_name(s.window, "main");
  gtk_window_set_title(window_, kProductName);
  gtk_window_set_default_size(window_, 1280, 900);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  // Closing the window ends the process; so does the page closing itself (window.close,
  // or a WebDriver session ending).
  g_signal_connect(s.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* self = static_cast<Impl*>(d);
                     self->window = nullptr;
                     if (self->config.selfTest && !self->quitting) {
                       std::printf("FAIL the window stays open until the checks finish\n0 passed, 1 failed\n");
                       std::fflush(stdout);
                       self->quit(1);
                     }
                     self->quit(self->exitStatus);
                   }),
                   &s);
  g_signal_connect(s.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer d) {
                     auto* self = static_cast<Impl*>(d);
                     if (self->window) gtk_widget_destroy(self->window);
                   }),
                   &s);

  s.events.attach(s.view);
}

WindowHost::~WindowHost() {
  // Waits for a pin being handed over; a task already posted holds its own reference.
  if (impl_->config.pins) impl_->config.pins->setListener(nullptr);
  impl_->events.attach(nullptr);
  if (impl_->window) gtk_widget_destroy(impl_->window);
  g_clear_object(&impl_->contentManager);
  g_clear_object(&impl_->context);
  g_clear_object(&impl_->dataManager);
}

void WindowHost::finishWork() {
  impl_->pool.stop();
  runPostedTasks();
}

int WindowHost::run() {
  Impl& s = *impl_;
  if (s.config.selfTest) g_timeout_add_seconds(kSelfTestSeconds, &Impl::onSelfTestTimeout, &s);
  gtk_widget_show_all(s.window);
  webkit_web_view_load_uri(s.view, kAppUri);
  gtk_main();
  // However the loop ended (a signal quits it directly), it is over: tearing the window
  // down later must not try to quit it again.
  s.quitting = true;
  return s.exitStatus;
}

}  // namespace velmora::hosts
