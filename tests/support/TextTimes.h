#pragma once
// Titles and caption cues at telling times in a two-second movie at 30 fps,
// each with the frames it is drawn on: exactly those whose time t = i / 30
// has start <= t < end, a fade-in rising from nothing at the start and a
// fade-out reaching nothing by the end. The burn-in scene, an exported movie
// and the preview are each checked against this one table.
//
// Every text is drawn by TimedRaster as a solid block: titles white, 24
// pixels square, each at its own place; the two cues at the caption
// position, "A" a red block 48 × 16 and "B" a green one 16 × 16 over it, so
// a frame shows which of them it holds: A alone colours the ring around
// B's place red, B alone colours the middle green.
#include "models/Caption.h"
#include "models/CaptionStyle.h"
#include "models/TextOverlay.h"
#include "render/TextRaster.h"

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

namespace brim::testing {

inline constexpr int kTimedFps = 30;
inline constexpr int kTimedFrames = 60;
inline constexpr double kTimedSeconds = 2.0;

struct TimedText {
    const char* what;
    bool cue = false;  // a caption cue at the caption position, else a title at (x, y)
    const char* text = "";
    double start = 0, end = 0;
    double fadeIn = 0, fadeOut = 0;  // titles only
    double x = 0.5, y = 0.5;         // fractions of the canvas
    int first = 0, last = 0;         // the frames drawn on, both included
};

inline const std::vector<TimedText>& timedTexts() {
    static const std::vector<TimedText> table = {
        {"title from 0", false, "one", 0.0, 1.0, 0, 0, 0.25, 0.15, 0, 29},
        {"title to the movie's end", false, "two", 1.5, 2.0, 0, 0, 0.75, 0.15, 45, 59},
        {"title mid-movie", false, "three", 0.3, 1.2, 0, 0, 0.25, 0.45, 9, 35},
        // Frame 15 is the start, where the fade-in is still at nothing;
        // frame 45 the end, where the fade-out has reached it.
        {"title with fades", false, "four", 0.5, 1.5, 0.25, 0.25, 0.75, 0.45, 16, 44},
        {"cue from 0", true, "A", 0.0, 1.0, 0, 0, 0.5, 0.8, 0, 29},
        {"cue from where the other ends to the movie's end", true, "B", 1.0, 2.0, 0, 0, 0.5, 0.8, 30, 59},
    };
    return table;
}

inline bool drawnOn(const TimedText& text, int frame) { return text.first <= frame && frame <= text.last; }

inline std::vector<models::TextOverlay> timedTitles() {
    std::vector<models::TextOverlay> out;
    for (const auto& t : timedTexts()) {
        if (t.cue) continue;
        models::TextOverlay o;
        o.text = t.text;
        o.start = t.start;
        o.end = t.end;
        o.fadeIn = t.fadeIn;
        o.fadeOut = t.fadeOut;
        o.positionX = t.x;
        o.positionY = t.y;
        out.push_back(o);
    }
    return out;
}

inline std::vector<models::Caption> timedCues() {
    std::vector<models::Caption> out;
    for (const auto& t : timedTexts()) {
        if (!t.cue) continue;
        models::Caption c;
        c.start = t.start;
        c.end = t.end;
        c.textOverride = t.text;
        out.push_back(c);
    }
    return out;
}

// One line per cue, at the middle of the canvas's width and 0.8 down.
inline void timedCaptionStyle(models::CaptionStyle& style) {
    style.reveal = models::CaptionReveal::linePop;
    style.positionX = 0.5;
    style.positionY = 0.8;
    style.uppercase = false;
}

class TimedRaster : public render::TextRaster {
public:
    std::optional<render::TextBitmap> caption(const std::string& text, const models::CaptionStyle&, int,
                                              std::optional<models::RGBAColor>) override {
        if (text == "A") return block(48, 16, Qt::red);
        if (text == "B") return block(16, 16, Qt::green);
        return block(16, 16, Qt::white);
    }
    std::optional<render::TextBitmap> overlay(const models::TextOverlay&, int, int) override {
        return block(24, 24, Qt::white);
    }

private:
    static render::TextBitmap block(int w, int h, QColor colour) {
        render::TextBitmap b;
        b.image = QImage(w, h, QImage::Format_RGBA8888_Premultiplied);
        b.image.fill(colour);
        b.width = w;
        b.height = h;
        b.textWidth = w;
        return b;
    }
};

// Whether a picture of the canvas, one pixel per canvas pixel, shows a text
// of the table: `rgb(x, y)` gives a pixel's red, green and blue. A title
// counts as drawn when its middle is brighter than `level` (a fade's first
// frame is faint); cue A when the ring around B's place is red (18 pixels
// out: inside A even while it pops in at 85 %, outside B even at 106 %), cue
// B when the middle is green.
struct TimedLook {
    int width = 0, height = 0;  // of the canvas
    template <typename Pixel>
    bool drawn(const TimedText& t, Pixel rgb, int level = 20) const {
        const int cx = static_cast<int>(t.x * width), cy = static_cast<int>(t.y * height);
        if (!t.cue) {
            const auto [r, g, b] = rgb(cx, cy);
            return r > level && g > level && b > level;
        }
        if (std::string(t.text) == "A") {
            const auto [r, g, b] = rgb(cx + 18, cy);
            return r > 100 && g < 80;
        }
        const auto [r, g, b] = rgb(cx, cy);
        return g > 100 && r < 80;
    }
};

}  // namespace brim::testing
