// Dialogs answered from a script file instead of a person, for tests and unattended runs.
// Chosen only by the --scripted-dialogs start-up option, never by anything the page sends.
//
// The file holds a JSON array of answers, used in order:
//   {"path": "/abs/folder"}   the chosen folder or file
//   {"cancel": true}          the user cancelled
//   {"error": "text"}         the dialog ended without an answer
//   {"confirm": true|false}   a message box's button
// Each used answer is removed from the file (the command-line host is one process per
// call, so the position must live in the file), and each request is appended as one JSON
// line to "<file>.log": {"kind", "title", and "defaultPath" / "defaultName" / "message"
// and "confirmLabel"}. With no answer left, the dialog fails with
// "no scripted dialog answer left".
#pragma once

#include <filesystem>
#include <memory>

#include "dialogs/dialogs.h"

namespace velmora {

std::unique_ptr<platform::Dialogs> makeScriptedDialogs(const std::filesystem::path& scriptFile);

}  // namespace velmora
