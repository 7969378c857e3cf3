/*
 * Builds one command table on the first call and keeps it, with the parts it refers to, in
 * function statics: the reference stays good and callers share one scope.
 */
#include "test_support.h"

#include "dialogs/scripted_dialogs.h"
#include "files/scope.h"
#include "links/posix_url_opener.h"

namespace velmora::testing_support {

const CommandTable& fullCommandTable() {
  static FolderScope scope;
  static std::unique_ptr<platform::Dialogs> dialogs =
      makeScriptedDialogs(std::filesystem::temp_directory_path() / "velmora-no-dialog-script.json");
  static PosixUrlOpener opener{"velmora-test-no-such-opener"};
  static PinnedCertificates pins;
  static Services services({scope, *dialogs, opener, pins});
  return services.table();
}

}  // namespace velmora::testing_support
