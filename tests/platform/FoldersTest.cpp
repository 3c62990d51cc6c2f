/*
 * Checks that standardFolders() hands a reader one whole pair while another thread keeps calling
 * setStandardFolders(). Every read must equal one of the two pairs written, never a mix of the
 * two, and the folders in place before the test are put back at its end.
 */
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace brim::platform {
namespace {

TEST(StandardFolders, ReadersGetAWholeCopyWhileAnotherThreadSetsThem) {
    const StandardFolders saved = standardFolders();
    // Long paths, so each assignment replaces the strings' storage.
    const std::string pad(200, 'x');
    const StandardFolders a{"/a/documents/" + pad, "/a/caches/" + pad};
    const StandardFolders b{"/b/documents/" + pad, "/b/caches/" + pad};
    setStandardFolders(a);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) setStandardFolders(i % 2 ? a : b);
        done = true;
    });
    int torn = 0, reads = 0;
    // Reads go on until the writer is done and at least 1000 reads were made, so the check has
    // reads even if the writer finishes first.
    while (!done || reads < 1000) {
        const StandardFolders seen = standardFolders();
        const bool isA = seen.documents == a.documents && seen.caches == a.caches;
        const bool isB = seen.documents == b.documents && seen.caches == b.caches;
        torn += !(isA || isB);
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    setStandardFolders(saved);
}

}  // namespace
}  // namespace brim::platform
