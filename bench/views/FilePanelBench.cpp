// The application's own file panel on a folder of 20,000 files (phone
// clips, pictures and a few other files, of varied sizes): how long the
// window stops answering, the longest time between two turns of its event
// loop, while the panel opens the folder and while files appear in it, and
// the time until the listing is complete, beside a plain listing of the same
// folder (std::filesystem, the same facts: kind, size, date) with the ratio.
//
//   build/bench/views/file_panel_bench [files] [runs]   (taskset -c 0,1 for 2 cores)
//
// While files appear (one every 100 ms, ten of them) a file in the middle of
// the list is picked and the view scrolled there; the figures say whether
// the pick and the row at the top of the view stayed, and how long each new
// file took to show.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QMessageBox>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ProcessMemory.h"
#include "views/Theme.h"
#include "views/files/FileListing.h"
#include "views/files/FilePanelDialog.h"

using namespace brim;
namespace fs = std::filesystem;

namespace {

// The longest gap between two turns of the event loop while it lives: a
// timer due at every turn notes when it ran. Measured on the wall clock
// (what the user sees, which includes time the thread waited for a CPU on
// a busy machine) and in the window thread's own processor time (the work
// done in that one turn, whatever the machine's load).
class StallMeter {
public:
    StallMeter() {
        QObject::connect(&tick_, &QTimer::timeout, [this] { note(); });
        tick_.start(0);
        restart();
    }
    void note() {
        const Instant now = Instant::now();
        longestWall_ = std::max(longestWall_, now.wall - last_.wall);
        longestCPU_ = std::max(longestCPU_, now.cpu - last_.cpu);
        last_ = now;
    }
    void restart() {
        last_ = Instant::now();
        longestWall_ = longestCPU_ = 0;
    }
    double wallMs() const { return longestWall_ * 1e3; }
    double cpuMs() const { return longestCPU_ * 1e3; }

private:
    struct Instant {
        double wall, cpu;
        static double seconds(clockid_t clock) {
            timespec t{};
            clock_gettime(clock, &t);
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
        }
        static Instant now() { return {seconds(CLOCK_MONOTONIC), seconds(CLOCK_THREAD_CPUTIME_ID)}; }
    };
    QTimer tick_;
    Instant last_{};
    double longestWall_ = 0, longestCPU_ = 0;
};

void turnUntil(const std::function<bool()>& done, double seconds = 60) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

void turnFor(double seconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000) QApplication::processEvents(QEventLoop::AllEvents, 1);
}

fs::path makeFolder(int files) {
    const fs::path folder = fs::temp_directory_path() / ("brimloft-file-panel-bench-" + std::to_string(files));
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const char* kinds[] = {".MOV", ".mp4", ".HEIC", ".jpg", ".png", ".MOV", ".mp4", ".MOV", ".aae", ".txt"};
    for (int i = 0; i < files; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s_%05d%s", i % 3 == 0 ? "IMG" : (i % 3 == 1 ? "clip" : "Trip day"), i,
                      kinds[i % 10]);
        const fs::path file = folder / name;
        std::ofstream(file).put('x');
        fs::resize_file(file, static_cast<std::uintmax_t>(i % 997) * 104729u);  // sparse: sizes without the disk
    }
    for (int i = 0; i < 12; ++i) fs::create_directories(folder / ("Folder " + std::to_string(i)));
    return folder;
}

// The plain listing: every entry's kind, size and date, nothing sorted.
double plainListingMs(const fs::path& folder, std::size_t* count) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t n = 0;
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        const bool folderEntry = entry.is_directory(ec);
        if (!folderEntry) total += entry.file_size(ec);
        total += static_cast<std::uintmax_t>(entry.last_write_time(ec).time_since_epoch().count() & 1);
        ++n;
    }
    *count = n;
    if (total == 1) std::printf(" ");  // keeps the reads
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QApplication::setPalette(views::Theme::darkPalette());
    const int files = argc > 1 ? std::max(100, std::atoi(argv[1])) : 20000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    std::printf("file panel bench: %d files, %d runs, platform %s, load %s\n", files, runs,
                qPrintable(QApplication::platformName()), bench::loadAverage().c_str());
    const fs::path folder = makeFolder(files);

    std::vector<double> plain;
    std::size_t listed = 0;
    plainListingMs(folder, &listed);  // warm the folder's cache
    for (int r = 0; r < runs; ++r) plain.push_back(plainListingMs(folder, &listed));

    std::vector<double> reading;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const auto entries = views::files::listFolder(folder, {});
        reading.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }

    // The first panel of a run builds what every panel shares (fonts,
    // symbols, the style's caches) whatever the folder: measured apart.
    double firstPanelMs = 0;
    {
        const fs::path empty = folder.parent_path() / "brimloft-file-panel-bench-empty";
        fs::create_directories(empty);
        QElapsedTimer clock;
        clock.start();
        views::FilePanelDialog first({"Open", {}, empty, "", "", ""}, views::FilePanelDialog::Mode::openOne, empty);
        first.resize(860, 560);
        first.show();
        QApplication::processEvents();
        firstPanelMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        turnUntil([&] { return !first.isListing(); });
        fs::remove_all(empty);
    }

    StallMeter meter;
    std::vector<double> complete, openStall, openStallCPU, firstRows;
    const platform::FilePanel spec{"Open", {}, folder, "", "", ""};
    for (int r = 0; r < runs; ++r) {
        turnFor(0.1);
        meter.restart();
        QElapsedTimer clock;
        clock.start();
        views::FilePanelDialog panel(spec, views::FilePanelDialog::Mode::openOne, folder);
        panel.resize(860, 560);
        panel.show();
        double first = -1;
        turnUntil([&] {
            if (first < 0 && panel.list()->model()->rowCount() > 0) first = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            return !panel.isListing();
        });
        complete.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        firstRows.push_back(first);
        turnFor(0.2);  // its last paints
        meter.note();
        openStall.push_back(meter.wallMs());
        openStallCPU.push_back(meter.cpuMs());
        if (panel.listedNames().size() != static_cast<qsizetype>(listed)) {
            std::fprintf(stderr, "the panel listed %lld entries, the folder holds %zu\n",
                         static_cast<long long>(panel.listedNames().size()), listed);
            return 1;
        }
    }

    // Files appearing while the panel shows the folder, a file picked and
    // the view scrolled to the middle.
    views::FilePanelDialog panel(spec, views::FilePanelDialog::Mode::openOne, folder);
    panel.resize(860, 560);
    panel.show();
    turnUntil([&] { return !panel.isListing(); });
    QTreeView* list = panel.list();
    const QModelIndex middle = list->model()->index(list->model()->rowCount() / 2, 0);
    list->selectionModel()->setCurrentIndex(middle, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->scrollTo(middle, QAbstractItemView::PositionAtCenter);
    turnFor(0.2);
    const QString picked = middle.data().toString();
    const QString top = list->indexAt(QPoint(0, 0)).data().toString();
    std::vector<double> shown;
    meter.restart();
    for (int i = 0; i < 10; ++i) {
        const int before = list->model()->rowCount();
        QElapsedTimer clock;
        clock.start();
        // Names that sort above the rows in view, so each shifts them.
        std::ofstream(folder / ("IMG_0000" + std::to_string(i) + "a.MOV")).put('x');
        turnUntil([&] { return list->model()->rowCount() > before && !panel.isListing(); }, 10);
        shown.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        turnFor(std::max(0.0, 0.1 - static_cast<double>(clock.elapsed()) / 1000));
    }
    turnFor(0.2);
    meter.note();
    const double appearStall = meter.wallMs();
    const double appearStallCPU = meter.cpuMs();
    const auto pickedNow = list->selectionModel()->selectedRows();
    const bool pickKept = pickedNow.size() == 1 && pickedNow.front().data().toString() == picked;
    const bool topKept = list->indexAt(QPoint(0, 0)).data().toString() == top;

    const double plainMs = median(plain);
    const double completeMs = median(complete);
    std::printf("plain listing (std::filesystem, kind, size, date)   %8.1f ms  (%zu entries, median)\n", plainMs, listed);
    std::printf("panel's reading (on its worker: sorted, with texts)  %8.1f ms  (median)  ratio %.1f x plain\n",
                median(reading), median(reading) / plainMs);
    std::printf("panel: first rows shown                              %8.1f ms  (median)\n", median(firstRows));
    std::printf("panel: listing complete                              %8.1f ms  (median)  ratio %.1f x plain\n",
                completeMs, completeMs / plainMs);
    std::printf("the first panel of the run, built and shown (empty folder)  %.1f ms, apart from the figures below\n",
                firstPanelMs);
    std::printf("panel: longest stall of the window, opening          %8.1f ms  wall (median of runs; worst %.1f), "
                "%.1f ms its thread's CPU (worst %.1f)\n",
                median(openStall), *std::max_element(openStall.begin(), openStall.end()), median(openStallCPU),
                *std::max_element(openStallCPU.begin(), openStallCPU.end()));
    std::printf("panel: longest stall of the window, files appearing  %8.1f ms  wall, %.1f ms its thread's CPU "
                "(10 files, one per 100 ms)\n",
                appearStall, appearStallCPU);
    std::printf("panel: a new file shown after                        %8.1f ms  (median; worst %.1f)\n",
                median(shown), *std::max_element(shown.begin(), shown.end()));
    std::printf("panel: pick kept %s, row at the top kept %s\n", pickKept ? "yes" : "NO", topKept ? "yes" : "NO");

    std::error_code ec;
    fs::remove_all(folder, ec);
    return pickKept && topKept ? 0 : 1;
}
