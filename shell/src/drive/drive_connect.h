// gdrive_connect: the authorisation-code flow for installed apps with PKCE. The browser
// shows Google's consent page, the redirect comes back to a one-shot loopback listener,
// the code becomes tokens, the user confirms the account in a box, and only then is the
// record saved. Tokens got on the way to a failure or a cancel are revoked.
#pragma once

#include <gio/gio.h>

#include "core/command.h"
#include "dialogs/dialogs.h"
#include "drive/drive_session.h"
#include "drive/loopback_listener.h"
#include "links/url_opener.h"

namespace velmora::drive {

Outcome connectDrive(DriveSession& session, platform::UrlOpener& opener, platform::Dialogs& dialogs,
                     GCancellable* cancellable, const ConsentLimits& limits = {});

// The account box's message for `email`.
std::string connectMessage(const std::string& email);

}  // namespace velmora::drive
