#include "tides/soup_get.h"

#include "http/soup_client.h"

namespace velmora::tides {

namespace {

// The service's own limit on a request, connection and reading included.
constexpr unsigned kTimeoutSeconds = 15;

}  // namespace

HttpAnswer soupGet(const std::string& url, const std::string& key, GCancellable* cancellable) {
  http::Request request;
  request.url = url;
  // A redirect would carry the key to wherever it points; the client never follows one,
  // and the service never redirects.
  request.headers = {{"Ocp-Apim-Subscription-Key", key}};
  request.timeoutSeconds = kTimeoutSeconds;
  http::Answer answer = http::soupSend(request, cancellable);
  return {std::move(answer.failure), answer.status, std::move(answer.body)};
}

}  // namespace velmora::tides
