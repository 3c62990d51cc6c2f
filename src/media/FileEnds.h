#pragma once
// Where a file's tracks end, whether the file was cut there, and so how long
// it plays: one judgement of a file's bytes, remembered per file version,
// that the import, the composition's probe, the export's check, the
// decoders (and through them the mixer, the compositor and the export's
// reads) and the waveform all ask, so the same bytes get one answer.
//
// Most containers state their length exactly, in a header or an index, and a
// file that holds all of it is taken at its word: nothing of a whole MPEG-4,
// QuickTime or Matroska file is read for it. Some state none, or only a
// guess (raw AAC, an MP3 without its Xing header: FFmpeg guesses from the
// bit rate of the first frames; a Matroska file written through a pipe has
// none at all), and some end before what they state (a copy or a recording
// cut short; a recording in fragments its writer did not finish, which may
// have been cut between two writes). There, where each track ends is
// learned from the file itself: its packets read, and its tracks decoded
// near where their data stop.
//
// What a run of decoding meets later (damage at the end of a file whose
// bytes are all there, a file cut while it is read) is judged at the end of
// that run against this judgement, by judgeRun below, with the same
// margins.
#include "media/FileIdentity.h"
#include "media/InputFile.h"

#include <functional>
#include <limits>
#include <optional>

namespace brim::media {

// Tracks whose ends lie this close together end together, and a track that
// ends this close to the length stated for it reaches it: the rounding of
// sample durations and of a container's times, edit lists, an encoder's
// priming and padding, and the last frame's own length keep them apart by
// that much, and a fragment of a recording holds its tracks to within a
// frame of each other.
inline constexpr double kEndsTogether = 0.25;
// Interleaving keeps a file's tracks within a fraction of a second of each
// other: one whose packets run on this far past where a track ended (or
// started) did not stop (or start) with it.
inline constexpr double kGoesOn = 1.0;

// One track the editor plays of a file (its first picture, its first sound).
struct TrackEnd {
    int streamIndex = -1;
    double start = 0;  // seconds of the file where its first frame starts
    // Where it plays to, in seconds of the file: the length stated of it
    // (its own where the file states one, else the whole file's) where the
    // file holds all of it, else where its data were found to end. NaN when
    // nothing is known, or nothing of it is left.
    double end = std::numeric_limits<double>::quiet_NaN();
    bool endIsOwn = false;  // `end` is the track's own, not only the whole file's length
    // Where a cut took the rest of it: the file holds less of it than was
    // written (its start when nothing of it is left). A clip that plays
    // past it is named there. Nothing when the track ends as written.
    std::optional<double> cutAt;
    // It holds no packet at all, and nothing in the file promises one (a
    // recorder whose microphone gave nothing): silence, not damage.
    bool holdsNothing = false;
    // This comes from the judgement of the file, not only from what the
    // file states (statedEnd): a run of decoding that ends cleanly short of
    // a stated end is then no cut, as the judgement found the track whole.
    bool judged = false;
};

struct FileEnds {
    // The length the file plays, in seconds from its start (from 0 where a
    // clip's times start before it); NaN when nothing is known.
    double length = std::numeric_limits<double>::quiet_NaN();
    std::optional<TrackEnd> picture;
    std::optional<TrackEnd> sound;
    // The played track of the stream, when it is one.
    const TrackEnd* track(int streamIndex) const;
};

// Whether the container states the file's length exactly (from its header or
// index), rather than a guess or nothing.
bool statesItsLength(const InputFile& file);

// The judgement of `file` as it was opened (its reading position moves),
// remembered for `version` (the file as the caller took it before opening)
// while the file holds the same bytes.
FileEnds fileEnds(InputFile& file, const FileVersion& version);
// The same for the file of `version`, opened for it when it is not
// remembered; nothing known when the file no longer holds those bytes or does
// not open.
FileEnds fileEnds(const FileVersion& version);
// The judgement of the file a reader opened, as the version it was opened
// as (one opened without an identity takes the file as it is now).
FileEnds fileEnds(const InputFile& file);

// What the file says of where a track ends, before any judgement: the length
// it states of the track, or of the whole file, as an unjudged TrackEnd. A
// reader of a track the judgement does not cover (not the first of its
// kind), and the judgement's own reads, judge their runs against it.
TrackEnd statedEnd(const InputFile& file, int streamIndex);

// What one run of decoding a track (from a seek, or the file's opening, to
// where it ended) met.
struct RunEnd {
    double from = std::numeric_limits<double>::quiet_NaN();  // where it began, seconds of the file
    bool fromStart = false;     // at the track's start
    double reached = std::numeric_limits<double>::quiet_NaN();  // the end of its last frame; NaN: none
    bool sawPacket = false;     // it read a packet of the track
    bool readFailed = false;    // a read error, not the file's end, ended it
    bool endedInTrouble = false;  // the container's reader met damaged or missing bytes on its way to the end
    bool rejectedAtEnd = false;   // the decoder refused the last packets it was sent, all of them
    bool shrunk = false;          // the file holds fewer bytes than when it was opened: cut while it was read
    bool timesInIndex = false;    // the container keeps packet times in an index (MPEG-4, QuickTime)
    // The file promises packets of the track: its index lists some, or its
    // header states the track's length.
    bool promised = false;
};
struct RunVerdict {
    std::optional<double> cutAt;  // the track ends early there: cut off or unreadable
    bool heldNothing = false;     // the run met nothing of the track, which is silence there
};
// The verdict on a run's end, judged against what is known of the track
// (`known`: its judgement, or what its file states of it). `othersGoOnPast`
// reads the file's other tracks from a time: whether they go on well past
// it, read cleanly (asked only where a run ended in damage).
RunVerdict judgeRun(const RunEnd& run, const TrackEnd& known, const std::function<bool(double)>& othersGoOnPast);

}  // namespace brim::media
