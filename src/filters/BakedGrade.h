#pragma once
// The fast path of grading: 8-bit sRGB RGBA frames in, 8-bit sRGB RGBA out,
// the way the preview, the frame grabs and the export hand frames over.
//
// A chain's colour steps depend on nothing but the pixel's colour, so they
// are sampled once into a 3D table over sRGB-encoded input (gridSize³ nodes,
// 65³ by default, holding the exact chain's output, sRGB-encoded and
// unclamped) and looked up with tetrahedral interpolation. 65 rather than 33
// nodes a side: where a channel's output runs through the steep foot of the
// sRGB curve (strong white balance with contrast), 33 leaves errors of up to
// three code steps; 65 keeps every grade within one. Vignettes, which depend
// on the position, are applied after the lookup in linear light, exactly as
// the exact chain does. A chain with a colour step AFTER a vignette (two stacked grades, the
// first with a vignette) cannot be split that way and runs the exact chain on
// every pixel instead: same result, slower.
//
// Build one BakedGrade per chain (or stack) and keep it while the chain is
// unchanged; apply() is const and may run on several threads at once.
#include "filters/FilterChain.h"
#include "filters/GradeOperations.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brim::filters {

class WorkerPool;

class BakedGrade {
public:
    static constexpr int kDefaultGridSize = 65;

    // The table is filled on `pool` (the shared pool when none is given).
    explicit BakedGrade(const FilterChain& chain, int gridSize = kDefaultGridSize, WorkerPool* pool = nullptr);
    // A stack of grades, lowest lane first, as one chain.
    static BakedGrade fromStack(const std::vector<FilterChain>& stack, int gridSize = kDefaultGridSize,
                                WorkerPool* pool = nullptr);

    // The chain changes nothing: apply() copies.
    bool isIdentity() const { return identity_; }
    // The colour steps went into a table (false: the exact chain per pixel).
    bool usesTable() const { return !table_.empty(); }
    int gridSize() const { return grid_; }

    // Grades a width × height frame of interleaved RGBA8 (straight alpha,
    // strides in bytes). `dst` may be `src` (graded in place); otherwise the
    // two must not overlap. Alpha is copied. Rows are split over `pool`.
    void apply(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* dst, std::size_t dstStride,
               int width, int height, WorkerPool* pool = nullptr) const;

    // The table's answer for one sRGB-encoded colour in 0...1 (sRGB-encoded
    // out, unclamped, colour steps only); requires usesTable().
    Rgb lookup(Rgb encoded) const;

private:
    struct alignas(16) Node {
        float c[4];
    };

    void applyRows(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* dst, std::size_t dstStride,
                   int width, int height, int y0, int y1, const float* columnDx2) const;
    void applyRowsExact(const std::uint8_t* src, std::size_t srcStride, std::uint8_t* dst, std::size_t dstStride,
                        int width, int height, int y0, int y1) const;

    PreparedChain chain_;
    bool identity_ = true;
    int grid_ = kDefaultGridSize;
    std::vector<Node> table_;
    // Per 8-bit code: the lower grid index times each axis' node stride (in
    // floats), and the fraction towards the next node in the axis' lane:
    // (fr, 0, 0, fr) for codes of R, (0, fg, 0, 0) of G, (0, 0, fb, 0) of B.
    std::vector<std::uint32_t> offsetR_, offsetG_, offsetB_;
    std::vector<Node> fractions_;
    // Offsets (in floats) of the two middle corners of each tetrahedron case.
    std::uint32_t firstCorner_[8] = {}, secondCorner_[8] = {};
    // The vignettes' combined factor f on linear light, and g = f^(1/2.4),
    // its effect on encoded values, by squared centre distance in
    // half-diagonals (0...1 in equal steps). Eight bytes an entry keep the
    // table small enough to stay in the processor's second-level cache.
    struct VignetteFactor {
        float linear;
        float encoded;
    };
    std::vector<VignetteFactor> vignette_;
};

// The row loops have a variant for processors with AVX2, chosen at run time;
// both give the same bytes. Tests turn the variant off to check the baseline
// loops on such a processor; nothing else needs to.
void setWideKernelsEnabled(bool enabled);

}  // namespace brim::filters
