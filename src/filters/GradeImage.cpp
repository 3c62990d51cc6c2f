/*
 * Holds the grade's float RGBA pixels and converts them to and from 8-bit sRGB. Decoding looks
 * codes up in a 256-entry table built once from the exact piecewise curve. Encoding runs the curve
 * on each channel, then rounds and clamps. Alpha never goes through the curve: it is scaled
 * linearly by 255 in both directions.
 */
#include "filters/GradeImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace brim::filters {

namespace {

template <typename T>
T decodeMagnitude(T e) {
    // Below the break point the curve is a straight line, and above it a power law. Example: 0.5
    // decodes to ((0.5 + 0.055) / 1.055)^2.4 ≈ 0.214.
    return e <= T(0.04045) ? e / T(12.92) : std::pow((e + T(0.055)) / T(1.055), T(2.4));
}

template <typename T>
T encodeMagnitude(T l) {
    return l <= T(0.0031308) ? l * T(12.92) : T(1.055) * std::pow(l, T(1) / T(2.4)) - T(0.055);
}

template <typename T>
T decodeExtended(T e) {
    return e < T(0) ? -decodeMagnitude(-e) : decodeMagnitude(e);
}

template <typename T>
T encodeExtended(T l) {
    return l < T(0) ? -encodeMagnitude(-l) : encodeMagnitude(l);
}

}  // namespace

float srgbDecode(float encoded) { return decodeExtended(encoded); }
float srgbEncode(float linear) { return encodeExtended(linear); }
double srgbDecode(double encoded) { return decodeExtended(encoded); }
double srgbEncode(double linear) { return encodeExtended(linear); }

const float* srgb8ToLinearTable() {
    // Built on the first call only, by thread-safe static initialisation, and computed in double
    // before narrowing to float.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(decodeMagnitude(i / 255.0));
        return t;
    }();
    return table.data();
}

std::uint8_t linearToSrgb8(float linear) {
    // NaN compares false everywhere and lands on 0.
    const float e = encodeExtended(linear) * 255.0f + 0.5f;
    if (!(e > 0.0f)) return 0;
    if (e >= 255.0f) return 255;
    return static_cast<std::uint8_t>(e);
}

GradeImage::GradeImage(int width, int height, Rgba fill) {
    if (width < 0 || height < 0) throw std::invalid_argument("negative image size");
    width_ = width;
    height_ = height;
    // Width is widened to size_t before the product, so the size is not computed in int. A zero
    // dimension gives an empty image.
    data_.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < data_.size(); i += 4) {
        data_[i] = fill.r;
        data_[i + 1] = fill.g;
        data_[i + 2] = fill.b;
        data_[i + 3] = fill.a;
    }
}

GradeImage GradeImage::fromSRGB8(const std::uint8_t* rgba, int width, int height, std::size_t stride) {
    GradeImage image(width, height);
    const float* lin = srgb8ToLinearTable();
    for (int y = 0; y < height; ++y) {
        // stride is in bytes and may exceed 4·width, so each source row is located through the
        // stride, while destination rows are packed.
        const std::uint8_t* in = rgba + static_cast<std::size_t>(y) * stride;
        float* out = image.row(y);
        for (int x = 0; x < width; ++x) {
            out[4 * x] = lin[in[4 * x]];
            out[4 * x + 1] = lin[in[4 * x + 1]];
            out[4 * x + 2] = lin[in[4 * x + 2]];
            out[4 * x + 3] = in[4 * x + 3] / 255.0f;
        }
    }
    return image;
}

void GradeImage::toSRGB8(std::uint8_t* rgba, std::size_t stride) const {
    for (int y = 0; y < height_; ++y) {
        const float* in = row(y);
        std::uint8_t* out = rgba + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width_; ++x) {
            out[4 * x] = linearToSrgb8(in[4 * x]);
            out[4 * x + 1] = linearToSrgb8(in[4 * x + 1]);
            out[4 * x + 2] = linearToSrgb8(in[4 * x + 2]);
            // A NaN alpha passes through std::clamp unchanged, so it is caught below and stored as
            // 0.
            const float a = std::clamp(in[4 * x + 3], 0.0f, 1.0f) * 255.0f + 0.5f;
            out[4 * x + 3] = static_cast<std::uint8_t>(std::isnan(a) ? 0.0f : a);
        }
    }
}

Rgba GradeImage::pixel(int x, int y) const {
    const float* p = row(y) + 4 * static_cast<std::size_t>(x);
    return {p[0], p[1], p[2], p[3]};
}

void GradeImage::setPixel(int x, int y, Rgba value) {
    float* p = row(y) + 4 * static_cast<std::size_t>(x);
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    p[3] = value.a;
}

}  // namespace brim::filters
