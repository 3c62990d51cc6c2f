// The cache check on stand-in parts: a faithful flattener and naming
// process let every rule pass but the one whose fault is switched on; each
// fault (a copy the cache cannot find again, another process naming it
// differently, pruning that keeps or removes the wrong files) fails its rule.
// (The check's pass on the real flattener runs as "cachetest" in tests/app.)
#include "diagnostics/CacheSelfTest.h"
#include "TemporaryFolderScope.h"

#include "media/CacheFiles.h"
#include "media/HDRFlattener.h"
#include "platform/Folders.h"
#include "support/Sync.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

namespace brim::diagnostics {
namespace {

namespace fs = std::filesystem;

class CacheCheckFaults : public ::testing::Test {
protected:
    testing::TemporaryFolderScope tmp;
    platform::StandardFolders saved = platform::standardFolders();

    CacheCheckFaults() { platform::setStandardFolders({tmp.path() / "Documents", tmp.path() / "Caches"}); }
    ~CacheCheckFaults() override { platform::setStandardFolders(saved); }

    // A program that prints `name` as the second process's answer.
    fs::path namer(const std::string& name) {
        const fs::path script = tmp.path() / ("namer-" + std::to_string(++namers) + ".sh");
        std::ofstream(script) << "#!/bin/sh\necho '" << name << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    // The check's looks into the cache, counted; they go on to the real
    // lookup.
    struct Looks {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
    };
    std::shared_ptr<Looks> looks = std::make_shared<Looks>();

    // The real lookup, each call counted.
    CacheSelfTest::Parts countedParts() {
        CacheSelfTest::Parts parts;
        parts.cached = [looks = looks](const fs::path& clip) {
            {
                std::lock_guard lock(looks->mutex);
                ++looks->count;
            }
            looks->changed.notify_all();
            return media::HDRFlattener::cached(clip);
        };
        return parts;
    }

    // Publishes the clip itself as its copy the way the cache does: written
    // under the partial name, kept there until the check has looked for the
    // copy 20 times (it wants more than 19 looks while a copy is being
    // written, however slowly its polling thread runs), then moved to
    // `final`, with the record of the bytes it was made from.
    static std::optional<fs::path> publish(const fs::path& clip, const fs::path& final, Looks& looks) {
        const fs::path partial = media::CacheFiles::partialPath(final);
        fs::create_directories(final.parent_path());
        fs::copy_file(clip, partial, fs::copy_options::overwrite_existing);
        {
            std::unique_lock lock(looks.mutex);
            const int from = looks.count;
            if (!looks.changed.wait_for(lock, brim::testing::kHangLimit, [&] { return looks.count >= from + 20; }))
                ADD_FAILURE() << "the check stopped looking into the cache";
        }
        fs::rename(partial, final);
        media::CacheFiles::writeRecord(final, *media::FileVersion::checked(clip).bytes);
        return final;
    }

    int namers = 0;
};

TEST_F(CacheCheckFaults, ACopyNotFoundAgainAnotherNameAndNothingPrunedFailTheirRules) {
    CacheSelfTest::Parts parts = countedParts();
    // The copy lands under a name of its own: nobody finds it to reuse it.
    parts.flatten = [looks = looks](const fs::path& source, std::stop_token) {
        return publish(source, media::HDRFlattener::cacheURL(source).parent_path() / "sdr-elsewhere.mov", *looks);
    };
    parts.prune = [](const fs::path&, const std::string&) {};
    std::ostringstream out;
    EXPECT_EQ(CacheSelfTest::run(out, namer("sdr-00000000000000000000000000000000.mov"), parts), 1);
    const std::string text = out.str();
    for (const char* line : {"[cachetest] FAIL \u2014 the finished copy is at its final name\n",
                             "[cachetest] FAIL \u2014 the copy opens, one video track, full length (0.0s)\n",
                             "[cachetest] FAIL \u2014 a second process names the copy the same (sdr-0000",
                             "[cachetest] FAIL \u2014 pruning removes old-style names and interrupted writes\n",
                             "[cachetest] ok   \u2014 pruning keeps current copies and files it doesn't own\n",
                             "[cachetest] ok   \u2014 no partial file is left behind\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_TRUE(text.ends_with("CACHETEST FAILED: 4 check(s)\n")) << text;
}

TEST_F(CacheCheckFaults, PruningThatTakesTooMuchFailsItsRuleAndTheRestPass) {
    CacheSelfTest::Parts parts = countedParts();
    parts.flatten = [looks = looks](const fs::path& source, std::stop_token) {
        return publish(source, media::HDRFlattener::cacheURL(source), *looks);
    };
    parts.prune = [](const fs::path& folder, const std::string&) {
        for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    };
    std::ostringstream out;
    // The second process is the program itself, as in the real run.
    EXPECT_EQ(CacheSelfTest::run(out, BRIMLOFT_EXECUTABLE, parts), 1);
    const std::string text = out.str();
    EXPECT_NE(text.find("[cachetest] FAIL \u2014 pruning keeps current copies and files it doesn't own\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[cachetest] ok   \u2014 a second process names the copy the same ("), std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("CACHETEST FAILED: 1 check(s)\n")) << text;
}

}  // namespace
}  // namespace brim::diagnostics
