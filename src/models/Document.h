#pragma once
// The content of one open project as a single value: what the editor shows
// and edits, what an undo step restores, what a save writes and what the
// workers (preview, export, loudness, transcription) render from.
//
// Copying a Document is cheap: its lists are CowLists, so a copy shares
// every row, clip, cue, overlay and segment until one of the copies changes
// it, and then only that element is copied. An undo step is such a copy;
// a worker gets one by value and can read it on any thread while the editor
// goes on editing its own.
//
// The conversion to and from the stored project lives here and nowhere else.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "models/AspectRatio.h"
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/CowList.h"
#include "models/Date.h"
#include "models/ElementMemo.h"
#include "models/FilterClip.h"
#include "models/LevelBasis.h"
#include "models/ProjectFile.h"
#include "models/TextOverlay.h"
#include "models/ThumbnailSpec.h"
#include "models/Track.h"
#include "models/Uuid.h"

namespace brim::models {

using Rows = CowList<Track>;

struct Document {
    Rows tracks;
    CowList<Caption> captions;
    CowList<TextOverlay> textOverlays;
    bool textVisible = true;
    CowList<CaptionWord> captionWords;  // the transcript
    CowList<FilterClip> filters;        // grade segments
    bool filtersVisible = true;
    bool filtersLocked = false;
    ThumbnailSpec thumbnail;
    CaptionStyle style;
    AspectRatio aspect = AspectRatio::vertical;
    PlatformOverlay platform = PlatformOverlay::none;
    bool captionsVisible = true;
    std::string projectName = "Untitled";
    double loudnessTargetLUFS = ProjectFile::defaultLoudnessTarget;
    std::map<Uuid, double> clipLevelDB;  // level gain in dB per levelled clip
    // What each level was measured on, for the levels that know it (a level
    // of an older document, or one measured on a file whose bytes could not
    // be read, has none and holds whatever its file holds). Never an entry
    // without a level: the level operations below keep the two together, so
    // every copy, undo step and save carries a level with its basis.
    std::map<Uuid, LevelBasis> clipLevelBasis;

    // A clip's level set, with what it was measured on (none: not known).
    void setLevel(const Uuid& clip, double dB, std::optional<LevelBasis> basis);
    // Every level replaced at once; a basis of a clip without a level in
    // `levels` is not kept.
    void setLevels(std::map<Uuid, double> levels, std::map<Uuid, LevelBasis> basis);
    // A clip's level removed, with its basis.
    void clearLevel(const Uuid& clip);
    // `to` (a part or a copy of `from`, sounding from the same file) gets
    // `from`'s level with its basis; nothing when `from` has no level.
    void copyLevel(const Uuid& from, const Uuid& to);

    // The end of the last clip, cue, overlay or grade segment (0 when none).
    double end() const;
    // Any clip on any row, caption cue, grade segment or text overlay.
    bool hasContent() const;
    // clipLevelDB as linear gains, 10^(dB/20).
    std::map<Uuid, float> loudnessGains() const;
    // The file paths of every clip's sources (picture and separate sound),
    // distinct and sorted.
    std::vector<std::string> sourcePaths() const;

    // The document a stored project holds. Unknown aspect or platform names
    // take the defaults; a level whose key is not a clip id is dropped, and
    // so is a basis without a level.
    static Document fromProjectFile(const ProjectFile& file);
    // The stored form, with the project's identity and dates and the paths
    // of the media it uses (written distinct and sorted).
    ProjectFile projectFile(const Uuid& id, const Date& createdAt, const Date& modifiedAt,
                            std::vector<std::string> mediaPaths) const;
};

// A visible video row holding a visible piece of footage (a video clip that
// is not a still picture): the only case in which a grade is drawn, in the
// export and in graded stills alike, since grades never reach image clips.
bool hasVisibleFootage(const Rows& tracks);

// Document::end() of one document as it is edited, kept from one call to
// the next (ElementMemo.h): a call after an edit looks again only at the
// clips, cues, overlays and segments the edit changed. One thread at a time.
class DocumentEnd {
public:
    double of(const Document& document);

    // The ends of one list's elements and their maximum, worked out again
    // only when the list changed.
    template <class T>
    struct ListEnd {
        ElementMemo<T, double> ends;
        double end = 0;
        bool holds(const CowList<T>& list) const { return ends.holds(list); }
    };

private:
    std::vector<ListEnd<Clip>> rows_;
    ListEnd<Caption> captions_;
    ListEnd<TextOverlay> overlays_;
    ListEnd<FilterClip> filters_;
};

}  // namespace brim::models
