// What the drive connector says: error texts, box texts, verdicts. Several are matched by
// whoever reads them, so they are kept here, letter for letter, once.
#pragma once

namespace velmora::drive_text {

// The credential store's account of the token record, and how the keyring lists it.
inline constexpr const char* kAccount = "gdrive_oauth";
inline constexpr const char* kStoreLabel = "Velmora: Google Drive access";
// The per-file Drive scope: an identifier the provider knows, never an address we call.
inline constexpr const char* kScope = "https://www.googleapis.com/auth/drive.file";

inline constexpr const char* kNotConfigured =
    "Google Drive is not set up in this build: no OAuth client configured.";
// Followed by the file's name and what is wrong with it.
inline constexpr const char* kClientFileUnusable = "Google Drive client settings are unusable: ";
// Followed by the endpoint key.
inline constexpr const char* kEndpointMissing = "Google Drive endpoint is not configured: ";
inline constexpr const char* kEndpointNotHttps =
    "Google Drive endpoint must be an https address (or http on this computer): ";

// Record storage.
inline constexpr const char* kRecordNotJson =
    "stored Google Drive token record was not valid JSON: ";
inline constexpr const char* kNotConnected =
    "Google Drive is not connected — connect it in Settings first.";

// Connecting.
inline constexpr const char* kNoRandom = "no secure random source: ";
inline constexpr const char* kBindFailed = "could not bind loopback listener: ";
inline constexpr const char* kRedirectPrefix = "http://127.0.0.1:";
inline constexpr const char* kBrowserFailed = "could not open system browser: ";
inline constexpr const char* kConsentTimeout =
    "Timed out waiting for the browser redirect — was consent completed within 3 minutes?";
inline constexpr const char* kAcceptFailed = "loopback accept failed: ";
inline constexpr const char* kReadTimeout = "timed out reading the redirect request";
inline constexpr const char* kNotGranted = "Authorization not granted: ";
inline constexpr const char* kUnexpectedRedirect =
    "no code and no error in redirect — unexpected shape";
inline constexpr const char* kTooManyConnections =
    "Too many connections to the sign-in listener without a valid redirect.";
inline constexpr const char* kSuccessParagraph =
    "Signed in — you can close this tab and return to the app.";
inline constexpr const char* kFailureParagraph =
    "Sign-in was not completed. You can close this tab.";

// The token endpoint.
inline constexpr const char* kTokenSendFailed = "token endpoint request failed: ";
inline constexpr const char* kTokenNotJson = "could not parse token endpoint response: ";
inline constexpr const char* kExchangeRejected = "Token exchange rejected: ";
inline constexpr const char* kNoAccessToken = "token response had no access_token";
inline constexpr const char* kNoRefreshToken =
    "Google did not return a refresh_token — access_type=offline + prompt=consent should force "
    "one; try connecting again";
inline constexpr const char* kRefreshNoAccessToken = "refresh response had no access_token";
inline constexpr const char* kReconnect = "Google Drive access needs to be reconnected: ";
// A refresh the provider could not answer now: the grant is kept. Followed by the status,
// " — " and the body.
inline constexpr const char* kRefreshLater =
    "Google Drive access could not be renewed just now — try again shortly: HTTP ";
// A refresh refused for a reason other than the grant itself (the client, the request):
// the grant is kept. Followed by the status, " — " and the body.
inline constexpr const char* kRefreshRefused =
    "Google Drive refused to renew access with this build's OAuth client (still connected; "
    "check the client settings, or reconnect): HTTP ";

// Identifying the account.
inline constexpr const char* kAccountFailed = "could not confirm which Google account this is: ";
inline constexpr const char* kAccountNotJson = "could not parse the Drive account response: ";
inline constexpr const char* kNoEmail =
    "Drive did not report an account email, so the connected account could not be verified — "
    "not saving these credentials.";

// The boxes.
inline constexpr const char* kConnectTitle = "Connect Google Drive";
inline constexpr const char* kConnectLabel = "Connect";
inline constexpr const char* kConnectCancelled = "Cancelled — not connected to ";
inline constexpr const char* kDisconnectTitle = "Disconnect Google Drive";
inline constexpr const char* kDisconnectLabel = "Disconnect";
inline constexpr const char* kDisconnectMessage =
    "Disconnect Velmora from Google Drive?\n\nUploads will stop, and you'll need to sign in again "
    "to reconnect. Files already in your Drive are not deleted.";
inline constexpr const char* kDisconnectCancelled = "Cancelled — still connected to Google Drive.";

// Drive requests: "Drive request to " URL " failed: " error, and so on.
inline constexpr const char* kDriveSendPrefix = "Drive request to ";
inline constexpr const char* kDriveSendMiddle = " failed: ";
inline constexpr const char* kDriveParsePrefix = "could not parse Drive response from ";
inline constexpr const char* kDriveRejectedPrefix = "Drive API rejected ";

// Scope diagnostics.
inline constexpr const char* kScopeFolderName = "Velmora scope test";
inline constexpr const char* kFolderNoId = "folder response had no id";
inline constexpr const char* kControlName = "app-created-control.txt";
inline constexpr const char* kControlBoundary = "velmora-scope-boundary";
inline constexpr const char* kControlText = "Created by Velmora via the API — the control file.";
inline constexpr const char* kControlSendFailed = "control-file upload failed: ";
inline constexpr const char* kControlRejected = "control-file upload rejected: HTTP ";
inline constexpr const char* kNextStep =
    "Open the folder link in Drive and drag ANY file into it by hand (a photo, a text file — "
    "anything Velmora did not create). Then run: ";
inline constexpr const char* kFolderNotAccessible =
    "The probed folder itself is NOT accessible — check the folder id, or re-run "
    "gdrive_scope_setup.";
inline constexpr const char* kInconclusive =
    "INCONCLUSIVE — the app-created control file wasn't visible either, so this isn't measuring "
    "folder-access semantics. Re-run gdrive_scope_setup and probe the folder id it returns.";
// "ACCESS CASCADES. " N kCascadesRest
inline constexpr const char* kCascades = "ACCESS CASCADES. ";
inline constexpr const char* kCascadesRest =
    " non-app-created file(s) inside the folder are visible to the app, so folder-level access "
    "does reach contents the app did not create. This is the good outcome — one Picker selection "
    "per trip folder should be enough, and drive.file can stay. Worth confirming through the real "
    "Picker before committing, since this tested an app-created folder rather than a "
    "Picker-granted one.";
inline constexpr const char* kNoCascade =
    "ACCESS DOES NOT CASCADE (or no manual file was added yet). The app-created control file is "
    "visible but nothing else in the folder is. If a file WAS added by hand, this is the bad "
    "outcome: drive.file is strictly per-resource, so granting a folder does not grant its "
    "existing contents — Picker-per-folder will not reach pre-existing footage, and "
    "drive.readonly (Restricted scope, CASA audit, whole-Drive access) becomes the only route.";

}  // namespace velmora::drive_text
