// gdrive_scope_setup and gdrive_scope_probe: whether Drive's per-file scope reaches files
// a person put by hand into a folder the app created. Set-up makes the folder and an
// app-created control file in it; after a file is dragged in, the probe lists what the
// scope sees and gives a verdict.
#pragma once

#include <string>

#include "core/command.h"
#include "drive/drive_session.h"

namespace velmora::drive {

Outcome scopeSetup(DriveSession& session);
Outcome scopeProbe(DriveSession& session, const std::string& folderId);

}  // namespace velmora::drive
