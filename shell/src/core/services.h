// What a command handler may reach: the shell-wide managed state objects and the
// platform services. Hosts build one Services and hand it to every dispatch.
#pragma once

#include <string>

#include "core/command.h"

namespace velmora {

class FolderScope;  // core/scope.h

namespace platform {
class Dialogs;    // platform/dialogs.h
class UrlOpener;  // platform/url_opener.h
}  // namespace platform

// How a command talks back to the page outside its own answer: application events
// (listen) and messages on a channel the page passed as an argument. Hosts without a
// page (the command line) print or drop them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
  virtual void sendOnChannel(long long channelId, const Json& message) = 0;
};

struct Services {
  FolderScope& scope;
  platform::Dialogs& dialogs;
  platform::UrlOpener& opener;
  EventSink& events;
};

}  // namespace velmora
