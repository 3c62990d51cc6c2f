#pragma once
// Decoded frames to RGBA: the YCbCr matrix and range the frame is tagged with
// (BT.709 for untagged HD, BT.601 for untagged SD), optional down-scaling, and
// the display rotation. The swscale context is kept between frames of the
// same shape, so a sequential reader converts without re-initialising.
#include "media/FFmpeg.h"
#include "media/RgbaImage.h"

namespace brim::media {

// A swscale context for one conversion: sizes, formats, and the YCbCr matrix
// (an SWS_CS_* value) and range of each side. Slice threads are on.
struct ScalerSpec {
    int srcWidth = 0, srcHeight = 0, srcFormat = -1;
    int dstWidth = 0, dstHeight = 0, dstFormat = -1;
    int srcColourspace = 0, dstColourspace = 0;
    bool srcFullRange = false, dstFullRange = true;
    bool operator==(const ScalerSpec&) const = default;
};
// A context with `threads` slice threads (0: one per CPU this process may
// run on, at most 8) and the swscale `flags` (the scaling algorithm). A
// context made for a single frame is better made with one thread: setting
// up slice threads costs more than they save once.
SwsPtr makeScaler(const ScalerSpec& spec, int threads = 0, int flags = SWS_BICUBIC);

// Whether a frame's samples use the full 0-255 range (JPEG range).
bool isFullRange(const AVFrame* frame);
// A buffer reference over memory the caller keeps alive; freeing the
// reference leaves the memory alone. Lets a frame borrow an image's pixels.
AVBufferRef* borrowBuffer(uint8_t* data, std::size_t size);

class FrameConverter {
public:
    FrameConverter() = default;

    // Converts `frame` to RGBA, turns it clockwise by `rotation` degrees (a
    // multiple of 90) and, when `maxSide` is above 0, scales it down (never
    // up) so that its longer side is at most `maxSide`, keeping its shape.
    void toRgba(const AVFrame* frame, int rotation, RgbaImage& out, int maxSide = 0);

    // The swscale coefficient table for a frame: its tagged matrix, else a
    // size-based guess.
    static int swsColourspace(AVColorSpace matrix, int height);

private:
    void prepare(const AVFrame* frame, int dstWidth, int dstHeight);

    SwsPtr sws_;
    ScalerSpec spec_;
    RgbaImage unrotated_;
    FramePtr dst_;
};

// Turns an RGBA image clockwise by 0, 90, 180 or 270 degrees.
void rotateRgba(const RgbaImage& in, int rotation, RgbaImage& out);

}  // namespace brim::media
