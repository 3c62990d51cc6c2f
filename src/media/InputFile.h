#pragma once
// An opened media file: its container, duration and tracks. Readers
// (decoders, the probe) own one each, so seeking one never moves another.
#include "media/FFmpeg.h"
#include "media/FileIdentity.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brim::media {

// The colour description a video track is tagged with. "Unspecified" values
// count as no tag at all.
struct ColourTags {
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};

// The largest frames opened: 16384 pixels a side and 2^27 pixels in all, so
// 16384 × 8192 (the widest 360° footage) still opens while a header that
// claims more is refused before anything is allocated for its frames.
inline constexpr int kMaxFrameSide = 16384;
inline constexpr int64_t kMaxFramePixels = int64_t{1} << 27;

// Whether frames of this size may be opened. A side of 0 (not known yet)
// passes.
bool frameSizeAllowed(int width, int height);

struct VideoTrack {
    int streamIndex = -1;
    AVCodecID codec = AV_CODEC_ID_NONE;
    uint32_t codecTag = 0;
    int codedWidth = 0;   // as stored in the file
    int codedHeight = 0;
    int rotation = 0;     // clockwise degrees the display matrix turns the picture: 0, 90, 180 or 270
    double frameRate = 0; // nominal frames per second; 0 when the file gives none
    AVRational timeBase{1, 1};
    ColourTags colour;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;

    // The picture as shown: the display matrix applied.
    int displayWidth() const { return rotation % 180 ? codedHeight : codedWidth; }
    int displayHeight() const { return rotation % 180 ? codedWidth : codedHeight; }
};

struct AudioTrack {
    int streamIndex = -1;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sampleRate = 0;
    int channels = 0;
    AVRational timeBase{1, 1};
    double start = 0;     // seconds of the track's first sample (NaN when unknown)
    double duration = 0;  // seconds (NaN when unknown)
};

// How long opening a file and reading its stream information may take
// before it is given up (seconds).
inline constexpr double kOpenTimeLimit = 20.0;

// Ends every read of every open file at its next chance (at quit, before the
// background jobs are drained): FFmpeg's waits return an error instead.
void interruptAllReads();

class InputFile {
public:
    // Opens and reads the stream information. Throws MediaError, also when a
    // video track declares frames larger than frameSizeAllowed permits, and
    // when the path is not a regular file (or a link to one): a folder, a
    // named pipe or a device is never opened, so nothing waits for a writer.
    // Reads are bounded: the job's stop token current on the opening thread
    // (platform::currentJobStop), interruptAllReads() and, while opening,
    // kOpenTimeLimit end them.
    explicit InputFile(const std::filesystem::path& path);
    // The same for a file as something read it before: when `file` carries
    // an identity, the file at its path must still hold the same bytes
    // (FileVersion::isCurrent), before opening and once its stream
    // information is read, else MediaError. A reader that plays what a
    // composition was built from never plays other bytes put at the same
    // path since (renamed over it, or written in place), and a change that
    // leaves the bytes (touched, its rights changed, an identical copy put
    // there) does not stop it.
    explicit InputFile(const FileVersion& file);

    AVFormatContext* context() const { return context_.get(); }
    AVStream* stream(int index) const { return context_->streams[index]; }
    // Has the demuxer skip every other stream's packets: a reader of one
    // track reads the file without handling the rest.
    void readOnly(int streamIndex) {
        for (unsigned i = 0; i < context_->nb_streams; ++i)
            if (static_cast<int>(i) != streamIndex) context_->streams[i]->discard = AVDISCARD_ALL;
    }
    const std::filesystem::path& path() const { return path_; }
    // The path with the identity it was required to have (none when any
    // file there would do): a second handle on the file asks the same.
    FileVersion version() const { return expected_; }

    // The container's duration in seconds; NaN when the file does not say.
    double duration() const;
    // Whether the file's header states the track's own length (MPEG-4,
    // QuickTime, AVI and sound files do; Matroska states only the whole
    // file's). Where it does not, FFmpeg may give a track whose start it
    // did not find the whole file's length, which is no word of the file's.
    bool statesTrackLength(int streamIndex) const;
    // Where the track ends as the header states it, in seconds of the file;
    // nothing where the header states no length of the track's own.
    std::optional<double> statedTrackEnd(int streamIndex) const;
    // How many errors the container's reader has met in this file so far
    // (ReadTrouble): a read that raised it went through bytes that did not
    // read as the container, or met the file's end inside an element.
    unsigned readErrors() const;
    // Whether the file holds fewer bytes now than when it was opened: cut
    // while it was being read.
    bool shrunk() const;
    // Whether the file ends inside one of its boxes and was opened as far as
    // its whole boxes go (an MPEG-4 or QuickTime file cut short while a
    // fragment's index was written, which FFmpeg does not open otherwise):
    // the recording went on past what is read.
    bool readUpToItsCut() const { return capped_ != nullptr; }
    // Whether an MPEG-4 or QuickTime file is written in fragments (an index
    // before each stretch of data, as recorders write one so that an
    // interrupted recording stays readable).
    bool fragmented() const { return fragmented_; }
    // Whether such a file may have been cut between two of its writes: its
    // writer did not finish it (no index of its fragments at its end, and
    // no global index that lists exactly its bytes), or it was opened only
    // as far as its whole boxes go. A track that stops before the others
    // there may have lost the rest of it to the cut.
    bool unfinishedFragments() const { return unfinished_; }
    // Where a Matroska file's first cluster starts, in bytes: a place every
    // track's blocks can be read from (nothing for other containers, or
    // where it was not found).
    std::optional<int64_t> firstClusterAt() const { return firstClusterAt_; }
    // Tracks in file order; attached cover pictures are not video tracks.
    const std::vector<VideoTrack>& videoTracks() const { return video_; }
    const std::vector<AudioTrack>& audioTracks() const { return audio_; }

    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;
    ~InputFile();

    struct Interrupt;
    struct Capped;

private:
    void requireExpected() const;

    std::filesystem::path path_;
    FileVersion expected_;  // its path, and the identity and bytes required (none: any file)
    std::unique_ptr<Interrupt> interrupt_;  // outlives the context that calls it
    // The file as far as its whole boxes go, when opened so; outlives the
    // context that reads it.
    std::unique_ptr<Capped> capped_;
    InputFormatPtr context_;
    int64_t openedSize_ = -1;  // bytes when opened; negative when not known
    std::optional<int64_t> firstClusterAt_;
    bool fragmented_ = false;
    bool unfinished_ = false;
    std::vector<VideoTrack> video_;
    std::vector<AudioTrack> audio_;
    std::vector<bool> statedLengths_;  // by stream: its header states its length
};

// One top-level box of an MPEG-4 or QuickTime file, as its header gives it.
struct BoxHeader {
    int64_t at = 0;      // where it starts in the file
    int64_t length = 0;  // its bytes, the header's among them
    int headerLength = 8;  // 16 where the length is given in 64 bits
    int64_t contentAt() const { return at + headerLength; }
    char type[4] = {};
    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};
// How a walk over the top-level boxes ended: at the file's end after a whole
// box, inside a box that runs past the file's end (cut short while it was
// written), at bytes that do not read as a box (not such a file), or where
// the visitor stopped it.
enum class BoxWalk { ended, cut, notBoxes, stopped };
// Visits the top-level boxes of the file open at `fd` in file order, by their
// headers alone (a read of a few bytes each), while `visit` answers true.
BoxWalk walkTopLevelBoxes(int fd, const std::function<bool(const BoxHeader&)>& visit);

// The top-level boxes of an MPEG-4 or QuickTime file, read by their headers
// alone (nothing when the file does not read as such boxes).
struct TopLevelBoxes {
    bool readable = false;
    int64_t wholeEnd = 0;         // where the last whole box ends
    bool endsInsideABox = false;  // the file ends inside a box (cut short while it was written)
    // Where each fragment's index ("moof" box) starts, in file order: a file
    // written in fragments, as recorders write one so that an interrupted
    // recording stays readable, has some.
    std::vector<int64_t> fragmentIndexes;
};
TopLevelBoxes readTopLevelBoxes(const std::filesystem::path& path);
TopLevelBoxes readTopLevelBoxes(int fd);

// What an MPEG-4 or QuickTime file's boxes say of how it was written, read
// by the headers of its top-level boxes up to its first fragment and its
// last 16 bytes: a few reads.
struct BoxLook {
    bool fragmented = false;  // a fragment's index ("moof") follows its header
    // Its writer finished it: it ends with the index of its fragments
    // ("mfra"), or a global index ("sidx", version 0 or 1) before the first
    // fragment lists exactly its bytes.
    bool finished = false;
    // The movie's header ("mvhd") or that of its fragments' length ("mehd")
    // gives the duration as all ones, the formats' "unknown". (A track's own
    // header, "tkhd", gives one FFmpeg does not take.)
    bool lengthUnknown = false;
};
BoxLook lookAtBoxes(int fd);

// Whether an opened file is read as MPEG-4 or QuickTime (the family of
// MP4, MOV and M4A), or as Matroska (MKV, WebM).
bool isQuickTime(const AVFormatContext* c);
bool isMatroska(const AVFormatContext* c);

// Clockwise rotation (0, 90, 180, 270) that a stream's display matrix asks for.
int displayRotation(const AVStream* stream);

}  // namespace brim::media
