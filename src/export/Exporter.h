#pragma once
// Renders the timeline of an ExportRequest into a finished movie: H.264
// (libx264) and AAC in MPEG-4, or QuickTime when the output's extension is
// "mov", with the faststart index and BT.709 tags.
//
// The road, in order:
//  1. SDR copies of HDR footage are made (when a maker is installed), so the
//     composition picks them up; no progress is reported meanwhile;
//  2. the pass is planned (ExportPlan.h): canvas, minimum duration, grade;
//  3. the composition is built from the request's rows
//     (CompositionBuilder), and the captions and text overlays are laid out
//     as burn-in layers (render::BurnInScene) over its duration;
//  4. frames are rendered several at once: one thread chooses and decodes
//     the layers of each frame in time order (FrameCompositor::prepare) and
//     takes its burn-in layers; render workers, one per CPU the process may
//     use, each draw whole frames (footage graded when the plan says so, the
//     burn-in over it) and convert them to the encoder's YUV 4:2:0; the
//     writer encodes them strictly in time order, the sound (AudioMixer,
//     mixed ahead on a thread of its own) interleaved. A bounded number of
//     frames is in flight, so memory does not grow with the movie, and the
//     movie is the same whatever the number of workers;
//  5. levelled sound: a level measured on other bytes than its clip's file
//     holds now (another file put at its path since, whatever its name and
//     time say, and whatever became of the clip since) is measured again
//     before the build and carried over to the new measurement; the sound is read back from the written movie and, when it
//     reads over the true-peak ceiling, encoded again quieter and put in
//     place of the movie's own sound, the picture copied as it is
//     (SoundCeiling.h). Encoding it again mixes it from the sources again:
//     when a source can no longer be read as far as the first time (deleted
//     or cut short meanwhile), or the new sound reads silent, the movie
//     keeps the sound it was first written with and the report says so;
//  6. the movie is written under a hidden temporary name in the output's
//     folder and renamed over the output only once it is complete. A failed
//     or cancelled export leaves the user's old file untouched and no
//     temporary file behind. A stop is looked at last right before the
//     move: once the movie is in place the export has finished.
// Before all of these the destination is checked (ExportDestination.h): a
// file the project uses, or a name the file system cannot take, is refused
// before anything is made or written; and so is a movie whose clips' files
// are gone, lack the picture or sound it takes from them or do not hold the
// stretches it reads (ExportSources.h), naming them, rather than a movie
// black and silent where they play.
// Progress runs from 0 and ends at exactly 1.0 on success only. A source that
// turns out to be cut off part-way does not stop the export: its last good
// frame stays and its sound falls silent from there, and the report says so.
// So does damage inside a source, found only while it is read (its last good
// frame held and silence over the stretch, and on after it), and a separate
// sound merged onto a clip that ends before the clip does.
#include "composition/Composition.h"
#include "export/ExportPlan.h"
#include "media/DamagedMedia.h"
#include "render/TextRaster.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <stop_token>

namespace brim::exporting {

// Points an export passes on its way, in order.
enum class ExportStep {
    pictureWritten,   // the movie is written whole under its temporary name; its sound not yet checked
    movingIntoPlace,  // the movie is complete and about to replace the file at the output's name
    inPlace,          // it did: from here on the export has finished, whatever is asked of it
};

// The parts an export uses, replaceable in tests; empty members take the
// real ones.
struct ExporterParts {
    // Makes the SDR copies the rows' HDR footage needs (blocking). When
    // none is installed the footage is read as it is (logged once).
    std::function<void(const models::Rows&)> ensureSDRCopies;
    std::function<composition::BuiltComposition(const composition::BuildRequest&)> build;
    render::TextRaster* raster = nullptr;
    std::string x264Preset = "veryfast";
    // Frames drawn at once; 0: one per CPU this process may run on.
    int renderWorkers = 0;
    // The encoder's threads; 0: one per CPU this process may run on.
    int encoderThreads = 0;
    // When set, filled with where the export's time went.
    struct ExportStats* stats = nullptr;
    // When set, called on the export's own thread as it reaches each step.
    std::function<void(ExportStep)> reached;
};

// Where an export's processor time went (seconds of processor time on the
// threads that did each stage), how many frames it held at once and how much
// of its sources it decoded.
struct ExportStats {
    int renderWorkers = 0;
    int encoderThreads = 0;
    int inFlightLimit = 0; // frames in flight at most
    int peakInFlight = 0;  // frames in flight at the busiest moment
    double decode = 0;     // choosing and decoding the layers (the decoders' own threads are in `other`)
    double compose = 0;    // converting, placing and drawing the layers
    double grade = 0;
    double burnIn = 0;     // laying the text out and drawing it
    double convert = 0;    // to the encoder's YUV 4:2:0, with any padding or size cap
    double encode = 0;     // the writer's thread: handing pictures to the encoder, writing the file
    double sound = 0;      // mixing, and the writer's AAC encoding
    double other = 0;      // the rest of the process: the encoder's and the decoders' own threads
    double total = 0;      // the whole process from the first frame to the finished file
    long long sourceSeeks = 0;          // seeks in the movie sources
    long long sourceFramesDecoded = 0;  // pictures decoded from them
    // Levelled sound: whether it was read back, and how many times it was
    // encoded again to stay under the true-peak ceiling (SoundCeiling.h).
    bool soundChecked = false;
    int soundPasses = 0;
};

// What a finished export has to tell the user besides the movie.
struct ExportReport {
    // Sources that could not be read to the end of what the movie shows of
    // them (cut off or damaged part-way): the export went on with their last
    // good frame and silence from there.
    std::vector<media::DamagedSource> damaged;

    // Stretches of the movie over which a source damaged inside gave
    // nothing (data its readers skipped, a jump in its timestamps): its last
    // good picture held, or its sound silent, there, and played on after.
    std::vector<media::DamagedStretch> damagedStretches;

    // Separately recorded sounds merged onto clips that end before their
    // clips do: the movie has none of that sound from where it ends to the
    // clip's end, as the preview plays it. Each file once, with the time of
    // the movie where its sound ends (the earliest, for a sound merged onto
    // several clips).
    struct SoundEndingEarly {
        std::filesystem::path file;
        double at = 0;  // seconds of the movie
    };
    std::vector<SoundEndingEarly> soundsEndingEarly;

    // Levelled sound left over the true-peak ceiling: encoding it again
    // quieter needs its sources read again, and they could not be read as
    // far as the movie was first made from them (deleted or cut short
    // meanwhile), so the movie keeps its sound as first encoded.
    struct SoundOverCeiling {
        std::vector<std::filesystem::path> files;  // the sources that could not be read again
        double peakDB = 0;                         // the true peak the movie's sound keeps
        double ceilingDB = 0;
    };
    std::optional<SoundOverCeiling> soundOverCeiling;

    // Files whose clips are levelled, that hold other sound than their level
    // was measured on and could not be measured again: they play without
    // their level.
    std::vector<std::filesystem::path> unlevelled;

    // "The export finished, but “phone.mp4” could not be read after 0:02.0:
    // the movie shows its last good frame from there." (one sentence per
    // file; "“phone.mp4” was replaced after 0:02.0: it is no longer the file
    // that was read, and the movie has none of its picture or sound from
    // there." for one that other bytes took the place of), then one per
    // file damaged inside, for its first stretch: "“src.mp4” is damaged: the
    // movie shows its picture frozen or broken, and none of its sound, from
    // 0:06.8 to 0:08.9." (or, each over its own stretch where they differ,
    // "… shows its picture frozen or broken from 0:06.8 to 0:09.3 and has
    // none of its sound from 0:06.8 to 0:08.9"; "… shows its picture frozen
    // or broken from …", "… has none of its sound from …"; ", and in 2
    // other places" before the full stop when it has more), then one per merged sound
    // that ends early: "“voice.m4a” ends before its clip does: the movie
    // has none of its sound from 0:02.0.", then "“drums.m4a” could not be
    // read again to bring its sound under the −1 dBTP ceiling: the sound
    // peaks at +0.4 dBTP." when the sound was left over the ceiling, then
    // "“drums.m4a” changed since its sound was levelled and could not be
    // measured again: it plays without its level." for each file so; nothing
    // when every source played whole, the sound is under the ceiling and
    // every level held.
    std::optional<std::string> warning() const;
};

// Blocking; call it off the main thread. Throws ExportError (the user's
// sentences), platform::JobCancelled when `stop` is requested, or another
// error whose message says what failed.
ExportReport exportMovie(const ExportRequest& request, const std::function<void(double)>& progress,
                         std::stop_token stop = {}, const ExporterParts& parts = {});

// The share of the progress the picture pass takes when levelled sound is
// read back after it (SoundCeiling.h); the reading and any further encoding
// of the sound take the rest.
inline constexpr double kPictureShareOfCheckedSound = 0.93;

// The number of frames of a movie of `duration` seconds at `fps`: every
// frame whose time i ÷ fps falls before the end, at least one.
long long frameCount(double duration, int fps);

// The hidden name the movie is written under in its own folder before it is
// moved over `output`: ".<name>.<8 random hex digits>.brimloft-export.<ext>",
// the name cut so that the writer's partial form of it (".partial" added)
// stays within `nameLimit` bytes (the folder's file system's limit).
std::filesystem::path temporaryOutputPath(const std::filesystem::path& output, std::size_t nameLimit = 255);

}  // namespace brim::exporting
