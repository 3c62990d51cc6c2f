#pragma once
// Decodes the first video track of a file: sequential reading, exact seeks
// (the frame on screen at a time) and tolerant seeks (any frame near it), and
// conversion of the frames to upright RGBA. Frame threading is on.
// One decoder serves one thread at a time.
#include "media/FrameConverter.h"
#include "media/InputFile.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace brim::media {

struct DecodedFrame {
    double time = 0;  // presentation time in seconds, in the file's own timeline
    FramePtr frame;   // the decoder's picture, not yet converted
};

class VideoDecoder {
public:
    // Opens the file's first video track. Throws MediaError (also when the
    // file has no video track).
    explicit VideoDecoder(const std::filesystem::path& path);
    ~VideoDecoder();

    const VideoTrack& track() const { return track_; }
    const InputFile& file() const { return *input_; }
    // The picture as shown (display matrix applied).
    int displayWidth() const { return track_.displayWidth(); }
    int displayHeight() const { return track_.displayHeight(); }

    // The next frame in presentation order; nothing at the end of the file.
    std::optional<DecodedFrame> next();
    // The frame on screen at `seconds`: the last one presented at or before
    // it (the first frame for earlier times, the last for later ones).
    // Reading on with next() continues after the returned frame.
    std::optional<DecodedFrame> seekExact(double seconds);
    // Any frame presented within [seconds − before, seconds + after], found
    // with as little decoding as possible; when none lies in the window, the
    // one an exact seek gives.
    std::optional<DecodedFrame> seekTolerant(double seconds, double before, double after);

    // RGBA of a frame of this decoder, upright, optionally scaled down so
    // that its longer side is at most maxSide.
    void toRgba(const DecodedFrame& frame, RgbaImage& out, int maxSide = 0);

private:
    bool seekDemuxer(double seconds);
    std::optional<DecodedFrame> decodeNext();
    double frameTime(const AVFrame* f) const;

    std::unique_ptr<InputFile> input_;
    VideoTrack track_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    PacketPtr packet_;
    FrameConverter converter_;
    std::optional<DecodedFrame> pending_;  // decoded ahead by a seek, handed out next
    bool draining_ = false;
    bool finished_ = false;
};

}  // namespace brim::media
