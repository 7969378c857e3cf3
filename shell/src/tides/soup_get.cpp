#include "tides/soup_get.h"

#include <libsoup/soup.h>

#include "core/app_info.h"

namespace velmora::tides {

namespace {

// The service's own limit on a request, connection and reading included.
constexpr unsigned kTimeoutSeconds = 15;

HttpAnswer failed(GError* error) {
  HttpAnswer answer{std::string(error->message ? error->message : "unknown error"), 0, {}};
  g_error_free(error);
  return answer;
}

HttpAnswer get(const std::string& url, const std::string& key, GCancellable* cancellable) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (!uri) return failed(error);
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (!host || !*host || (g_strcmp0(scheme, "https") != 0 && g_strcmp0(scheme, "http") != 0)) {
    g_uri_unref(uri);
    return {"not an http(s) address: " + url, 0, {}};
  }
  SoupMessage* message = soup_message_new_from_uri(SOUP_METHOD_GET, uri);
  g_uri_unref(uri);
  // A redirect would carry the key to wherever it points; the service never redirects.
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  // No SoupLogger is ever attached to these sessions, so this header is never written out.
  soup_message_headers_replace(headers, "Ocp-Apim-Subscription-Key", key.c_str());
  soup_message_headers_replace(headers, "Accept", "application/json");

  // The default TLS database and no accept-certificate handler: a bad certificate fails.
  const std::string agent = std::string(kProductName) + "/" + kAppVersion;
  SoupSession* session =
      soup_session_new_with_options("timeout", kTimeoutSeconds, "idle-timeout", kTimeoutSeconds,
                                    "user-agent", agent.c_str(), nullptr);
  GBytes* body = soup_session_send_and_read(session, message, cancellable, &error);
  HttpAnswer answer;
  if (!body) {
    answer = failed(error);
  } else {
    answer.status = soup_message_get_status(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    answer.body.assign(data ? data : "", size);
    g_bytes_unref(body);
  }
  g_object_unref(message);
  g_object_unref(session);
  return answer;
}

}  // namespace

HttpAnswer soupGet(const std::string& url, const std::string& key, GCancellable* cancellable) {
  // The session's sources go to a context of this call's own, never the GTK main loop's.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  HttpAnswer answer = get(url, key, cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return answer;
}

}  // namespace velmora::tides
