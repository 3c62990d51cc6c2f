/*
 * Builds the "Phone Case Demo" project in a live editor by calling the editor's own operations in
 * order. First it starts a new project, makes it vertical, adds the probed item as a clip and
 * names it. It then moves the clip's sound to its own row and cuts the clip at the playhead. After
 * that it sets the caption style field by field, puts in the fixed words, designs the cover and
 * sets the loudness target, then forces the save. `build` probes on the calling thread; `start`
 * probes on a job runner and builds in the completion. Both paths end in `buildFrom`, which leaves
 * the editor untouched when the probe gave nothing.
 */
#include "diagnostics/PhoneDemo.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "editor/EditorViewModel.h"
#include "media/MediaItem.h"
#include "media/MediaLoader.h"
#include "models/CaptionStyle.h"
#include "models/ThumbnailSpec.h"

namespace brim::diagnostics::PhoneDemo {

namespace fs = std::filesystem;
using editor::EditorDocument;
using editor::EditorViewModel;

// The static table holds three groups of three words, with silent gaps between groups (0.40 s
// after "case", 0.55 s after "right"), so the times alone separate the phrases.
std::vector<models::CaptionWord> curatedWords() {
    struct Word {
        const char* text;
        double start, end;
    };
    static constexpr Word words[] = {
        {"my", 0.00, 0.55},  {"new", 0.55, 0.95},  {"case", 0.95, 1.60},
        {"so", 2.00, 2.40},  {"cute", 2.40, 2.95}, {"right", 2.95, 3.45},
        {"link", 4.00, 4.45}, {"in", 4.45, 4.75},  {"bio", 4.75, 5.45},
    };
    std::vector<models::CaptionWord> out;
    for (const auto& w : words) {
        models::CaptionWord word;  // a new id each
        word.text = w.text;
        word.start = w.start;
        word.end = w.end;
        out.push_back(std::move(word));
    }
    return out;
}

// Only a leading "~" is replaced and the rest is kept after it. With HOME=/home/u, "~/clips/a.mov"
// becomes "/home/u/clips/a.mov"; with HOME unset it becomes "/clips/a.mov". "~user/x" is left as
// it is.
fs::path expandedPath(const std::string& path) {
    if (path == "~" || path.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        return fs::path(std::string(home ? home : "") + path.substr(1));
    }
    return fs::path(path);
}

// Half the length, clamped to [0.5, 3]. A 10 s clip cuts at 3, a 4 s clip at 2, and a 0.6 s clip
// at 0.5 because 0.3 is raised.
double splitTime(double clipDuration) { return std::min(std::max(clipDuration * 0.5, 0.5), 3.0); }

namespace {

// The first row of footage, if any.
const models::Track* firstVideoRow(const models::Rows& rows) {
    // The pointer points into the rows the caller passed and is only good while those rows are
    // unchanged.
    for (const auto& row : rows)
        if (row.kind == models::TrackKind::video) return &row;
    return nullptr;
}

// One caption style field changed without an undo step, then the whole
// style saved as the default of new projects.
template <class Field, class Value>
void setStyle(EditorViewModel& editor, Field field, Value value) {
    // The member pointer picks the field. The whole style is saved after every call, so the last
    // of the calls below leaves every field in the saved default.
    editor.edit(EditorViewModel::noUndo, [&](EditorDocument& d) { d.style.*field = value; });
    models::CaptionStyle::saveAsDefault(editor.style.get(), editor.settings());
}

}  // namespace

void buildFrom(EditorViewModel& editor, const fs::path& expanded, const std::shared_ptr<media::MediaItem>& item,
               std::ostream& out) {
    // Returns before `newProject`, so a failed probe leaves the open project as it was.
    if (!item) {
        out << "[phonedemo] could not load " << expanded.string() << std::endl;
        return;
    }
    editor.newProject();
    editor.renameProject(projectName);
    // Settings a user makes in panels that record no undo step.
    editor.edit(EditorViewModel::noUndo, [&](EditorDocument& d) {
        d.aspect = models::AspectRatio::vertical;
        d.mediaItems.push_back(item);
    });
    // The clip starts at 0 on the timeline.
    editor.addClip(editor::MediaSource::from(*item), std::nullopt, 0);

    const auto* row = firstVideoRow(editor.tracks.get());
    // If no video row or clip came out of `addClip`, the naming, audio extraction and cut are all
    // skipped, but the captions, cover and target below still go in.
    if (row && !row->clips.empty()) {
        // The id is taken before any edit so it can name the clip to `extractAudio`.
        const models::Uuid clipID = row->clips[0].id;
        editor.edit(EditorViewModel::noUndo, [&](EditorDocument& d) {
            // The search reads the rows through a const view; only `d.tracks[r]` is taken for
            // writing, and only for the first video row, the same one `firstVideoRow` found.
            const auto& rows = std::as_const(d.tracks);
            for (std::size_t r = 0; r < rows.size(); ++r)
                if (rows[r].kind == models::TrackKind::video) {
                    d.tracks[r].clips[0].name = clipName;
                    return;
                }
        });
        editor.extractAudio(clipID);
        // The first video row is looked up again rather than reusing the earlier pointer, since
        // the extraction may have replaced the rows that pointer pointed into.
        row = firstVideoRow(editor.tracks.get());
        if (row && !row->clips.empty()) {
            // A copy, so its id and duration stay valid while `select`, `seek` and the cut change
            // the rows.
            const models::Clip first = row->clips[0];
            editor.select(first.id, false);
            // The cut happens at the playhead, so the seek must come after the selection and
            // before the split.
            editor.seek(splitTime(first.duration));
            // Does nothing for a clip of 0.55 s or less: the cut would leave
            // less than 0.05 s on one side.
            editor.splitSelectedAtPlayhead();
        }
    }

    using S = models::CaptionStyle;
    setStyle(editor, &S::fontName, std::string("Helvetica-Bold"));
    setStyle(editor, &S::fontSize, 84.0);
    setStyle(editor, &S::strokeWidth, 8.0);
    setStyle(editor, &S::wordSpacing, 2.04);
    setStyle(editor, &S::letterSpacing, 0.0);
    setStyle(editor, &S::positionX, 0.5);
    setStyle(editor, &S::positionY, 0.8);
    setStyle(editor, &S::uppercase, false);
    setStyle(editor, &S::reveal, models::CaptionReveal::karaoke);
    setStyle(editor, &S::wordsPerGroup, 3);

    editor.edit(EditorViewModel::noUndo,
                [](EditorDocument& d) { d.captionWords = models::CowList<models::CaptionWord>(curatedWords()); });
    // Regrouped only after the words are stored, so the groups follow the `wordsPerGroup` of 3 set
    // above.
    editor.regroupCaptions(false);

    // The cover design is not undone; the designer writes it the same way.
    editor.edit(EditorViewModel::noUndo, [](EditorDocument& d) {
        auto& cover = d.thumbnail;
        cover.enabled = true;
        // The cover's frame is taken 1.5 s in, before the cut point of any clip longer than 3 s.
        cover.frameTime = 1.5;
        cover.text = "NEW PHONE\nCASE";
        cover.fontName = "Helvetica-Bold";
        cover.fontSize = 104;
        cover.textStyle = models::ThumbTextStyle::colorBg;
        cover.color = models::RGBAColor{0.93, 0.13, 0.55, 1.0};
        cover.positionY = 0.8;
    });
    // As the target control sets it, but no undo step: the history keeps
    // only the steps of the operations above.
    editor.edit(
        EditorViewModel::noUndo, [](EditorDocument& d) { d.loudnessTargetLUFS = loudnessTarget; },
        EditorViewModel::PreviewUpdate::none);

    editor.seek(0);
    // The save is written before the report line, so the path printed is that of a written
    // document. With no project URL the line shows "?".
    editor.flushSaveNow();
    const auto& url = editor.currentProjectURL.get();
    const auto path = url ? url->filePath() : std::nullopt;
    out << "[phonedemo] built + saved \"" << projectName << "\" at " << (path ? path->string() : std::string("?"))
        << std::endl;
}

// This path blocks the calling thread for the probe; use `start` when the main thread must keep
// running.
void build(EditorViewModel& editor, const std::string& videoPath, std::ostream& out) {
    const fs::path expanded = expandedPath(videoPath);
    buildFrom(editor, expanded, media::MediaLoader::load(expanded), out);
}

// `expanded` is captured by value in both lambdas, so the worker and the completion each hold
// their own copy of the path.
platform::JobHandle start(EditorViewModel& editor, platform::JobRunner& runner, const std::string& videoPath,
                          std::ostream& out) {
    const fs::path expanded = expandedPath(videoPath);
    return runner.submit(
        "probe of the phone demo's video",
        [expanded](std::stop_token, const platform::ProgressFn&) { return media::MediaLoader::load(expanded); },
        [&editor, &out, expanded](platform::JobResult<std::shared_ptr<media::MediaItem>> result) {
            // A cancelled probe builds nothing and prints nothing. A failed one passes null, so
            // `buildFrom` prints the could-not-load line.
            if (result.cancelled()) return;
            buildFrom(editor, expanded, result.succeeded() ? result.value() : nullptr, out);
        });
}

}  // namespace brim::diagnostics::PhoneDemo
