// Opening a project that refers to many media files: the media library is
// probed (duration, size, sound, a thumbnail of at most 320 pixels) through
// the document service's loader, as opening a project does. Prints the
// probing time, the resident memory before and after beside the media's own
// size on disk, and what the media items hold (compressed thumbnails) beside
// the decoded-thumbnail cache after every thumbnail was shown once (a user
// scrolling the whole library), so the memory a project costs can be told
// from the media it uses.
// Usage: open_memory_bench [files, default 2000] [folder for the generated files]
#include <QCoreApplication>
#include <QGuiApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>

#include "documents/ProjectDocuments.h"
#include "media/MediaItem.h"
#include "media/ThumbnailCache.h"
#include "media/testing/Fixtures.h"
#include "platform/Folders.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtScheduler.h"

namespace fs = std::filesystem;
using namespace brim;

namespace {

// Resident memory of this process in MB (VmRSS).
double residentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double folderMB(const fs::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int files = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "brimloft-open-memory-bench";
    fs::create_directories(folder / "media");
    platform::setStandardFolders({folder / "Documents", folder / "Caches"});

    // Phone-shaped clips, each its own file (made once, then reused), made
    // on every core.
    std::vector<models::Url> urls;
    for (int i = 0; i < files; ++i)
        urls.push_back(models::Url::fromFilePath(folder / "media" / ("clip" + std::to_string(i) + ".mp4")));
    {
        std::atomic<int> next{0};
        std::vector<std::thread> makers;
        for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
            makers.emplace_back([&] {
                for (int i = next++; i < files; i = next++) {
                    const fs::path path = *urls[static_cast<std::size_t>(i)].filePath();
                    if (fs::exists(path)) continue;
                    media::testing::MovieSpec spec;
                    spec.width = 1080;
                    spec.height = 1920;
                    spec.frames = 2;
                    spec.tone = media::testing::Tone{0, 0.1, 1000, 0.5};
                    media::testing::writeMovie(path, spec);
                }
            });
        for (auto& m : makers) m.join();
    }
    const double mediaMB = folderMB(folder / "media");

    auto& scheduler = platform::QtScheduler::shared();
    platform::ScriptedUserInterface ui;
    const double before = residentMB();
    std::vector<std::shared_ptr<media::MediaItem>> items;
    bool done = false;
    const auto start = std::chrono::steady_clock::now();
    {
        documents::ProjectDocuments documents(scheduler, ui);
        documents.loadMediaLibrary(urls, [&](std::vector<std::shared_ptr<media::MediaItem>> loaded) {
            items = std::move(loaded);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double after = residentMB();
    double thumbnailMB = 0;
    std::size_t largest = 0;
    for (const auto& item : items) {
        thumbnailMB += static_cast<double>(item->thumbnailBytes()) / (1024.0 * 1024.0);
        largest = std::max(largest, item->thumbnailBytes());
    }
    std::printf("media files              %d (%.1f MB on disk)\n", files, mediaMB);
    std::printf("probing                  %.2f s (%.2f ms a file)\n", seconds, seconds * 1000.0 / files);
    std::printf("resident memory          %.1f MB before, %.1f MB after (+%.1f MB, %.1f KB a file)\n", before, after,
                after - before, (after - before) * 1024.0 / files);
    // What is still in use, apart from memory the allocator keeps after the
    // probes' decoders freed it.
    malloc_trim(0);
    const double trimmed = residentMB();
    std::printf("  after returning freed memory to the system: %.1f MB (+%.1f MB, %.1f KB a file)\n", trimmed,
                trimmed - before, (trimmed - before) * 1024.0 / files);
    std::printf("media items loaded       %zu\n", items.size());
    std::printf("  thumbnails held        %.1f MB compressed in all, %.1f KB the largest\n", thumbnailMB,
                static_cast<double>(largest) / 1024.0);
    std::size_t shown = 0;
    for (const auto& item : items)
        if (item->thumbnail()) ++shown;
    const auto& cache = media::ThumbnailCache::shared();
    std::printf("  every thumbnail shown once: %zu decoded, the cache keeps %zu (%.1f MB of its %.0f MB cap); "
                "resident %.1f MB\n",
                shown, cache.count(), static_cast<double>(cache.bytes()) / (1024.0 * 1024.0),
                static_cast<double>(cache.capBytes()) / (1024.0 * 1024.0), residentMB());
    return 0;
}
