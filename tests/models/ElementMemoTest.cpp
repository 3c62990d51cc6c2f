// Values kept per element across edits: only what an edit changed is worked
// out again, and the figures always equal the ones worked out afresh.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "models/Document.h"
#include "models/ElementMemo.h"

namespace brim::models {
namespace {

// The smallest element type the memo can be keyed on: one int.
struct Entry {
    int value = 0;
};

// Elements holding 0 to n-1 in order; entries(3) holds 0, 1, 2.
CowList<Entry> entries(int n) {
    CowList<Entry> list;
    for (int i = 0; i < n; ++i) list.push_back({i});
    return list;
}

// The figures worked out afresh, by the same rule as derive: entries(3) gives {0, 10, 20}.
std::vector<int> valuesOf(const CowList<Entry>& list) {
    std::vector<int> out;
    for (const auto& item : list) out.push_back(item.value * 10);
    return out;
}

// Each step edits a copy of the previous list. update must return figures equal to fresh ones and
// call derive exactly the number of times the step names.
TEST(ElementMemo, WorksOutOnlyTheElementsAnEditChanged) {
    ElementMemo<Entry, int> memo;
    int derived = 0;
    // Counts its calls in derived, which is reset before each update, so the count is per step.
    auto derive = [&](const Entry& item) {
        ++derived;
        return item.value * 10;
    };
    CowList<Entry> list = entries(100);
    struct Step {
        const char* what;
        std::function<void(CowList<Entry>&)> edit;
        // -1 leaves the count unchecked (see the test below the update).
        int derived;  // elements worked out again
    };
    // The list grows 100, 101 after the insert, 100 after the removal, 101 after the append. So
    // "first and last written" expects every element, 101, to be worked out again, although only
    // two values changed.
    const Step steps[] = {
        {"first sight", [](CowList<Entry>&) {}, 100},
        {"unchanged", [](CowList<Entry>&) {}, 0},
        {"one element written", [](CowList<Entry>& l) { l[50].value = -5; }, 1},
        {"inserted near the front", [](CowList<Entry>& l) { l.insert(l.cbegin() + 3, Entry{777}); }, 1},
        {"removed", [](CowList<Entry>& l) { l.erase(l.cbegin() + 80); }, 0},
        {"appended", [](CowList<Entry>& l) { l.push_back(Entry{1000}); }, 1},
        {"first and last written", [](CowList<Entry>& l) { l.front().value = 1; l.back().value = 2; }, 101},
        {"two neighbours swapped by a sort",
         [](CowList<Entry>& l) {
             // After the earlier steps the list also holds -5, 777 and the 2 written at the back,
             // so this sort moves several elements and not just one pair, which is why the count
             // is left unchecked.
             l[10].value = 10000;
             l.stableSort([](const Entry& a, const Entry& b) { return a.value < b.value; });
         },
         -1},
        {"emptied", [](CowList<Entry>& l) { l.clear(); }, 0},
        {"refilled", [](CowList<Entry>& l) { l = entries(7); }, 7},
    };
    for (const auto& step : steps) {
        CowList<Entry> next = list;  // the old list lives on, as an undo step does
        step.edit(next);
        derived = 0;
        // values is a reference held by the memo. It is compared before the next update.
        const auto& values = memo.update(next, derive);
        EXPECT_EQ(values, valuesOf(next)) << step.what;
        if (step.derived >= 0) {
            EXPECT_EQ(derived, step.derived) << step.what;
        }
        EXPECT_TRUE(memo.holds(next)) << step.what;
        // The edited list becomes the base that the next step copies.
        list = next;
    }
}

// Document::end over a long series of random edits of every list, each
// compared with the end worked out afresh.
TEST(DocumentEnd, FollowsEveryKindOfEditExactly) {
    // A fixed seed repeats the same 2000 edits on every run, so a reported step number can be
    // replayed.
    std::mt19937 random(11);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    Document doc;
    // Three rows of 20 clips, 2 apart and each 1.5 long; in each row the last clip starts at 38
    // and ends at 39.5.
    for (int r = 0; r < 3; ++r) {
        Track row;
        for (int c = 0; c < 20; ++c) {
            Clip clip;
            clip.timelineStart = c * 2.0;
            clip.duration = 1.5;
            row.clips.push_back(clip);
        }
        doc.tracks.push_back(row);
    }
    // Kept across all steps, including jumps back in history, and checked against doc.end() after
    // each one.
    DocumentEnd end;
    std::vector<Document> history;
    for (int step = 0; step < 2000; ++step) {
        Document next = doc;
        // Nine cases. Cases 0 and 1 both change a duration, so that edit comes twice as often;
        // default covers case 8.
        switch (random() % 9) {
            case 0:
            case 1:
                if (!next.tracks.empty()) {
                    auto& row = next.tracks[random() % next.tracks.size()];
                    if (!row.clips.empty()) row.clips[random() % row.clips.size()].duration = uniform(0.1, 80);
                }
                break;
            case 2:
                if (!next.tracks.empty()) {
                    auto& row = next.tracks[random() % next.tracks.size()];
                    if (!row.clips.empty()) row.clips.erase(row.clips.cbegin() + random() % row.clips.size());
                }
                break;
            case 3: {
                Track row;
                Clip clip;
                clip.timelineStart = uniform(0, 60);
                clip.duration = 1;
                row.clips.push_back(clip);
                // size() + 1 positions let the new row also go after the last one.
                next.tracks.insert(next.tracks.cbegin() + random() % (next.tracks.size() + 1), row);
                break;
            }
            case 4:
                // Removes a row only when more than one is left, so at least one row always stays.
                if (next.tracks.size() > 1) next.tracks.erase(next.tracks.cbegin() + random() % next.tracks.size());
                break;
            case 5: {
                Caption cue;
                cue.start = uniform(0, 50);
                cue.end = cue.start + uniform(0.2, 30);
                next.captions.push_back(cue);
                break;
            }
            case 6:
                if (!next.captions.empty()) next.captions.erase(next.captions.cbegin() + random() % next.captions.size());
                break;
            case 7: {
                TextOverlay overlay;
                overlay.end = uniform(1, 90);
                // Appends when there are no overlays, and otherwise half the time; the rest of the
                // time it moves an existing overlay's end.
                if (next.textOverlays.empty() || random() % 2) next.textOverlays.push_back(overlay);
                else next.textOverlays[random() % next.textOverlays.size()].end = overlay.end;
                break;
            }
            default: {
                FilterClip segment;
                segment.timelineStart = uniform(0, 40);
                segment.duration = uniform(0.5, 40);
                // Two times in three a segment is appended, and never less than that when the list
                // is empty; the rest of the time the first segment is removed.
                if (next.filters.empty() || random() % 3) next.filters.push_back(segment);
                else next.filters.erase(next.filters.cbegin());
                break;
            }
        }
        // Sometimes a step goes back to an older document, as undo does.
        if (random() % 10 == 0 && !history.empty()) {
            // Jumps to one of the last 20 stored documents without recording it, and drops next.
            doc = history[random() % history.size()];
        } else {
            history.push_back(doc);
            // Only the 20 most recent documents are kept; the oldest is dropped first.
            if (history.size() > 20) history.erase(history.begin());
            doc = next;
        }
        // ASSERT stops at the first step where the figures differ and reports that step.
        ASSERT_EQ(end.of(doc), doc.end()) << "step " << step;
    }
}

}  // namespace
}  // namespace brim::models
