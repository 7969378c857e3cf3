// The scope diagnostics' pure parts: how a listed file reads, the verdict, and the
// requests' addresses with a caller's folder id kept in its place.
#include <gtest/gtest.h>

#include "drive/scope_probe_logic.h"

namespace {

using namespace velmora::drive;
using nlohmann::json;

// A label is "name [type]", and a question mark replaces a field that is absent, null or not a
// string. File 4 has a number as its name and no type, so it reads "? [?]".
TEST(DriveProbe, ItemLabelsWithQuestionMarksForWhatIsMissing) {
  const json answer = json::parse(R"({"files": [
      {"id": "1", "name": "a.txt", "mimeType": "text/plain"},
      {"id": "2", "mimeType": "image/jpeg"},
      {"id": "3", "name": "b", "mimeType": null},
      {"id": "4", "name": 5}]})");
  EXPECT_EQ(itemLabels(answer),
            (std::vector<std::string>{"a.txt [text/plain]", "? [image/jpeg]", "b [?]", "? [?]"}));
  // An answer without a files list counts as no items, not as an error.
  EXPECT_TRUE(itemLabels(json::parse(R"({"kind": "drive#fileList"})")).empty());
}

// rfind with position 0 can match only at the start, so a result of 0 means the verdict begins
// with that text; the wording after it is not checked.
TEST(DriveProbe, Verdicts) {
  const std::string control = "app-created-control.txt [text/plain]";
  EXPECT_EQ(probeVerdict({}).rfind(
                "INCONCLUSIVE — the app-created control file wasn't visible either", 0),
            0u);
  // A visible photo proves nothing while the control file is missing, so the verdict stays
  // inconclusive.
  EXPECT_EQ(probeVerdict({"photo.jpg [image/jpeg]"}).rfind("INCONCLUSIVE", 0), 0u);
  EXPECT_EQ(probeVerdict({control}).rfind("ACCESS DOES NOT CASCADE (or no manual file was added "
                                          "yet). The app-created control file is visible",
                                          0),
            0u);
  // The count leaves out the control file: three labels less one gives 2, and the unnamed "? [?]"
  // item is included.
  EXPECT_EQ(probeVerdict({"photo.jpg [image/jpeg]", control, "? [?]"})
                .rfind("ACCESS CASCADES. 2 non-app-created file(s) inside the folder are visible "
                       "to the app, ",
                       0),
            0u);
}

TEST(DriveProbe, RequestAddressesKeepTheFolderIdInItsPlace) {
  const std::string files = "https://g.example/drive/v3/files";
  EXPECT_EQ(listEverywhereUrl(files), files + "?fields=files(id,name,mimeType)&pageSize=100");
  EXPECT_EQ(folderUrl(files, "1AbC_d-9"), files + "/1AbC_d-9?fields=id,name");
  // Slashes and the question mark are percent-encoded, so the id stays one path segment and cannot
  // start a query.
  EXPECT_EQ(folderUrl(files, "a/../b?c"), files + "/a%2F..%2Fb%3Fc?fields=id,name");
  // Encoding leaves dots as they are, so ".." would still mean the parent path; no address is made
  // for it.
  EXPECT_EQ(folderUrl(files, ".."), std::nullopt);
  EXPECT_EQ(childrenUrl(files, "1AbC_d-9"), files +
                                                "?q='1AbC_d-9'+in+parents+and+trashed%3Dfalse&"
                                                "fields=files(id,name,mimeType)&pageSize=100");
  // Two layers apply in order. The quote first gets a backslash so that it cannot end the quoted
  // id, then the result is form-encoded: ' becomes \' and then %5C%27, a space becomes +, and &
  // becomes %26.
  EXPECT_EQ(childrenUrl(files, "x' or 'y&z"), files +
                                                  "?q='x%5C%27+or+%5C%27y%26z'+in+parents+and+"
                                                  "trashed%3Dfalse&fields=files(id,name,mimeType)"
                                                  "&pageSize=100");
}

TEST(DriveProbe, SetUpBodies) {
  EXPECT_EQ(createFolderBody(),
            R"({"mimeType":"application/vnd.google-apps.folder","name":"Velmora scope test"})");
  EXPECT_EQ(controlUploadBody("F1"),
            "--velmora-scope-boundary\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
            "{\"name\":\"app-created-control.txt\",\"parents\":[\"F1\"]}\r\n"
            "--velmora-scope-boundary\r\nContent-Type: text/plain\r\n\r\n"
            "Created by Velmora via the API — the control file.\r\n--velmora-scope-boundary--\r\n");
  // The folder id is written as a JSON string inside the command, so its quote appears as \" and
  // the line can be pasted as it stands. Only the text from "Then run: " on is compared.
  EXPECT_EQ(
      nextStep("a\"b").substr(nextStep("a\"b").find("Then run: ")),
      R"(Then run: await window.velmoraBridge.invoke("gdrive_scope_probe", {"folderId":"a\"b"}))");
}

}  // namespace
