#pragma once
// SDR copies of HDR and wide-gamut footage. Wherever a copy exists the
// timeline plays it instead of the source (the composition builder and the
// exporter find it by its "sdr-" name), and retime proxies are made from it.
//
// The copy: QuickTime, HEVC (libx265, set to hold little memory) tagged
// BT.709 primaries, transfer and matrix, the source's upright size (made
// even), every decoded picture at its own time; AAC 48 kHz stereo 256 kbit/s of the mix of all the
// source's audio tracks (summed at unity gain, each in place by its
// timestamps) when the source has sound. Written under the partial name and moved into place
// whole, so a reader never finds a half-written copy under the final name.
//
// Conversion (media/ToneMapper: libavfilter, zscale from libzimg and
// tonemap, in bands of rows):
//   HLG / PQ:  zscale to linear light and BT.709 primaries ->
//              tonemap (Reinhard, no desaturation) -> zscale to BT.709
//              transfer, matrix and video range
//   other tagged colour (P3, BT.2020 SDR, sRGB transfer): one zscale to
//              BT.709 primaries, transfer, matrix and range; nothing to map
//   then the display matrix (quarter turns) is applied.
//
// HLG scene-light convention: a scene value v, where v = 1 is SDR reference
// white, is carried as HLG scene light E = v / 12, so SDR white sits at the
// HLG signal 0.5 (the OETF gives sqrt(3 × 1/12) = 0.5) and the signal's top
// (E = 1) is twelve times SDR white. zimg decodes HLG as the light of a
// 1000 cd/m² display (system gamma 1.2): SDR white shows at
// 1000 × (1/12)^1.2 ≈ 50.66 cd/m². That is taken as the nominal level
// (zscale's npl), so SDR white is linear 1.0 after the first zscale, v
// becomes v^1.2, and the peak is 12^1.2 ≈ 19.74, which tonemap is told. The
// HDR check writes its grey bands (0.9, 2, 4 and 8 × white) with this
// convention and relies on it: they come out apart, and white near 196/255.
// PQ takes 100 cd/m² as SDR white and a 1000 cd/m² peak (tonemap peak 10).
#include "platform/JobRunner.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <memory>

namespace brim::media {

class HDRFlattener {
public:
    static HDRFlattener& shared();

    // The final "sdr-" path of a source, whether or not the file exists.
    static std::filesystem::path cacheURL(const std::filesystem::path& source);
    // The final path when a file is there; never starts work.
    static std::optional<std::filesystem::path> cached(const std::filesystem::path& source);
    // The SDR folder, created on every call.
    static std::filesystem::path cacheDir();

    // The copy of `source`: at once when it is on disk, else made (or the
    // running job for the same copy joined; one job per final file). The
    // starter's `progress` (any thread, never the caller's) sees
    // min(frame time ÷ duration, 0.99) while writing and 1.0 once when the
    // copy is published; a joiner's is never called. `stop` ends the job
    // only when the starter's stop is requested: the editor never cancels a
    // copy, so there it stops only when the jobs are drained at shutdown; a
    // joiner's stop ends only its wait. Nothing when no copy was made
    // (logged, nothing remembered: the next request tries again).
    std::optional<std::filesystem::path> flattened(const std::filesystem::path& source,
                                                   const platform::ProgressFn& progress = {},
                                                   std::stop_token stop = {});

    // The conversion itself, without the sharing: writes the copy of
    // `source` to `target`. For tests and the sharing above. Pictures larger
    // than 2560 × 1440 go through two passes (see HDRFlattener.cpp), which
    // tests can ask for on small pictures.
    enum class Passes { bySize, one, two };
    static std::optional<std::filesystem::path> transcode(const std::filesystem::path& source,
                                                          const std::filesystem::path& target,
                                                          const platform::ProgressFn& progress, std::stop_token stop);
    static std::optional<std::filesystem::path> transcode(const std::filesystem::path& source,
                                                          const std::filesystem::path& target,
                                                          const platform::ProgressFn& progress, std::stop_token stop,
                                                          Passes passes);

    // Requests waiting for the running job that writes `target`. For tests.
    int waiters(const std::filesystem::path& target) const;

    HDRFlattener(const HDRFlattener&) = delete;
    HDRFlattener& operator=(const HDRFlattener&) = delete;

private:
    HDRFlattener();
    ~HDRFlattener();
    struct Flights;
    std::unique_ptr<Flights> flights_;
};

}  // namespace brim::media
