#pragma once
// A decoded picture as 8-bit RGBA, straight (not premultiplied) alpha, rows
// packed one after another (stride = width × 4).
#include <cstdint>
#include <vector>

namespace brim::media {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    int stride() const { return width * 4; }
    bool empty() const { return width <= 0 || height <= 0; }
    void resize(int w, int h) {
        width = w;
        height = h;
        pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
    const std::uint8_t* at(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 4; }
};

}  // namespace brim::media
