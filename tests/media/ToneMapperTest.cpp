// Tone mapping in bands of rows: the bands of a tall picture join without a
// seam, turned or not, the picture coming out as it does converted whole
// (libavfilter's own slice threads, used before, made a colour step of up
// to 19 levels wherever a slice ended).
#include "media/ToneMapper.h"

#include "media/MediaWriter.h"
#include "media/VideoDecoder.h"
#include "media/testing/Fixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace brim::media {
namespace {

namespace fs = std::filesystem;

// A 40 × 600 ten-bit HLG picture, as stored, of colours in stripes of 6
// rows (so every band edge cuts through colour edges), some far brighter
// than SDR white; tagged to be shown turned by `rotation`.
fs::path writeStripes(const fs::path& path, int rotation) {
    VideoSettings v;
    v.codec = VideoCodec::HEVC;
    v.tenBit = true;
    v.width = 40;
    v.height = 600;
    v.displayRotation = rotation;
    v.colour = {AVCOL_PRI_BT2020, AVCOL_TRC_ARIB_STD_B67, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG};
    MediaWriter writer(path, v, std::nullopt);
    RgbaImage image;
    image.resize(v.width, v.height);
    const double scene[][3] = {{0.18, 0.18, 0.18}, {2, 0.3, 0.1}, {0.1, 1.5, 0.2}, {0.2, 0.3, 4}, {6, 5, 0.5}, {8, 8, 8}};
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            const double* c = scene[(y / 6 + x / 8) % 6];
            uint8_t* p = image.row(y) + x * 4;
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(testing::hlgSignal(c[k] / 12) * 255));
            p[3] = 255;
        }
    writer.writeVideo(image, 0);
    writer.finish();
    return path;
}

TEST(ToneMapper, TheBandsOfATallPictureJoinWithoutASeam) {
    brim::testing::TempDir dir;
    for (int rotation : {0, 90}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        VideoDecoder decoder(writeStripes(dir / ("stripes" + std::to_string(rotation) + ".mov"), rotation));
        auto picture = decoder.next();
        ASSERT_TRUE(picture);
        const VideoTrack& track = decoder.track();
        ToneMapper banded(track.colour, track.rotation, track.timeBase, 64);  // ten bands, in four lanes
        ToneMapper whole(track.colour, track.rotation, track.timeBase, 1000);
        picture->frame->pts = 7;
        const AVFrame* a = banded.convert(picture->frame.get());
        ASSERT_EQ(a->pts, 7);
        FramePtr kept = makeFrame();
        ASSERT_GE(av_frame_ref(kept.get(), a), 0);
        const AVFrame* b = whole.convert(picture->frame.get());
        ASSERT_EQ(kept->format, AV_PIX_FMT_YUV420P);
        ASSERT_EQ(kept->width, b->width);
        ASSERT_EQ(kept->height, b->height);
        EXPECT_EQ(kept->width, rotation ? 600 : 40);
        EXPECT_EQ(kept->height, rotation ? 40 : 600);
        EXPECT_EQ(kept->color_trc, AVCOL_TRC_BT709);
        int worst = 0;
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane ? (b->width + 1) / 2 : b->width, h = plane ? (b->height + 1) / 2 : b->height;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    worst = std::max(worst, std::abs(kept->data[plane][y * kept->linesize[plane] + x] -
                                                     b->data[plane][y * b->linesize[plane] + x]));
        }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
}  // namespace brim::media
