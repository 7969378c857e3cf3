// The scope diagnostics as data: the addresses and bodies of their requests, how listed
// files read, and the verdict on whether per-file access reaches into a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::drive {

// Set-up: the folder to create (POST, JSON body) and the control file's multipart upload.
std::string createFolderUrl(const std::string& files);
std::string createFolderBody();
std::string controlUploadUrl(const std::string& upload);
std::string controlUploadContentType();
std::string controlUploadBody(const std::string& folderId);
// The next step for the developer, ending in the probe call as typed into the webview's
// console.
std::string nextStep(const std::string& folderId);

// Probe: everything drive.file sees, the folder itself, and the folder's children. The
// folder id comes from the caller: it stays one path segment, and one quoted term of the
// search query.
std::string listEverywhereUrl(const std::string& files);
// nullopt for "", "." and "..", which name no file (as a segment they would name the
// collection or its parent).
std::optional<std::string> folderUrl(const std::string& files, const std::string& folderId);
std::string childrenUrl(const std::string& files, const std::string& folderId);

// "name [mimeType]", "?" for a missing name or type.
std::string itemLabel(const nlohmann::json& file);
// The labels of a files list answer's "files", in order; none when it has no list.
std::vector<std::string> itemLabels(const nlohmann::json& answer);

std::string probeVerdict(const std::vector<std::string>& children);

}  // namespace velmora::drive
