#pragma once
// The row rules every clip operation shares, as pure functions of the rows:
// row categories and acceptance, where rows of each kind may stand, how new
// rows are named, where a clip fits without overlapping, and the packing of
// a row's footage end to end.
//
// Start order: ascending timelineStart with a stable sort and no second key,
// so clips of equal start keep their order in the row's list.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/Clip.h"
#include "models/Document.h"
#include "models/Track.h"
#include "models/Uuid.h"

namespace brim::editor {

// An audio row has kind audio; an image row has kind video and holds only
// (and at least one) still images; every other video row, the empty one
// included, is a footage row.
enum class RowCategory { footage, image, audio };
RowCategory category(const models::Track& row);

// The kinds match and every clip already on the row has the clip's isImage.
// The row's lock plays no part.
bool accepts(const models::Track& row, const models::Clip& clip);

// The closed range of indexes a row of `kind` may take so that every video
// row stays above every audio row: with f the index of the first audio row
// (the count when there is none), video takes first...f and audio f...count.
struct RowSlots {
    int first = 0;
    int last = 0;
    friend bool operator==(const RowSlots&, const RowSlots&) = default;
};
RowSlots rowSlots(models::TrackKind kind, const models::Rows& rows);

int audioTrackCount(const models::Rows& rows);
int videoTrackCount(const models::Rows& rows);  // footage rows, empty video rows included
int imageRowCount(const models::Rows& rows);

// The name of a row about to be added to `rows`: "Audio n", "Images" /
// "Images n", "Video n", counted over the rows that exist; when a row holds
// that name already, the next number no row holds.
std::string newRowName(models::TrackKind kind, bool image, const models::Rows& rows);

// The free start nearest to `desiredStart` (never below 0) for a clip of
// `duration` among `clips` (the one with id `excluding` ignored); 0.001 s of
// tolerance, an earlier gap winning a tie.
double nonOverlappingStart(const models::CowList<models::Clip>& clips, std::optional<models::Uuid> excluding,
                           double desiredStart, double duration);

void sortByStart(models::CowList<models::Clip>& clips);

// Whether the row's footage clips, in start order, lie end to end from 0
// (within 0.0001 s each); image clips are not looked at.
bool isPackedFromZero(const models::Track& row);

// Lays the footage clips of a row end to end in start order from `from`
// (the first footage clip's own start when nothing is given; below 0 counts
// as 0), each moved past any image clip it would overlap. Image clips keep
// their starts; only footage starts change. Returns false, leaving the list
// untouched, when the row has no footage; otherwise the list ends sorted by
// start.
bool packFootage(models::CowList<models::Clip>& clips, std::optional<double> from);

// Puts `clip` on `row` at `atStart` (below 0 counts as 0), pushing the clips
// it would overlap later (lane packing's insertPushing); the row ends sorted
// by start. A clip of the same id already on the row is replaced.
void insertPushingOverlaps(models::Track& row, models::Clip clip, double atStart);

// packFootage on the row's clips.
void repackContiguously(models::Track& row, std::optional<double> from);

// ---- Clip editing

// Where the first clip with an id lies: rows from the top, clips in list
// order.
struct ClipIndex {
    std::size_t row = 0;
    std::size_t clip = 0;
};
std::optional<ClipIndex> indexOf(const models::Rows& rows, const models::Uuid& clipID);

// The index of the first row with `rowID`, -1 when there is none; and
// whether `index` names a row.
int indexOfRow(const models::Rows& rows, const models::Uuid& rowID);
bool validRow(const models::Rows& rows, int index);

// A new row of `kind` holding `clips`: a new id, unmuted, volume 1, visible,
// unlocked.
models::Track makeRow(models::TrackKind kind, std::string name, models::CowList<models::Clip> clips = {});

// Sorts the row by start, then moves each clip that starts before the end of
// the clip in front of it to that end (a first clip below 0 to 0). Only ever
// moves clips right; lengths stay.
void resolveOverlapsPushingRight(models::Track& row);

// The slot of a clip dropped at `dropStart` among `others` (in start order),
// by centres: before the first clip whose centre lies right of its own, and
// first when its start lies left of the first clip's centre.
std::size_t reorderSlotIndex(const models::CowList<models::Clip>& othersInStartOrder, double dropStart,
                             double duration);

// The ripple placement of a footage clip that is not on the row: it takes
// its slot by centres among the row's footage (in start order) and the
// footage is laid end to end from `from` (below 0 counts as 0), each clip
// moved past any image clip it would overlap; images keep their starts. The
// row ends sorted by start.
void rippleInsert(models::Track& row, models::Clip clip, double dropStart, double from);

// Where a new row for a clip of this kind goes, towards `aiming`: inside the
// slots of its kind (video above the audio block, audio inside it); without
// an aim, an image row at the top and any other just above the audio block
// (video) or at the bottom (audio).
int newRowIndex(models::TrackKind kind, bool isImage, const models::Rows& rows, std::optional<int> aiming);

// Restores a row after its clips changed: with ripple, a row holding
// footage is packed from `from` (repackContiguously); otherwise, and for a
// row of images only, which packing leaves alone, overlaps are pushed right
// (resolveOverlapsPushingRight).
void settleRow(models::Track& row, bool ripple, std::optional<double> from);

// Applies `change` to the first clip with the id (rows from the top, clips in
// list order); false when no clip has it. Only that clip is copied.
bool editClip(models::Rows& rows, const models::Uuid& clipID, const std::function<void(models::Clip&)>& change);

// The index row `rowID` would take in the list moved towards `wanted`,
// inside the slots of its kind among the other rows; `wanted` itself when no
// row has the id.
int rowDropIndex(const models::Rows& rows, const models::Uuid& rowID, int wanted);

// Removes every row without clips; the others keep their order.
void removeEmptyRows(models::Rows& rows);

}  // namespace brim::editor
