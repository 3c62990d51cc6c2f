#pragma once
// Renders the picture of a BuiltComposition at any timeline time: each layer
// the instruction of that time shows is decoded from its source (a pool of
// decoders keyed by file: reading on for times that follow, an exact seek
// otherwise), placed with the clip's transform evaluated at that very time
// (rotation keyframes turn, they do not shrink through a matrix blend) and
// its opacity, and drawn back to front over opaque black. Optionally graded
// with the timeline's grade (BakedGrade, kept per stack and rebuilt only
// when the stack changes) and optionally at a smaller size for skimming.
//
// One compositor serves one thread at a time; several may render the same
// composition at once (the value is shared read-only). Frames are sRGB
// RGBA8, opaque.
//
// render() does everything on the calling thread (with the pool's help).
// For frames drawn on several threads at once, the work splits in two:
// prepare() chooses and decodes the layers of a time (one thread, the
// compositor's owner: decoding reads on through each file), and a Drawer per
// drawing thread converts, places, grades and draws a prepared frame. A
// prepared frame holds its own references to the decoded pictures, so it
// may be drawn while the compositor prepares later ones; the drawn pixels
// are the same as render()'s.
#include "composition/Composition.h"
#include "composition/GradePlan.h"
#include "media/DamagedMedia.h"
#include "media/RgbaImage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace brim::filters {
class WorkerPool;
}

namespace brim::composition {

struct MovieReader;
class FrameCache;
class KeyFrameCache;

enum class SeekMode {
    exact,     // the frame on screen at the time (playback, export, exact grabs)
    tolerant,  // any frame within the tolerance, as little decoding as possible (skimming)
    // A picture at once while the playhead is dragged: per source the nearest
    // picture at hand (a cached frame or kept key picture within a second,
    // the kept key picture a seek would start from, the frame its reader
    // holds when it reads on to the time or lies no farther than that key
    // picture), or else that key picture decoded alone beside the reader
    // (one picture's work; the reader stays where it stands for the
    // tolerant or exact render that follows) and kept.
    quick,
};

enum class GradeMode {
    none,
    wholeFrame,   // every layer, images included, then the grade
    footageOnly,  // the footage graded, image clips drawn over it ungraded
};

struct FrameOptions {
    // 0: the canvas size. Otherwise the canvas scaled (never up) so that its
    // longer side is at most this many pixels (960 for skimming).
    int maxSide = 0;
    SeekMode seek = SeekMode::exact;
    double tolerance = 0.3;  // seconds either side, for tolerant seeks
    GradeMode grade = GradeMode::none;
    // Playback and export: the frame 1/fps later is decoded while this one
    // is drawn, and the next render at that time takes it.
    bool readAhead = false;
    // Asked between decoded frames: true gives the render up (a newer
    // request replaced it); render() then returns false and leaves `out`
    // as it was.
    std::function<bool()> interrupt;
    // Whether the source frames decoded go into the frame cache (when one
    // is set). A player behind its clock passes frames it never shows and
    // would only fill the cache with them, each new buffer a fresh piece
    // of memory to clear.
    bool keepFrames = true;
};

// What a compositor keeps of its sources between frames. The clock is the
// compositor's own count of frames: each frame asked for (render, prepare,
// a frame read ahead) counts the timeline frames since the one before when
// it lies later (frames a player skipped count as played), else one. What
// is closed when depends on the requests alone, never on wall time.
struct SourceLimits {
    // Open movie decoders at most (each holds its frame threads and the
    // pictures it refers to); the least recently used is closed first.
    int maxReaders = 8;
    // A decoder not used by this many frames in a row is closed (two seconds
    // of playback at 30 fps: a cut back to a file soon after reads on from
    // where it stood). A later frame of its file opens it again; its seek
    // lands on the same frame, so the pixels are the same.
    std::uint64_t idleFrames = 60;
    // Bytes of decoded still pictures kept, their halved copies included;
    // the least recently used picture goes first. A picture larger than
    // this is drawn and not kept.
    std::size_t stillBytes = std::size_t{256} << 20;
};

// What a compositor holds now, and how much its readers have decoded so
// far, for tests and benchmarks.
struct SourceStatistics {
    int openReaders = 0;
    std::size_t stillBytes = 0;      // decoded still pictures kept now
    std::size_t stillPeakBytes = 0;  // the most kept at once
    long long readersClosedIdle = 0;
    long long stillsEvicted = 0;
    long long seeks = 0;          // by the movie readers, each decoding from a key frame
    long long framesDecoded = 0;  // by the movie readers, handed out or passed over on the way to a seek's
};

class FrameCompositor {
    struct Frame;

public:
    // `pool` splits each frame into row bands (the shared pool when none is
    // given). `limits` bounds the open decoders and the decoded stills.
    explicit FrameCompositor(std::shared_ptr<const BuiltComposition> composition, GradePlan grade = {},
                             filters::WorkerPool* pool = nullptr, SourceLimits limits = {});
    ~FrameCompositor();
    FrameCompositor(const FrameCompositor&) = delete;
    FrameCompositor& operator=(const FrameCompositor&) = delete;

    const BuiltComposition& composition() const { return *composition_; }

    // Whether the damaged stretches noted (damagedStretches) run to where a
    // source's pictures are whole again, though the frames asked for leave
    // it before then (the export names each stretch whole): a seek past a
    // picture hole whose end is not known yet then decodes on to it, once
    // per hole. Off by default: a preview seek reads only what it shows.
    void setNamesDamageToItsEnd(bool names);

    // Decoded source frames are kept in `cache` (shared with whoever else
    // holds it) and taken from it before any decoding; none by default.
    void setFrameCache(std::shared_ptr<FrameCache> cache);
    // Key pictures, kept small, for quick renders (see KeyFrameCache): every
    // key picture a quick render decodes, and those a seek decodes on its
    // way (not playback's), go into `cache`; none by default.
    void setKeyFrameCache(std::shared_ptr<KeyFrameCache> cache);

    // A frame chosen and decoded, waiting to be drawn. Movable; owned by one
    // thread at a time.
    class Prepared {
    public:
        Prepared();
        ~Prepared();
        Prepared(Prepared&&) noexcept;
        Prepared& operator=(Prepared&&) noexcept;
        double time() const;

    private:
        friend class FrameCompositor;
        std::unique_ptr<Frame> frame_;
    };

    // The drawing stage of one thread: its scalers and converted pictures.
    // The compositor must outlive it; drawers of one compositor may draw at
    // the same time, each on its own thread, while the compositor prepares.
    class Drawer {
    public:
        // `pool` splits each frame into row bands (a one-thread pool draws
        // on the calling thread alone); `scalerThreads` slice threads per
        // scaler (0: one per CPU, up to 8).
        Drawer(FrameCompositor& compositor, filters::WorkerPool& pool, int scalerThreads = 1);
        ~Drawer();
        Drawer(const Drawer&) = delete;
        Drawer& operator=(const Drawer&) = delete;

        // Draws `frame` into `out` (resized to the frame's size). A layer
        // that cannot be converted shows nothing; its file is given up from
        // the compositor's next prepare() on (logged once).
        void draw(Prepared& frame, media::RgbaImage& out);
        // Processor time this drawer's thread spent grading, in seconds.
        double gradeSeconds() const { return gradeSeconds_; }

    private:
        friend class FrameCompositor;
        struct State;
        void draw(Frame& frame, media::RgbaImage& out, bool scalersByLayer);
        FrameCompositor& compositor_;
        filters::WorkerPool& pool_;
        int scalerThreads_;
        double gradeSeconds_ = 0;
        std::unique_ptr<State> state_;
    };

    // The layers of timeline time t (clamped into [0, duration)) chosen and
    // decoded, for a Drawer. `options.readAhead` is ignored: a caller that
    // prepares frames in order keeps the decoders reading on. A composition
    // without picture gives a frame that draws black.
    Prepared prepare(double t, const FrameOptions& options = {});

    // The frame at timeline time t (clamped into [0, duration)) into `out`;
    // true once `out` holds it. A composition without picture has nothing to
    // draw: its frame is black at the output size, and that is its picture.
    // False, with `out` untouched, only when options.interrupt gave the
    // render up: what `out` holds then is no picture of t. A layer whose file
    // cannot be read shows nothing (logged once per file).
    bool render(double t, media::RgbaImage& out, const FrameOptions& options = {});

    // The largest distance in seconds, over the movie layers of the frame
    // rendered last, between the source time shown and the time of the
    // decoded frame used (0 when it had no movie layer). A tolerant or quick
    // render within its tolerance has it at most the tolerance.
    double lastFrameSpread() const { return lastSpread_; }

    // The source files whose picture froze on their last good frame in a
    // frame rendered so far (cut off or unreadable before the time shown),
    // each with the time up to which it could be read.
    std::vector<media::DamagedSource> damagedSources() const;
    // The stretches of the frames rendered so far over which a source had
    // no good picture because of damage inside the file (data its reader
    // skipped or could not read, and the broken pictures after it up to the
    // next key picture) that it plays on after; see media::StreamDecoder's
    // holes.
    std::vector<media::DamagedStretch> damagedStretches() const;

    // Seconds of its sources a render at timeline time t would decode at
    // most, over its movie layers: from the frame an open reader holds when
    // reading on gets there, else from the key frame before the time (0 for
    // a file without an open reader: not known yet). The compositor's thread
    // only.
    double decodeSpan(double t) const;

    // Open decoders and kept stills now (the compositor's thread only).
    SourceStatistics sourceStatistics() const;

    // The output size for a canvas and a maximum side: scaled by
    // min(maxSide / longer side, 1), each side cut to a whole number, at least 1.
    static CanvasSize outputSize(CanvasSize canvas, int maxSide);

private:
    class Sources;
    struct Grades;
    struct Layer;
    struct DrawFailures;

    Frame plan(double t, const FrameOptions& options, std::set<const MovieReader*> pinned);
    void decode(Frame& frame);
    void reportFailures(Frame& frame);
    void noteDamage(const Frame& frame);
    void takeDrawFailures();
    void giveUp(const std::filesystem::path& file, const std::string& why);

    std::shared_ptr<const BuiltComposition> composition_;
    GradePlan grade_;
    filters::WorkerPool* pool_;
    std::unique_ptr<Sources> sources_;
    std::unique_ptr<Grades> grades_;
    std::unique_ptr<Frame> ahead_;  // decoded ahead, not yet drawn
    std::shared_ptr<FrameCache> cache_;
    std::shared_ptr<KeyFrameCache> keys_;
    double lastSpread_ = 0;
    media::DamageNotes damage_;
    std::unique_ptr<DrawFailures> drawFailures_;  // reported by drawers, taken by the owner
    std::unique_ptr<Drawer> drawer_;              // render()'s own
};

}  // namespace brim::composition
