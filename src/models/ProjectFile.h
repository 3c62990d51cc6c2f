#pragma once
// The whole stored project and its one writer and reader.
//
// A document is one JSON object, pretty printed with every object's keys
// sorted, so the same project always gives the same bytes (autosave compares
// them). Reading is tolerant: only bytes that are not JSON, or a top level
// that is not an object, fail; every other unreadable value takes its
// default, and an unreadable element of a list is skipped on its own.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/Caption.h"
#include "models/CowList.h"
#include "models/CaptionStyle.h"
#include "models/Date.h"
#include "models/FilterClip.h"
#include "models/LevelBasis.h"
#include "models/TextOverlay.h"
#include "models/ThumbnailSpec.h"
#include "models/Track.h"
#include "models/Url.h"
#include "models/Uuid.h"

namespace brim::models {

namespace coding {
class ReadLog;
class Value;
class Writer;
}  // namespace coding

struct ProjectFile {
    static constexpr int currentVersion = 2;
    static constexpr double defaultLoudnessTarget = -14;
    static constexpr double minimumLoudnessTarget = -24;
    static constexpr double maximumLoudnessTarget = -9;

    int version = currentVersion;           // as read (isNewer); always written as currentVersion
    Uuid id = Uuid::random();
    std::string name;
    Date createdAt = Date::now();
    Date modifiedAt = Date::now();
    // Paths of every media file the project uses; written distinct and sorted.
    std::vector<std::string> mediaPaths;
    CowList<Track> tracks;
    CowList<Caption> captions;
    CowList<CaptionWord> captionWords;
    CaptionStyle style;                     // the fixed defaults, not the saved default
    std::string aspect = "9:16";            // raw AspectRatio string, kept as read
    std::string platform = "None";          // raw PlatformOverlay string, kept as read
    bool captionsVisible = true;
    CowList<FilterClip> filters;
    bool filtersVisible = true;
    bool filtersLocked = false;
    ThumbnailSpec thumbnail;
    CowList<TextOverlay> textOverlays;
    bool textVisible = true;
    double loudnessTargetLUFS = defaultLoudnessTarget;  // whole LUFS, -24 ... -9 when read
    std::map<std::string, double> clipLevels;           // clip id string -> level gain in dB
    // What each level was measured on, for the levels that know it (keyed
    // as clipLevels; never an entry without a level there). Stored under
    // "clipLevelBasis", written only when it has an entry: a document
    // without it (written before levels kept it, or with none) reads whole,
    // its levels applied as they are.
    std::map<std::string, LevelBasis> clipLevelBasis;
    // File bookmarks do not exist on this platform: the document's
    // "bookmarks" object is written empty and media resolve by path.

    // Tolerant reading of a document's top-level object; DecodingError only
    // when `value` is not an object. Each list element is read by its
    // record's read(); a media path holding a NUL is unreadable. Ids are
    // made unique where the editor looks items up by id: a row, clip,
    // keyframe, caption cue, grade segment or text overlay whose id an
    // earlier one of its kind already has gets a fresh id (logged).
    static ProjectFile fromJSON(const coding::Value& value);
    // The same reading into the caller's log, which also counts what was
    // lost (coding::ReadLog::lost), at every level: an element a list
    // skipped, a value left at its default for being unreadable (a
    // "clipLevels" that is not an object, an "aspect" or "platform" naming
    // no case, a clip level keyed by no clip id, an unreadable entry of
    // "clipLevelBasis" included), each key this version neither reads nor
    // writes, and each value that a later one of the same key hides in its
    // object (the later one is read, as JSON readers do). Missing and null
    // values lose nothing (a null clip level is no level), and neither do
    // the repairs the reading makes by rule, nor a key repeated with the
    // same value, nor a level's basis dropped for having no level beside it.
    static ProjectFile fromJSON(const coding::Value& value, coding::ReadLog& log);
    // All 22 keys, in writing order, and "clipLevelBasis" when it has an
    // entry. EncodingError when a number is not finite.
    void write(coding::Writer& out) const;
    nlohmann::ordered_json toJSON() const;
};

// The target a stored "loudnessTargetLUFS" number gives: rounded to a whole
// number (halves away from zero) and limited to -24 ... -9.
double limitedLoudnessTarget(double stored);

// What the user knows a project by: its stored name without surrounding
// spaces and tabs (line breaks are kept); a blank name gives the document's
// file name without its extension ("Untitled" without a file). Never the
// document's id.
std::string displayedProjectName(const std::string& stored, const Url& document);

// A document as read, with what the tolerant reading could not keep of it.
struct ProjectReading {
    ProjectFile project;
    // Values dropped or left at their defaults for being unreadable, and
    // keys unknown to this version, at any depth (see ProjectFile::fromJSON).
    std::size_t losses = 0;

    // Nothing was lost: the project is all the document holds.
    bool readWhole() const { return losses == 0; }
    // Written by a later version than this one, whose documents may mean
    // more than this version reads in them.
    bool isNewer() const { return project.version > ProjectFile::currentVersion; }
};

namespace ProjectStore {
// The document's bytes; throws EncodingError when any number is not finite.
std::string encode(const ProjectFile& project);
// Reads a document; throws DecodingError when the bytes are not JSON or the
// top level is not an object.
ProjectFile decode(std::string_view bytes);
// The same reading, telling also whether the document was read whole.
ProjectReading read(std::string_view bytes);
}  // namespace ProjectStore

}  // namespace brim::models
