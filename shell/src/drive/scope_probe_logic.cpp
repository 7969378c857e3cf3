/*
 * Builds the request texts of the scope diagnostics and reads their answers, without sending
 * anything itself. The set-up functions produce a folder body and a two-part upload that names the
 * folder as parent; the probe functions produce list URLs, turn the answers into labels and judge
 * those labels. The label format ties the last two together: probeVerdict recognises the control
 * file by the name at the start of its label, so itemLabel must keep the name first.
 */
#include "drive/scope_probe_logic.h"

#include "drive/drive_texts.h"
#include "http/url_text.h"

namespace velmora::drive {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kFileFields = "fields=files(id,name,mimeType)&pageSize=100";

std::string dump(const ordered_json& doc) {
  return doc.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Drive's query language quotes with ' and escapes with a backslash.
std::string queryQuoted(const std::string& text) {
  // Turns a'b into a\'b, so a quote in the id cannot end the query term early.
  std::string out;
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string createFolderUrl(const std::string& files) { return files + "?fields=id,webViewLink"; }

std::string createFolderBody() {
  ordered_json body;
  body["mimeType"] = "application/vnd.google-apps.folder";
  body["name"] = drive_text::kScopeFolderName;
  return dump(body);
}

std::string controlUploadUrl(const std::string& upload) {
  return upload + "?uploadType=multipart&fields=id";
}

std::string controlUploadContentType() {
  return std::string("multipart/related; boundary=") + drive_text::kControlBoundary;
}

std::string controlUploadBody(const std::string& folderId) {
  ordered_json metadata;
  metadata["name"] = drive_text::kControlName;
  metadata["parents"] = ordered_json::array({folderId});
  // Each part opens with "--" and the boundary, and the closing line adds a second "--". The JSON
  // metadata must come before the file's content.
  const std::string dash = std::string("--") + drive_text::kControlBoundary;
  return dash + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" + dump(metadata) +
         "\r\n" + dash + "\r\nContent-Type: text/plain\r\n\r\n" + drive_text::kControlText +
         "\r\n" + dash + "--\r\n";
}

std::string nextStep(const std::string& folderId) {
  ordered_json args;
  args["folderId"] = folderId;
  // dump quotes and escapes the id, so the printed call stays a valid object literal.
  return drive_text::kNextStep +
         std::string("await window.velmoraBridge.invoke(\"gdrive_scope_probe\", ") + dump(args) +
         ")";
}

std::string listEverywhereUrl(const std::string& files) { return files + "?" + kFileFields; }

std::optional<std::string> folderUrl(const std::string& files, const std::string& folderId) {
  const auto segment = http::encodePathSegment(folderId);
  if (!segment) return std::nullopt;
  return files + "/" + *segment + "?fields=id,name";
}

std::string childrenUrl(const std::string& files, const std::string& folderId) {
  // Query escaping comes first and form encoding second, so the added backslashes are encoded too.
  // The outer quotes are written here; "+" stands for a space and %3D for "=".
  return files + "?q='" + http::formEncode(queryQuoted(folderId)) +
         "'+in+parents+and+trashed%3Dfalse&" + kFileFields;
}

std::string itemLabel(const json& file) {
  // A file that is not an object also reads as "?", giving "? [?]".
  const auto field = [&](const char* key) {
    if (file.is_object()) {
      const auto it = file.find(key);
      if (it != file.end() && it->is_string()) return it->get<std::string>();
    }
    return std::string("?");
  };
  return field("name") + " [" + field("mimeType") + "]";
}

std::vector<std::string> itemLabels(const json& answer) {
  std::vector<std::string> labels;
  if (!answer.is_object()) return labels;
  const auto it = answer.find("files");
  if (it == answer.end() || !it->is_array()) return labels;
  for (const json& file : *it) labels.push_back(itemLabel(file));
  return labels;
}

std::string probeVerdict(const std::vector<std::string>& children) {
  size_t others = 0;
  bool control = false;
  for (const std::string& child : children) {
    // A prefix test, because the label goes on with " [mimeType]" after the name.
    if (child.rfind(drive_text::kControlName, 0) == 0) {
      control = true;
    } else {
      ++others;
    }
  }
  // Without the control file the list proves nothing, so this is checked first: an empty list is
  // inconclusive. The control plus two other files reports 2 others; the control alone means no
  // cascade.
  if (!control) return drive_text::kInconclusive;
  if (others > 0) return drive_text::kCascades + std::to_string(others) + drive_text::kCascadesRest;
  return drive_text::kNoCascade;
}

}  // namespace velmora::drive
