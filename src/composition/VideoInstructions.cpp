// The video instructions: the timeline cut into spans within which every
// layer changes only linearly, each span stacking the layers that show in
// it with their transform and opacity ramps.
//
// Cut points are every clip edge, every keyframe inside a clip and every end
// of an image fade, rounded to the 1/600 s grid first; the spans between
// consecutive distinct points then tile [0, duration) exactly, with no gap a
// renderer could fall into and no span shorter than a tick.
#include "composition/CompositionBuilder.h"

#include <algorithm>
#include <set>

namespace brim::composition::CompositionBuilder {

VideoComposition videoComposition(std::vector<VideoLayer> layers, double duration, CanvasSize canvas, int fps) {
    VideoComposition vc;
    vc.renderSize = canvas;
    vc.fps = std::max(fps, 1);
    const int64_t end = MediaTime::fromSecondsClamped(duration).ticks;

    std::set<int64_t> cuts{0, end};
    auto add = [&](double seconds) {
        const int64_t t = MediaTime::fromSecondsClamped(seconds).ticks;
        cuts.insert(std::clamp<int64_t>(t, 0, end));
    };
    for (const auto& layer : layers) {
        for (const auto& seg : layer.segments) {
            const double lower = seg.start, upper = seg.end;
            const models::Clip& c = seg.clip;
            add(lower);
            add(upper);
            for (const auto& k : c.keyframes) {
                const double x = c.timelineStart + k.time;
                if (lower < x && x < upper) add(x);
            }
            if (c.isImage) {
                const double a = c.timelineStart + std::max(c.fadeIn, 0.0);
                const double b = c.timelineStart + c.duration - std::max(c.fadeOut, 0.0);
                if (lower < a && a < upper) add(a);
                if (lower < b && b < upper) add(b);
            }
        }
    }

    for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
        const MediaTime q{*it}, r{*std::next(it)};
        VideoInstruction instruction{q, r, {}};
        const double qs = q.seconds(), rs = r.seconds(), m = (qs + rs) / 2;
        std::vector<LayerInstruction> front, back;
        for (std::size_t li = 0; li < layers.size(); ++li) {
            const auto& segs = layers[li].segments;
            for (std::size_t si = 0; si < segs.size(); ++si) {
                const VideoSeg& seg = segs[si];
                if (!(seg.start <= m && m < seg.end)) continue;
                LayerInstruction l;
                l.layer = static_cast<int>(li);
                l.segment = static_cast<int>(si);
                l.startTransform = layerTransform(seg, qs, canvas);
                l.endTransform = layerTransform(seg, rs, canvas);
                const float a = static_cast<float>(seg.clip.visualAlpha(qs));
                const float b = static_cast<float>(seg.clip.visualAlpha(rs));
                if (a < 1 || b < 1) l.opacity = OpacityRamp{a, b};
                l.image = seg.clip.isImage;
                (l.image ? front : back).push_back(l);
                break;
            }
        }
        instruction.layers = std::move(front);
        instruction.layers.insert(instruction.layers.end(), back.begin(), back.end());
        vc.instructions.push_back(std::move(instruction));
    }
    vc.layers = std::move(layers);
    return vc;
}

}  // namespace brim::composition::CompositionBuilder
