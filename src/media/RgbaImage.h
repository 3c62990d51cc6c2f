#pragma once
// A decoded picture as 8-bit RGBA, straight (not premultiplied) alpha. Rows
// start every stride() bytes. The stride is rounded up and a tail is left
// after the last row because FFmpeg's vector code reads and writes whole
// blocks of pixels past the end of a row; without the slack, a width that is
// not a multiple of the block would overrun the allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brim::media {

struct RgbaImage {
    static constexpr int kRowAlignment = 256;  // bytes: 64 pixels
    static constexpr int kTail = 256;          // bytes after the last row

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // stride() × height bytes of rows, then the tail

    int stride() const { return stride_; }
    bool empty() const { return width <= 0 || height <= 0; }
    void resize(int w, int h) {
        width = w;
        height = h;
        stride_ = (w * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
        pixels.resize(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(h) + kTail);
    }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride_; }
    const std::uint8_t* at(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 4; }

private:
    int stride_ = 0;
};

}  // namespace brim::media
