#pragma once
// Decodes the first video track of a file: sequential reading, exact seeks
// (the frame on screen at a time) and tolerant seeks (any frame near it), and
// conversion of the frames to upright RGBA. Frame threading is on.
// One decoder serves one thread at a time.
#include "media/FrameConverter.h"
#include "media/InputFile.h"
#include "media/StreamDecoder.h"

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace brim::media {

struct DecodedFrame {
    double time = 0;  // presentation time in seconds, in the file's own timeline
    FramePtr frame;   // the decoder's picture, not yet converted
};

// The key pictures of a video track, each decoded alone by a
// single-threaded decoder on a file handle of its own: one packet in, one
// picture out, with no frames in flight that a seek would throw away.
class KeyFramePictures {
public:
    // Opens the file's first video track, or the track of `streamIndex`.
    // Throws MediaError.
    explicit KeyFramePictures(const std::filesystem::path& path, std::optional<int> streamIndex = std::nullopt);
    // Of a file as something read it before (see InputFile).
    explicit KeyFramePictures(const FileVersion& file, std::optional<int> streamIndex = std::nullopt);
    ~KeyFramePictures();
    KeyFramePictures(const KeyFramePictures&) = delete;
    KeyFramePictures& operator=(const KeyFramePictures&) = delete;

    // The key frame a seek to `seconds` starts decoding from; nothing when
    // the file gives no key picture there.
    std::optional<DecodedFrame> at(double seconds);
    // As VideoDecoder::keyFrameAtOrBefore.
    std::optional<double> keyFrameAtOrBefore(double seconds) const;

private:
    InputFile file_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
};

class VideoDecoder {
public:
    // Opens the file's first video track, decoded on `threads` threads (0:
    // one per core). Throws MediaError (also when the file has no video
    // track).
    explicit VideoDecoder(const std::filesystem::path& path, int threads = 0);
    // Of a file as something read it before: throws MediaError when the file
    // there is no longer that one (see InputFile). Its key pictures are read
    // through a handle that asks the same.
    explicit VideoDecoder(const FileVersion& file, int threads = 0);
    ~VideoDecoder();

    const VideoTrack& track() const { return track_; }
    const InputFile& file() const { return *input_; }
    // The picture as shown (display matrix applied).
    int displayWidth() const { return track_.displayWidth(); }
    int displayHeight() const { return track_.displayHeight(); }

    // The next frame in presentation order; nothing at the end of the file.
    // A frame without a timestamp follows the one before it by its duration.
    std::optional<DecodedFrame> next();
    // The frame on screen at `seconds`: the last one presented at or before
    // it (the first frame for earlier times, the last for later ones; a time
    // that is not finite counts as 0). Exact in streams with B-frames and
    // open GOPs too: where decoding from the demuxer's key frame starts past
    // the time, it starts again from earlier key frames. In a file whose data
    // is damaged or cut off, the last frame that can be decoded is the end.
    // Reading on with next() continues after the returned frame.
    std::optional<DecodedFrame> seekExact(double seconds);
    // Any frame presented within [seconds − before, seconds + after], found
    // with as little decoding as possible; when none lies in the window, the
    // one an exact seek gives.
    std::optional<DecodedFrame> seekTolerant(double seconds, double before, double after);

    // While reading on with next() towards `seconds`: pictures nothing
    // refers to that lie well before it (more than a tenth of a second or
    // three frames) are not decoded, as a seek there does not decode them;
    // NaN decodes every picture again. Returns whether, since the last
    // call, a picture passed over may have been the one on screen at
    // `onScreen` (then reading on has not found that frame: seek to it).
    bool skipUnreferencedBefore(double seconds, double onScreen = std::numeric_limits<double>::quiet_NaN());

    // Where the track turned out to end early (cut off or unreadable from
    // there), once decoding since the last seek has reached that point; see
    // StreamDecoder.
    std::optional<double> cutOffAt() const { return decoder_->cutOffAt(); }
    // Judges where runs end against `known` (see StreamDecoder).
    void judgeEndsBy(const TrackEnd& known) { decoder_->judgeEndsBy(known); }
    // Stretches of the track decoding has gone past with nothing in them
    // (data skipped as damaged, or a jump in the timestamps), and the one a
    // time lies inside; see StreamDecoder.
    const std::vector<TrackHole>& holes() const { return decoder_->holes(); }
    std::optional<TrackHole> holeAround(double seconds) const { return decoder_->holeAround(seconds); }

    // Called with every frame the decoder hands out or passes over on its
    // way to a seek's frame (never the damaged pictures before a seek's key
    // frame), in presentation order; `previous` is the time of the frame
    // that came right before it in the same run of decoding, nothing after
    // a seek.
    using FrameSink = std::function<void(const DecodedFrame&, std::optional<double> previous)>;
    void setFrameSink(FrameSink sink) { sink_ = std::move(sink); }

    // Asked between frames while a seek decodes its way to the time (and on
    // to where a hole in the pictures ends, for a decoder that learns holes'
    // ends): true gives the seek up (it returns nothing, and where reading
    // on continues is unknown until the next seek).
    void setInterrupt(std::function<bool()> interrupt) {
        decoder_->setInterrupt(interrupt);
        interrupt_ = std::move(interrupt);
    }
    // Whether a seek first decodes on to where a picture hole it leaves ends
    // (StreamDecoder::setLearnsHoleEnds): for a reader that names damage to
    // where the pictures are whole again. A preview reads only what it shows.
    void setLearnsHoleEnds(bool learns) { decoder_->setLearnsHoleEnds(learns); }

    // The presentation time of the key frame a seek to `seconds` starts
    // decoding from, as the file's index tells (approximately: the index
    // counts in decoding order); nothing when the file has no index.
    std::optional<double> keyFrameAtOrBefore(double seconds) const;

    // The key frame a seek to `seconds` would start decoding from, decoded
    // alone by a single-threaded decoder of its own (opened on first use),
    // so it costs one picture and this decoder stays where it stands; a
    // picture at once while the playhead is dragged. Nothing when the file
    // gives no key picture there.
    std::optional<DecodedFrame> keyFramePicture(double seconds);

    // RGBA of a frame of this decoder, upright, optionally scaled down so
    // that its longer side is at most maxSide.
    void toRgba(const DecodedFrame& frame, RgbaImage& out, int maxSide = 0);

private:
    std::optional<DecodedFrame> decodeNext();
    void visit(const DecodedFrame& f);
    double frameTime(const AVFrame* f);

    std::unique_ptr<InputFile> input_;
    VideoTrack track_;
    std::unique_ptr<KeyFramePictures> keyFrames_;  // keyFramePicture's
    std::unique_ptr<StreamDecoder> decoder_;
    // Seconds between frames (by the nominal rate; 1/30 without one).
    double frameStep() const;

    FrameConverter converter_;
    std::optional<DecodedFrame> pending_;  // decoded ahead by a seek, handed out next
    // The last frame handed out by the decoder since the last seek, to place
    // frames that come without a timestamp; NaN when none.
    double lastTime_ = std::numeric_limits<double>::quiet_NaN();
    double lastDuration_ = 0;
    FrameSink sink_;
    std::function<bool()> interrupt_;
    double lastVisited_ = std::numeric_limits<double>::quiet_NaN();  // NaN after a seek
    // Frames before this time may have had skipped pictures between them.
    double linkedFrom_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace brim::media
