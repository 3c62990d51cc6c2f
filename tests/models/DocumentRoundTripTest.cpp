// Read, save, read, save gives the same bytes twice, and no byte depends on
// the working folder: a table of documents a user or another program could
// hand the reader (relative and odd URLs, repeated and unordered media,
// unknown and repeated keys, rows and clips out of order, levels and what
// they were measured on under odd keys), each saved as
// the model writes it and as an opened project is saved.
#include "models/JsonCoding.h"
#include "models/ProjectFile.h"
#include "platform/Log.h"
#include "support/DocumentRoundTrip.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace brim::models;
using brim::testing::savedAsOpened;
using brim::testing::savedAsRead;

namespace {

// One row of the table: a label for SCOPED_TRACE, the JSON text handed to ProjectStore::decode,
// and the media paths the opened-project save must store.
struct TrickyDocument {
    const char* name;
    std::string document;
    // "mediaPaths" of the first save of the opened project, as stored.
    std::vector<std::string> mediaPaths;
};

// Builds the text of one track row, with the clips joined by commas and none before the first
// because i is then 0; kind "video" with clips c0 and c1 gives
// {"name":"Row","kind":"video","clips":[c0,c1]}.
std::string clipRow(const std::string& kind, const std::vector<std::string>& clips) {
    std::string row = R"({"name":"Row","kind":")" + kind + R"(","clips":[)";
    for (std::size_t i = 0; i < clips.size(); ++i) row += (i ? "," : "") + clips[i];
    return row + "]}";
}

// Builds the text of one clip with a fixed duration of 2. std::to_string writes start with six
// decimals, so 3 becomes "3.000000". Extra is spliced in before the closing brace, so it must
// begin with a comma, as sameId does.
std::string clipJson(const std::string& url, double start = 0, const std::string& extra = "") {
    return R"({"sourceURL":")" + url + R"(","duration":2,"timelineStart":)" + std::to_string(start) + extra + "}";
}

// In every case the expected media paths are listed in byte order with no repeats, whatever order
// and repeats the input had.
std::vector<TrickyDocument> trickyDocuments() {
    // Spliced into clips to give two of them one id. The level case keys the same id in lower case
    // and repeats it in upper case.
    const std::string sameId = R"(,"id":"6B29FC40-CA47-4067-B31D-00DD010662DA")";
    return {
        {"a relative file URL keeps its text",
         R"({"tracks":[{"kind":"video","name":"V","clips":[{"sourceURL":"file:file:x.mov","duration":2}]}]})",
         {"file:file:x.mov"}},
        {"relative media paths and URLs stay relative",
         R"({"mediaPaths":["x.mov","sub/y.mov","file:z.mov","file:file:w.mov","file:caf%E9.mov","../up.mov"]})",
         {"../up.mov", "file:caf%E9.mov", "file:file:w.mov", "sub/y.mov", "x.mov", "z.mov"}},
        {"one file named four ways is stored once",
         R"({"mediaPaths":["/m/a.mov","file:///m/a.mov","file://localhost/m/a.mov","/m/a.mov"],"tracks":[)" +
             clipRow("video", {clipJson("file:///m/a.mov"), clipJson("FILE:///m/a.mov", 3)}) + "]}",
         {"/m/a.mov"}},
        {"media in any order, escapes in either case, names that are not UTF-8",
         R"({"mediaPaths":["/m/Z.mov","file:///m/caf%e9.mov","/m/cafe.mov","/m/caf%C3%A9 literal.mov",
                           "/m/caf%E9.mov"]})",
         {"/m/Z.mov", "/m/caf%C3%A9 literal.mov", "/m/caf%E9.mov", "/m/cafe.mov", "file:///m/caf%E9.mov"}},
        {"queries, fragments, other hosts and schemes",
         R"({"tracks":[)" +
             clipRow("video", {clipJson("file:///m/q.mov?t=1#x"), clipJson("file://server/m/s.mov", 3),
                               clipJson("https://example.com/v.mov", 6), clipJson("file:///m/%2E%2E/d.mov", 9),
                               clipJson("file:///m/sp%20ace.mov", 12, R"(,"audioURL":"file:snd.wav")")}) +
             "]}",
         {"/m/../d.mov", "/m/q.mov", "/m/sp ace.mov", "snd.wav"}},
        {"unknown and repeated keys",
         R"({"name":"first","name":"second","future":{"x":[1,{"y":null}]},"mediaPaths":["/m/a.mov"],
             "tracks":[{"name":"V","kind":"video","extra":true,
                        "clips":[{"sourceURL":"file:///m/b.mov","duration":1,"duration":2,"new":"?"}]}],
             "bookmarks":{"/m/a.mov":"AAAA"}})",
         {"/m/a.mov", "/m/b.mov"}},
        {"levels and what they were measured on, keyed in either case, repeated, or without a level",
         R"({"tracks":[)" + clipRow("video", {clipJson("file:///m/a.mov", 0, sameId)}) +
             R"(],"clipLevels":{"6b29fc40-ca47-4067-b31d-00dd010662da":-2,"junk":1},
               "clipLevelBasis":{"6B29FC40-CA47-4067-B31D-00DD010662DA":{"print":"9:)" + std::string(64, 'A') +
             R"(","lufs":-20,"truePeakDB":-3},
                                 "6B29FC40-CA47-4067-B31D-00DD010662DA":{"print":"9:)" + std::string(64, 'b') +
             R"(","lufs":-21,"truePeakDB":-4,"later":1},
                                 "junk":{"print":"1:)" + std::string(64, '0') + R"(","lufs":0,"truePeakDB":0},
                                 "00000000-0000-4000-8000-000000000001":{"print":"x","lufs":0,"truePeakDB":0}}})",
         {"/m/a.mov"}},
        {"rows, clips and ids out of order",
         R"({"tracks":[)" +
             clipRow("audio", {clipJson("file:///m/s.wav", 4, R"(,"kind":"audio")" + sameId),
                               clipJson("file:///m/s.wav", 1, R"(,"kind":"audio")" + sameId)}) +
             "," +
             clipRow("video",
                     {clipJson("file:///m/b.mov", 5), clipJson("file:///m/a.mov", 0), clipJson("file:///m/a.mov", 1)}) +
             R"(],"mediaPaths":["/m/s.wav","/m/b.mov","/m/b.mov"]})",
         {"/m/a.mov", "/m/b.mov", "/m/s.wav"}},
    };
}

// at() throws when "mediaPaths" is absent, and gtest reports that as a failure rather than an
// empty list.
std::vector<std::string> storedMediaPaths(const std::string& saved) {
    return nlohmann::json::parse(saved).at("mediaPaths").get<std::vector<std::string>>();
}

}  // namespace

// Each case is decoded and saved in both styles while in folder one. The saved text is then
// decoded and saved again while in folder other, and it must come back byte for byte and hold no
// trace of folder one's path.
TEST(DocumentRoundTrip, EveryTrickyDocumentReachesAFixedPointAfterOneSave) {
    brim::platform::LogCapture quiet;  // repaired rows and ids are logged
    brim::testing::TempDir one, other;
    for (const TrickyDocument& c : trickyDocuments()) {
        SCOPED_TRACE(c.name);
        // Both savers take the decoded document and return its saved text, so one loop runs the
        // same checks for each.
        for (auto save : {savedAsRead, savedAsOpened}) {
            std::string first;
            {
                // The braces end this WorkingFolder before the one for folder other is made, so
                // the two saves run in different folders.
                brim::testing::WorkingFolder in(one.path());
                first = save(ProjectStore::decode(c.document));
            }
            // Read and saved again somewhere else: the same bytes.
            brim::testing::WorkingFolder in(other.path());
            EXPECT_EQ(save(ProjectStore::decode(first)), first);
            // Had any relative path been resolved against the first folder, that folder's path
            // would show up in the saved text.
            EXPECT_EQ(first.find(one.path().string()), std::string::npos) << first;
        }
        // The stored paths are checked only for the opened-project save, and outside any
        // WorkingFolder.
        EXPECT_EQ(storedMediaPaths(savedAsOpened(ProjectStore::decode(c.document))), c.mediaPaths);
    }
}
