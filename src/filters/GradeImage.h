#pragma once
// The working image of the colour grade: linear-light, extended-range sRGB
// (Rec. 709 primaries, D65 white) in float RGBA with straight alpha.
//
// "Extended range" means the colour channels may leave 0...1 between grading
// steps (a contrast boost pushes white above 1, a saturation boost pushes
// saturated colours below 0); nothing is clamped until the final encode to
// 8 bits, so a later step can bring such values back. Alpha is carried along
// untouched by every grading step.
//
// Frames arrive from the media layer as interleaved 8-bit sRGB RGBA (straight
// alpha) with a row stride; fromSRGB8 and toSRGB8 convert exactly, with the
// piecewise sRGB transfer function.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brim::filters {

// sRGB transfer function, extended to all reals by odd symmetry: negative
// values mirror the positive curve, values above 1 continue the power law.
// decode: encoded -> linear light; encode: linear light -> encoded.
float srgbDecode(float encoded);
float srgbEncode(float linear);
double srgbDecode(double encoded);
double srgbEncode(double linear);

// Linear light of each 8-bit sRGB code (256 entries).
const float* srgb8ToLinearTable();
// Linear light -> nearest 8-bit sRGB code, clamped to 0...255.
std::uint8_t linearToSrgb8(float linear);

struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;
};

class GradeImage {
public:
    GradeImage() = default;
    // A width × height image filled with `fill` (linear values).
    GradeImage(int width, int height, Rgba fill = {});

    // From interleaved 8-bit sRGB RGBA, straight alpha, `stride` bytes a row.
    static GradeImage fromSRGB8(const std::uint8_t* rgba, int width, int height, std::size_t stride);
    // To interleaved 8-bit sRGB RGBA: each channel encoded, rounded to the
    // nearest code and clamped to 0...255 (the only clamp of the pipeline).
    void toSRGB8(std::uint8_t* rgba, std::size_t stride) const;

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }

    Rgba pixel(int x, int y) const;
    void setPixel(int x, int y, Rgba value);
    // Four floats per pixel, rows packed without padding.
    float* row(int y) { return data_.data() + static_cast<std::size_t>(y) * width_ * 4; }
    const float* row(int y) const { return data_.data() + static_cast<std::size_t>(y) * width_ * 4; }

    friend bool operator==(const GradeImage&, const GradeImage&) = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<float> data_;
};

}  // namespace brim::filters
