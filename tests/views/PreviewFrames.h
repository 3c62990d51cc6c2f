#pragma once
// A player frame of one colour for the preview's tests (the canvas size of
// a vertical project, scaled down by default).
#include <QColor>
#include <cstdint>
#include <memory>

#include "playback/Player.h"

namespace brim::views::preview::testing {

inline playback::FramePtr solidFrame(QColor colour, int w = 54, int h = 96) {
    auto frame = std::make_shared<playback::VideoFrame>();
    frame->image.resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = frame->image.row(y) + x * 4;
            p[0] = static_cast<std::uint8_t>(colour.red());
            p[1] = static_cast<std::uint8_t>(colour.green());
            p[2] = static_cast<std::uint8_t>(colour.blue());
            p[3] = 255;
        }
    return frame;
}

}  // namespace brim::views::preview::testing
