#pragma once
// Drawing one picture layer onto the canvas: every canvas pixel whose centre
// the transformed picture covers takes the picture's colour there (bilinear,
// clamped to the picture's edge pixels, so a picture that fills the canvas
// leaves no dark seam) blended over what is below with the layer's opacity.
// The canvas is opaque RGBA8; pictures are premultiplied RGBA8.
#include "composition/Affine.h"
#include "media/RgbaImage.h"

#include <cstddef>
#include <cstdint>

namespace brim::composition {

struct SourceImage {
    const std::uint8_t* pixels = nullptr;
    std::ptrdiff_t stride = 0;  // bytes
    int width = 0;
    int height = 0;
    bool opaque = true;  // every alpha is 255
};

// Opaque black over rows [y0, y1).
void fillBlack(media::RgbaImage& canvas, int y0, int y1);

// Draws `source`, placed by `toCanvas` (picture pixels to canvas pixels),
// over rows [y0, y1) of the canvas. Nothing is drawn when the transform
// cannot be inverted or the opacity is not above 0.
void drawLayer(media::RgbaImage& canvas, int y0, int y1, const SourceImage& source, const Affine& toCanvas,
               float opacity);

// Straight alpha to premultiplied, in place.
void premultiply(std::uint8_t* pixels, std::ptrdiff_t stride, int width, int height);

}  // namespace brim::composition
