#pragma once
// Decoded HDR and wide-gamut pictures to upright BT.709 SDR yuv420p, as
// the SDR copies are made of them (HDRFlattener; the conversion and its HLG
// convention are described at the top of HDRFlattener.h): libavfilter's
// zscale (libzimg) and tonemap, then the display matrix's quarter turns.
//
// Pictures are converted in bands of rows. Tone mapping a whole 4K picture
// held two float copies of it (100 MB each) between the filters; a band
// holds slivers of them. Each band is converted with a margin of the
// picture's rows above and below it (the conversions read neighbouring
// chroma rows), which is then left out, so the bands join without a seam;
// every band is converted at the same height, by single-threaded filters,
// up to kLanes bands at once on the shared worker pool (libavfilter's own
// slice threads left a colour step wherever a slice ended). A picture no
// taller than a band and its margins, or of an odd height, goes whole.
#include "media/FFmpeg.h"
#include "media/InputFile.h"

#include <memory>
#include <string>
#include <vector>

namespace brim::media {

class ToneMapper {
public:
    static constexpr int kBandRows = 256;  // rows of the picture a band gives (even)
    static constexpr int kMargin = 16;     // rows read beyond a band on either side (even)
    static constexpr int kLanes = 4;       // bands at once: 26 MB of float pictures each at 4K

    // For the pictures of a track with these colour tags, stored turned by
    // `rotation` clockwise degrees (quarter turns), timed in `timeBase`.
    // `bandRows` other than kBandRows is for tests (even).
    ToneMapper(const ColourTags& track, int rotation, AVRational timeBase, int bandRows = kBandRows);
    ~ToneMapper();
    ToneMapper(const ToneMapper&) = delete;
    ToneMapper& operator=(const ToneMapper&) = delete;

    // `decoded` (its pts in the time base; the colour tags it lacks are
    // filled in from the track's) converted, with the same pts. Valid until
    // the next call. Throws MediaError.
    const AVFrame* convert(AVFrame* decoded);

private:
    class Graph;
    struct Lane;  // a graph and its pictures, for one band at a time
    void through(const std::string& chain, std::unique_ptr<Graph>& graph, AVFrame* in, AVFrame* out);
    // The band of the picture from row `top` into whole_.
    void band(Lane& lane, AVFrame* decoded, int top);

    ColourTags track_;
    std::string tone_, turn_;
    AVRational timeBase_;
    int bandRows_;
    std::vector<Lane> lanes_;
    std::unique_ptr<Graph> turnGraph_;
    FramePtr whole_, turned_;
};

}  // namespace brim::media
