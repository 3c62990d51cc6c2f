/*
 * Converts decoded frames to RGBA with swscale: prepare builds a ScalerSpec from the frame's size,
 * pixel format, YCbCr matrix and range, and rebuilds the context only when that differs from the
 * last one. toRgba works out the target size, points a reusable destination frame at the image's
 * own pixels and scales into it, then rotateRgba turns the result when a rotation is asked. A
 * rotated conversion goes through the member image unrotated_, so its memory is kept across calls
 * too.
 */
#include "media/FrameConverter.h"

#include "platform/Processors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace brim::media {

int FrameConverter::swsColourspace(AVColorSpace matrix, int height) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    // Untagged frames are guessed by height: 1280 × 720 gets BT.709, 720 × 576 gets BT.601.
    default: return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

bool isFullRange(const AVFrame* f) {
    // The YUVJ formats carry full range in the format itself even when color_range is not set.
    if (f->color_range == AVCOL_RANGE_JPEG) return true;
    switch (f->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

namespace {
// Does nothing, so unreferencing a borrowed buffer leaves the pixels to their owner.
void noFree(void*, uint8_t*) {}
}  // namespace

AVBufferRef* borrowBuffer(uint8_t* data, std::size_t size) {
    AVBufferRef* ref = av_buffer_create(data, size, noFree, nullptr, 0);
    if (!ref) throw MediaError("out of memory (frame buffer)");
    return ref;
}

SwsPtr makeScaler(const ScalerSpec& spec, int threads, int flags) {
    // A request for 0 or fewer threads gets one per available CPU, kept between 1 and 8.
    if (threads <= 0) threads = static_cast<int>(std::clamp(platform::availableCPUs(), 1u, 8u));
    SwsPtr sws(sws_alloc_context());
    if (!sws) throw MediaError("out of memory (scaler)");
    SwsContext* c = sws.get();
    av_opt_set_int(c, "srcw", spec.srcWidth, 0);
    av_opt_set_int(c, "srch", spec.srcHeight, 0);
    av_opt_set_int(c, "src_format", spec.srcFormat, 0);
    av_opt_set_int(c, "dstw", spec.dstWidth, 0);
    av_opt_set_int(c, "dsth", spec.dstHeight, 0);
    av_opt_set_int(c, "dst_format", spec.dstFormat, 0);
    av_opt_set_int(c, "sws_flags", flags, 0);
    av_opt_set_int(c, "threads", threads, 0);
    check(sws_init_context(c, nullptr, nullptr), "cannot set up the colour conversion");
    // The first table describes a YCbCr source, the second a YCbCr
    // destination; each is ignored for an RGB side.
    sws_setColorspaceDetails(c, sws_getCoefficients(spec.srcColourspace), spec.srcFullRange ? 1 : 0,
                             sws_getCoefficients(spec.dstColourspace), spec.dstFullRange ? 1 : 0, 0, 1 << 16,
                             1 << 16);
    return sws;
}

void FrameConverter::prepare(const AVFrame* f, int dstWidth, int dstHeight) {
    ScalerSpec spec;
    spec.srcWidth = f->width;
    spec.srcHeight = f->height;
    spec.srcFormat = f->format;
    spec.dstWidth = dstWidth;
    spec.dstHeight = dstHeight;
    spec.dstFormat = AV_PIX_FMT_RGBA;
    spec.srcColourspace = swsColourspace(f->colorspace, f->height);
    spec.srcFullRange = isFullRange(f);
    spec.dstColourspace = SWS_CS_DEFAULT;
    spec.dstFullRange = true;
    // An unchanged spec keeps the existing context; a change in size, format, matrix or range from
    // one frame to the next builds a new one.
    if (sws_ && spec == spec_) return;
    sws_ = makeScaler(spec);
    spec_ = spec;
}

void FrameConverter::toRgba(const AVFrame* frame, int rotation, RgbaImage& out, int maxSide) {
    if (!frame || frame->width <= 0 || frame->height <= 0) throw MediaError("no picture to convert");
    int w = frame->width, h = frame->height;
    if (maxSide > 0 && std::max(w, h) > maxSide) {
        const double k = static_cast<double>(maxSide) / std::max(w, h);
        // Both sides are scaled by the same factor and kept at least 1: 3840 × 2160 with maxSide
        // 1280 gives k = 1/3, so 1280 × 720.
        w = std::max(1, static_cast<int>(std::lround(w * k)));
        h = std::max(1, static_cast<int>(std::lround(h * k)));
    }
    prepare(frame, w, h);

    // A rotated picture is scaled into unrotated_ first, since the rotation cannot write into the
    // image it reads from.
    RgbaImage& target = rotation ? unrotated_ : out;
    target.resize(w, h);
    if (!dst_) dst_ = makeFrame();
    av_frame_unref(dst_.get());
    dst_->format = AV_PIX_FMT_RGBA;
    dst_->width = w;
    dst_->height = h;
    // The frame borrows the target's pixels, so swscale writes straight into the image without a
    // copy.
    dst_->buf[0] = borrowBuffer(target.pixels.data(), target.pixels.size());
    dst_->data[0] = target.pixels.data();
    dst_->linesize[0] = target.stride();
    const int rc = sws_scale_frame(sws_.get(), dst_.get(), frame);
    // The frame lets go of the borrowed pixels before the result is checked, so it holds no
    // reference to them after this call whatever the outcome.
    av_frame_unref(dst_.get());
    check(rc, "colour conversion failed");
    if (rotation) rotateRgba(unrotated_, rotation, out);
}

void rotateRgba(const RgbaImage& in, int rotation, RgbaImage& out) {
    // Negative angles are brought into 0-359: -90 becomes 270.
    rotation = ((rotation % 360) + 360) % 360;
    const int w = in.width, h = in.height;
    if (rotation == 0) {
        out = in;
        return;
    }
    const bool quarter = rotation == 90 || rotation == 270;
    // A quarter turn swaps the sides: a 4 × 2 image becomes 2 × 4.
    out.resize(quarter ? h : w, quarter ? w : h);
    const int ow = out.width;
    for (int y = 0; y < out.height; ++y) {
        auto* d = reinterpret_cast<uint32_t*>(out.row(y));
        for (int x = 0; x < ow; ++x) {
            int sx, sy;
            if (rotation == 90) {  // output (x, y) shows input (y, h-1-x)
                sx = y;
                sy = h - 1 - x;
            } else if (rotation == 270) {
                sx = w - 1 - y;
                sy = x;
            } else {
                sx = w - 1 - x;
                sy = h - 1 - y;
            }
            // Each RGBA pixel is moved as one 32-bit word.
            d[x] = reinterpret_cast<const uint32_t*>(in.row(sy))[sx];
        }
    }
}

}  // namespace brim::media
