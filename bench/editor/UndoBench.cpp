// The undo history of a large project: memory of 80 steps, the time of an
// undo or redo and of one edit, with steps that share what an edit left
// alone, next to steps that are whole copies of the document (how undo
// worked before the document's lists shared their elements).
//
//   build/bench/editor/undo_bench
//
// The project: 2,000 clips on 5 rows with camera-style file names and a
// 20,000-peak waveform per source file, 300 caption cues, 40 text overlays
// and 20 grade segments. Each step changes one clip's length.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "editor/EditorViewModel.h"
#include "support/BigProject.h"
#include "platform/Settings.h"
#include "platform/VirtualScheduler.h"

using namespace brim;
using models::Clip;
using models::Track;
using benchsupport::bigProject;

namespace {

std::size_t allocated() { return mallinfo2().uordblks; }

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The document as the old undo step held it: every list its own copy. (The
// old steps also copied every clip's waveform; here the clips keep sharing
// theirs, so the figure is a lower bound of what whole copies took.)
struct WholeCopy {
    std::vector<std::vector<Clip>> rows;
    std::vector<models::Caption> captions;
    std::vector<models::TextOverlay> overlays;
    std::vector<models::FilterClip> filters;
};
WholeCopy wholeCopy(const editor::EditorDocument& d) {
    WholeCopy copy;
    for (const auto& row : d.tracks) copy.rows.push_back(row.clips.toVector());
    copy.captions = d.captions.toVector();
    copy.overlays = d.textOverlays.toVector();
    copy.filters = d.filters.toVector();
    return copy;
}

}  // namespace

int main() {
    platform::VirtualScheduler scheduler;
    platform::InMemorySettings settings;
    editor::EditorViewModel editor(editor::EditorEnvironment{scheduler, settings});
    editor.replaceDocument(bigProject());
    std::mt19937 random(7);

    // 80 steps, one clip's length each.
    const std::size_t before = allocated();
    const auto editStart = std::chrono::steady_clock::now();
    for (int step = 0; step < 80; ++step) {
        scheduler.advance(1);
        const auto row = random() % 5, clip = random() % 400;
        editor.edit("", [&](editor::EditorDocument& d) { d.tracks[row].clips[clip].duration = 1.5 + step * 0.001; });
    }
    const double editTime = seconds(std::chrono::steady_clock::now() - editStart) / 80;
    const double sharedMB = static_cast<double>(allocated() - before) / 1e6;

    constexpr int rounds = 2000;
    const auto undoStart = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        editor.undo();
        editor.redo();
    }
    const double undoTime = seconds(std::chrono::steady_clock::now() - undoStart) / (2 * rounds);

    // The same 80 steps as whole copies.
    const std::size_t beforeCopies = allocated();
    std::vector<WholeCopy> copies;
    const auto copyStart = std::chrono::steady_clock::now();
    for (int step = 0; step < 80; ++step) copies.push_back(wholeCopy(editor.document()));
    const double copyTime = seconds(std::chrono::steady_clock::now() - copyStart) / 80;
    const double copiesMB = static_cast<double>(allocated() - beforeCopies) / 1e6;

    std::printf("2,000 clips, 300 cues, 40 overlays, 20 segments; 80 undo steps of one clip's length each\n");
    std::printf("%-34s %12s %12s %8s\n", "", "shared steps", "whole copies", "ratio");
    std::printf("%-34s %9.2f MB %9.2f MB %7.3fx\n", "memory of 80 steps", sharedMB, copiesMB, sharedMB / copiesMB);
    std::printf("%-34s %9.4f ms %9.4f ms %7.3fx\n", "undo or redo (vs copying a step)", undoTime * 1e3,
                copyTime * 1e3, undoTime / copyTime);
    std::printf("%-34s %9.4f ms\n", "one edit (transaction, undo step)", editTime * 1e3);
    return 0;
}
