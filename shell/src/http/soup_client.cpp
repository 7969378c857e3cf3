/*
 * Carries one request over libsoup and turns the outcome into an Answer. soupSend() sets up a
 * private main context and calls send(), which checks the address, builds the message, sends it
 * synchronously and releases what it created. A refused address and a failed exchange both come
 * back as failure text.
 */
#include "http/soup_client.h"

#include <libsoup/soup.h>

#include "core/app_info.h"

namespace velmora::http {

namespace {

// Takes ownership of the error: its text is copied out first, then the error is freed.
Answer failed(GError* error) {
  Answer answer{std::string(error->message ? error->message : "unknown error"), 0, {}};
  g_error_free(error);
  return answer;
}

Answer send(const Request& request, GCancellable* cancellable) {
  GError* error = nullptr;
  GUri* uri = g_uri_parse(request.url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (!uri) return failed(error);
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (!host || !*host || (g_strcmp0(scheme, "https") != 0 && g_strcmp0(scheme, "http") != 0)) {
    g_uri_unref(uri);
    return {"not an http(s) address: " + request.url, 0, {}};
  }
  SoupMessage* message = soup_message_new_from_uri(request.method.c_str(), uri);
  g_uri_unref(uri);
  soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  // No SoupLogger is ever attached to these sessions, so credential headers are never
  // written out.
  soup_message_headers_replace(headers, "Accept", "application/json");
  // Replacing rather than appending lets a caller's Accept override the default above; of two
  // entries with one name, the last wins.
  for (const auto& [name, value] : request.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  if (!request.contentType.empty()) {
    GBytes* body = g_bytes_new(request.body.data(), request.body.size());
    soup_message_set_request_body_from_bytes(message, request.contentType.c_str(), body);
    g_bytes_unref(body);
  }

  // The default TLS database and no accept-certificate handler: a bad certificate fails.
  const std::string agent = std::string(kProductName) + "/" + kAppVersion;
  SoupSession* session =
      soup_session_new_with_options("timeout", request.timeoutSeconds, "idle-timeout",
                                    request.timeoutSeconds, "user-agent", agent.c_str(), nullptr);
  GBytes* body = soup_session_send_and_read(session, message, cancellable, &error);
  Answer answer;
  if (!body) {
    answer = failed(error);
  } else {
    // Any HTTP status counts as an answer: a 404 gives status 404 with failure unset, so callers
    // must check both.
    answer.status = soup_message_get_status(message);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    // An empty body may come with null data, which must not reach assign().
    answer.body.assign(data ? data : "", size);
    g_bytes_unref(body);
  }
  g_object_unref(message);
  g_object_unref(session);
  return answer;
}

}  // namespace

Answer soupSend(const Request& request, GCancellable* cancellable) {
  // The session's sources go to a context of this call's own, never the GTK main loop's.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  Answer answer = send(request, cancellable);
  // Popped on the thread that pushed it, after send() has released its session.
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return answer;
}

}  // namespace velmora::http
