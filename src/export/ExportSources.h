#pragma once
// The files a movie reads, checked before the export makes or writes
// anything. A clip whose file is gone, lacks the picture or the sound the
// movie takes from it, or holds less than the stretch its clip uses would
// otherwise leave the movie black or silent there, and the export would
// still say it went well.
#include "composition/AssetProvider.h"
#include "export/ExportPlan.h"
#include "media/FileIdentity.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace brim::exporting {

// Which of a file's tracks the movie reads.
enum class SourceTrack { picture, sound };

// One file that does not hold what the movie reads of it.
struct SourceProblem {
    enum class Kind {
        missing,       // not there: gone, not a file (a folder in its place), not readable, or another file put at its path since it was read
        unreadable,    // there, but not read as media: no track at all, or a picture that does not decode (incomplete or damaged)
        noPicture,     // its pictures are shown, but it has no picture track
        noSound,       // its sound is heard, but it has no sound track
        endsEarly,     // it ends at `at` (its stated end, or where its data turned out to be cut off) before `usedTo`
        unreadableAt,  // nothing decodes at `at`, and where its data end is not known
    };
    std::filesystem::path file;
    Kind kind = Kind::missing;
    double at = 0;      // seconds of the file
    double usedTo = 0;  // endsEarly: the furthest end of the file any clip uses

    // The user's sentence: "“b.mp4” is missing or cannot be read.", "“b.mp4”
    // cannot be read: the file is incomplete or damaged.", "“b.mp4” has no
    // picture.", "“b.mp4” has no sound.", "“b.mp4” ends at 0:01.0, but its
    // clip uses it to 0:03.0.", "“b.mp4” cannot be read at 0:00.0."
    std::string sentence() const;

    friend bool operator==(const SourceProblem&, const SourceProblem&) = default;
};

// What a read of a track at one time found.
struct SourceRead {
    bool decoded = false;            // the frame on screen there, or the sound there, decoded
    std::optional<double> cutOffAt;  // where the track's data turned out to end, when the read found that
};

// One track of a file opened for reading, read at times in increasing order.
class SourceTrackReader {
public:
    virtual ~SourceTrackReader() = default;
    // Where the track starts and ends, in seconds of the file (its end
    // nothing when that is not known), and where a cut took the rest of it
    // (the movie plays on past it, and names it there).
    virtual double start() const = 0;
    virtual std::optional<double> end() const = 0;
    virtual std::optional<double> cutAt() const { return std::nullopt; }
    // Pictures: one frame of the file (0 when it does not say); sound: 0.
    virtual double frameLength() const = 0;
    virtual SourceRead at(double seconds) = 0;
};

// How the check reads the files: the real reads decode with the media
// layer; tests may count or replace them.
class SourceReads {
public:
    virtual ~SourceReads() = default;
    // The file's first track of the kind, opened for decoding; nothing when
    // it cannot be opened, or when it is no longer the file of `file`'s
    // identity (the one the probe, and so the composition, describes).
    virtual std::unique_ptr<SourceTrackReader> open(const media::FileVersion& file, SourceTrack track) = 0;
    // Whether a picture file (an image shown as itself) decodes, as that
    // very file.
    virtual bool pictureDecodes(const media::FileVersion& image) = 0;
};

// The reads over real files: a picture by an exact seek of
// media::VideoDecoder, sound by a seek of media::AudioDecoder and the chunks
// up to the time, an image decoded as the composition decodes it. Reads end
// with the running job's stop token.
class MediaSourceReads final : public SourceReads {
public:
    std::unique_ptr<SourceTrackReader> open(const media::FileVersion& file, SourceTrack track) override;
    bool pictureDecodes(const media::FileVersion& image) override;
};

// The check of a request's sources. What the movie reads: the picture of
// each footage or image clip on a visible video row (an image's still video
// when one is on disk, else the image itself; footage's SDR copy when one
// is on disk, else its file), and the sound of each clip whose sound is
// heard (CompositionBuilder::soundHeard; hidden rows included: hiding a row
// hides its pictures only) from its separate sound file when it has one,
// else from its own file. Each such file must open with the track the movie
// takes from it and hold the stretch each clip uses, [sourceStart,
// sourceStart + duration × speed] in the file's seconds, give or take a
// frame of the movie in the file's time (speed ÷ fps; for pictures at least
// one of the file's own frames; for a separate sound at least the 0.05 s by
// which the editor lets it be shorter than the clip it is merged onto) at
// its end:
//  - the file's stated end (its container's duration; a sound file's
//    sound) reaches the stretch's end; a separate sound merged onto a clip
//    may end before it does (the clip is silent from there, as the preview
//    plays it, and the finished export says where), so only the part of the
//    stretch its sound covers is asked of it;
//  - the first and the last needed frame or sound decode: a seek to each end
//    of each stretch, which reads a whole file with an index only from the
//    key picture before the point (a file without one, a Matroska file
//    without its cues, and a file cut off may be read from their start to
//    find the time or where they end). The last one lies no
//    later than the track's own stated end, as a file's picture and sound
//    rarely end together (past its end a picture track shows its last
//    frame, and sound is silent).
// An image shown as itself must decode.
//
// Probes go through `assets`, so files read before (and unchanged since)
// are not opened again for their tracks. Each judgement is kept per file
// version, track and time, so the same check asked again reads nothing
// again. Blocks; run it on the export's worker. Throws
// platform::JobCancelled when the running job is stopped meanwhile (a read
// the stop cut short is not kept).
class SourceCheck {
public:
    explicit SourceCheck(composition::AssetProvider& assets);  // with MediaSourceReads
    SourceCheck(composition::AssetProvider& assets, SourceReads& reads);
    ~SourceCheck();
    SourceCheck(const SourceCheck&) = delete;
    SourceCheck& operator=(const SourceCheck&) = delete;

    // The files that fall short, each once, in the order of the rows and
    // their clips; empty when every file holds what the movie reads.
    std::vector<SourceProblem> problems(const ExportRequest& request);

private:
    struct FileNeeds;
    std::optional<SourceProblem> judge(const FileNeeds& needs);
    // `gone`: nothing of the track is left (its data cut off before its
    // first frame); the problem it is where nothing else of the file is.
    std::optional<SourceProblem> judgeTrack(const FileNeeds& needs, SourceTrack track,
                                            const media::FileVersion& version, std::optional<SourceProblem>& gone);

    composition::AssetProvider& assets_;
    std::unique_ptr<SourceReads> ownReads_;
    SourceReads& reads_;
    // What was found, by file version: a track's span and frame length
    // (nothing: it does not open), the reads at times, images decoded.
    struct Span {
        double start = 0;
        std::optional<double> end;
        double frameLength = 0;
        std::optional<double> cutAt;
    };
    std::map<std::pair<media::FileVersion, SourceTrack>, std::optional<Span>> spans_;
    std::map<std::tuple<media::FileVersion, SourceTrack, double>, SourceRead> readsAt_;
    std::map<media::FileVersion, bool> pictures_;
};

// The refusal's sentence for `problems` (at least one). When every file is
// missing: "“a.mp4” is missing or cannot be read.", "“a.mp4” and “b.m4a” are
// missing or cannot be read.", "“a.mp4” and 2 other files are missing or
// cannot be read."; when every file is there but not read as media: "“a.mp4”
// cannot be read: the file is incomplete or damaged.", "“a.mp4” and “b.m4a”
// cannot be read: the files are incomplete or damaged.", "“a.mp4” and 2
// other files cannot be read: the files are incomplete or damaged.";
// otherwise the sentences of the first two files, then, when there are more,
// "1 other file is missing or cannot be read in full." or "3 other files are
// missing or cannot be read in full.".
std::string sourceProblemsMessage(const std::vector<SourceProblem>& problems);

// Throws ExportError (failed) with sourceProblemsMessage when `check` finds
// any problem, each logged once.
void checkSources(const ExportRequest& request, SourceCheck& check);
// The same with a check of its own over `assets` (the memo the export's
// build then uses), or over a provider of its own.
void checkSources(const ExportRequest& request, composition::AssetProvider& assets);
void checkSources(const ExportRequest& request);

}  // namespace brim::exporting
