/*
 * Runs the two halves of a scope experiment against Drive and reports each as one JSON text.
 * scopeSetup creates a folder, uploads a control file into it and returns the folder's id with the
 * next step; scopeProbe takes that id, lists what the token can see and turns the folder's
 * children into a verdict. Both start by getting a valid access token from the session and stop at
 * the first failure, except that an unreachable folder in the probe becomes a note. URLs, bodies
 * and verdict come from the probe logic, so this code holds only the order of requests.
 */
#include "drive/scope_diagnostics.h"

#include "drive/drive_texts.h"
#include "drive/scope_probe_logic.h"

namespace velmora::drive {

namespace {

namespace t = drive_text;
using nlohmann::json;
using nlohmann::ordered_json;

Outcome answer(const ordered_json& result) {
  // Invalid UTF-8 is replaced, since a strict dump would throw on it.
  return Outcome::successJsonText(
      result.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

}  // namespace

Outcome scopeSetup(DriveSession& session) {
  auto token = validAccessToken(session);
  if (auto* fail = std::get_if<Fail>(&token)) return Outcome::failure(fail->text);
  // Refers into `token`, which must stay alive and unchanged while `access` is used.
  const std::string& access = std::get<std::string>(token);

  auto folder =
      driveJson(session, createFolderUrl(session.endpoints.files), access, createFolderBody());
  if (auto* fail = std::get_if<Fail>(&folder)) return Outcome::failure(fail->text);
  const json& created = std::get<json>(folder);
  // The checks run in this order because indexing a const json by a missing key is undefined.
  if (!created.is_object() || !created.contains("id") || !created["id"].is_string()) {
    return Outcome::failure(t::kFolderNoId);
  }
  const std::string folderId = created["id"].get<std::string>();

  http::Request upload;
  upload.method = "POST";
  upload.url = controlUploadUrl(session.endpoints.upload);
  upload.headers = {bearer(access)};
  upload.contentType = controlUploadContentType();
  upload.body = controlUploadBody(folderId);
  // This request bypasses driveJson, so the send failure and the status are both checked by hand
  // below.
  const http::Answer uploaded = session.send(upload);
  // Errors quote the answer; the bearer token must not come back in them.
  if (uploaded.failure) {
    return Outcome::failure(quoteSafely(t::kControlSendFailed, *uploaded.failure, {access}));
  }
  if (uploaded.status < 200 || uploaded.status > 299) {
    return Outcome::failure(quoteSafely(
        t::kControlRejected + std::to_string(uploaded.status) + " — ", uploaded.body, {access}));
  }

  ordered_json result;
  result["folder_id"] = folderId;
  const auto link = created.find("webViewLink");
  // The key is present either way: a missing or non-string link becomes null.
  result["folder_link"] = link != created.end() && link->is_string()
                              ? ordered_json(link->get<std::string>())
                              : ordered_json();
  result["next_step"] = nextStep(folderId);
  return answer(result);
}

Outcome scopeProbe(DriveSession& session, const std::string& folderId) {
  auto token = validAccessToken(session);
  if (auto* fail = std::get_if<Fail>(&token)) return Outcome::failure(fail->text);
  const std::string& access = std::get<std::string>(token);

  auto everywhere = driveJson(session, listEverywhereUrl(session.endpoints.files), access);
  if (auto* fail = std::get_if<Fail>(&everywhere)) return Outcome::failure(fail->text);
  const std::vector<std::string> visible = itemLabels(std::get<json>(everywhere));
  std::vector<std::string> notes{"drive.file can see " + std::to_string(visible.size()) +
                                 " item(s) across the whole account."};

  const auto folder = folderUrl(session.endpoints.files, folderId);
  // An id that cannot be a path segment gives no URL; the && then skips the request and the folder
  // counts as not accessible. A failed request counts the same and does not end the probe.
  const bool accessible =
      folder && std::holds_alternative<json>(driveJson(session, *folder, access));
  if (!accessible) notes.push_back(t::kFolderNotAccessible);

  auto listed = driveJson(session, childrenUrl(session.endpoints.files, folderId), access);
  // Unlike the folder lookup, a failure here is final, because the verdict rests on this list.
  if (auto* fail = std::get_if<Fail>(&listed)) return Outcome::failure(fail->text);
  const std::vector<std::string> children = itemLabels(std::get<json>(listed));

  ordered_json result;
  result["visible_everywhere"] = visible;
  result["folder_children"] = children;
  result["folder_accessible"] = accessible;
  result["verdict"] = probeVerdict(children);
  result["notes"] = notes;
  return answer(result);
}

}  // namespace velmora::drive
