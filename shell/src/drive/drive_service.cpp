/*
 * Connects the gdrive commands to one token store and one shared state, and carries out status and
 * disconnect itself. Connect and the scope commands go through withSession, which builds a session
 * per call or answers with the endpoint error. Status and disconnect read the store directly, so
 * they still work when the endpoints are unusable. One cancellable is given to the sessions'
 * requests and to the sign-in's wait, and shutdown cancels it.
 */
#include "drive/drive_service.h"

#include <chrono>

#include "dialogs/dialogs.h"
#include "drive/drive_connect.h"
#include "drive/drive_session.h"
#include "drive/drive_texts.h"
#include "drive/scope_diagnostics.h"
#include "http/soup_client.h"
#include "links/url_opener.h"

namespace velmora {

namespace t = drive_text;

struct DriveService::Session {
  drive::DriveSession drive;
};

// The endpoints are checked once here, and an error is kept until a session is asked for. backend
// must not be null: store_ is built from *backend_, which is ready by then because it is declared
// earlier in the class.
DriveService::DriveService(platform::Dialogs& dialogs, platform::UrlOpener& opener,
                           const Endpoints& endpoints,
                           std::optional<std::filesystem::path> configDir,
                           std::unique_ptr<platform::SecretBackend> backend)
    : dialogs_(dialogs),
      opener_(opener),
      endpoints_(drive::driveEndpoints(endpoints)),
      configDir_(std::move(configDir)),
      backend_(std::move(backend)),
      store_(*backend_) {}

DriveService::~DriveService() { g_object_unref(stopping_); }

// Nothing resets the cancellable, so it stays cancelled for the rest of the service's life.
void DriveService::shutdown() { g_cancellable_cancel(stopping_); }

std::variant<std::unique_ptr<DriveService::Session>, std::string> DriveService::session() {
  if (auto* why = std::get_if<std::string>(&endpoints_)) return *why;
  // The send function holds this pointer without a reference of its own, so a session must not
  // outlive the service.
  GCancellable* stopping = stopping_;
  auto configDir = configDir_;
  return std::make_unique<Session>(Session{drive::DriveSession{
      state_, store_, [stopping](const http::Request& r) { return http::soupSend(r, stopping); },
      std::get<drive::DriveEndpoints>(endpoints_),
      [configDir] { return drive::loadOAuthClient(configDir); },
      [] {
        // Seconds of wall-clock time, because the expiry worked out from it is saved and must
        // still mean something after a restart, which a steady clock does not promise.
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
      }}});
}

void DriveService::registerCommands(CommandTable& table) {
  // Each worker command gets a session of its own; they share the store and the lock.
  auto withSession = [this](auto run) {
    // run is copied into the handler, which lives on in the command table after this function
    // returns.
    return [this, run](const Json& a, CommandContext&) {
      auto made = session();
      if (auto* why = std::get_if<std::string>(&made)) return Outcome::failure(*why);
      // made owns the session until run returns, so the reference passed in stays valid
      // throughout.
      return run(std::get<0>(made)->drive, a);
    };
  };
  table.add(
      {"gdrive_status", {}, Kind::Main, [this](const Json&, CommandContext&) { return status(); }});
  table.add(
      {"gdrive_connect", {}, Kind::Worker, withSession([this](drive::DriveSession& s, const Json&) {
         return drive::connectDrive(s, opener_, dialogs_, stopping_);
       })});
  table.add({"gdrive_disconnect", {}, Kind::Worker, [this](const Json&, CommandContext&) {
               return disconnect();
             }});
  table.add(
      {"gdrive_scope_setup", {}, Kind::Worker, withSession([](drive::DriveSession& s, const Json&) {
         return drive::scopeSetup(s);
       })});
  table.add({"gdrive_scope_probe",
             {{"folderId", ArgType::Text}},
             Kind::Worker,
             withSession([](drive::DriveSession& s, const Json& a) {
               return drive::scopeProbe(s, argText(a, "folderId"));
             })});
}

Outcome DriveService::status() {
  const drive::LoadedRecord loaded = store_.load();
  if (loaded.error) return Outcome::failure(*loaded.error);
  // Connected means that a record is stored; Google is not asked whether it still accepts the
  // tokens.
  return Outcome::success(Json{{"connected", loaded.record.has_value()}});
}

Outcome DriveService::disconnect() {
  const drive::LoadedRecord loaded = store_.load();
  if (loaded.error) return Outcome::failure(*loaded.error);
  // With nothing stored this succeeds without a box, so a second disconnect does no harm.
  if (!loaded.record) return Outcome::success();

  const platform::ConfirmAnswer answer =
      dialogs_.confirm(t::kDisconnectTitle, t::kDisconnectMessage, t::kDisconnectLabel);
  if (answer.error) return Outcome::failure(*answer.error);
  if (!answer.confirmed) return Outcome::failure(t::kDisconnectCancelled);

  auto made = session();
  // Taken only after the box has closed, then held over the read, revoke and clear, so a sign-in
  // cannot save a new record partway through.
  std::lock_guard hold(state_.lock);
  // Read again under the lock: a refresh may have renewed the record while the box was open.
  const drive::LoadedRecord current = store_.load();
  if (current.record) {
    // Without usable endpoints there is no session, so the revoke is skipped and the local record
    // is still cleared below.
    if (auto* s = std::get_if<0>(&made))
      drive::revokeToken((*s)->drive, current.record->refreshToken);
  }
  if (auto error = store_.clear()) return Outcome::failure(*error);
  return Outcome::success();
}

}  // namespace velmora
