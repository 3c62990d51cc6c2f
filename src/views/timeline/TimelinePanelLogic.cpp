/*
 * Pure helpers for the timeline panel: lane titles, confirmation texts, the fader's dB scale and
 * its label, the selection label and the zoom arithmetic. None of them touch a widget, and the
 * header and body call them with plain values.
 */
#include "views/timeline/TimelinePanelLogic.h"

#include <algorithm>
#include <cmath>

#include "editor/EditorViewModel.h"

namespace brim::views::timeline {

QString textLaneTitle(int lane) {
    return lane == 0 ? QStringLiteral("Text") : QStringLiteral("Text %1").arg(lane + 1);
}

QString filterLaneTitle(int lane) {
    return lane == 0 ? QStringLiteral("Filters") : QStringLiteral("Filters %1").arg(lane + 1);
}

namespace {

std::string countedPrompt(int count, const char* noun) {
    // Only a count of exactly 1 drops the plural "s", so 0 reads "0 text overlays".
    return "Delete " + std::to_string(count) + " " + noun + (count == 1 ? "" : "s") + " on this lane?";
}

}  // namespace

std::string textLaneDeletePrompt(int overlays) { return countedPrompt(overlays, "text overlay"); }

std::string filterLaneDeletePrompt(int segments) { return countedPrompt(segments, "filter segment"); }

std::string captionsDeletePrompt(int cues) { return "Delete all " + std::to_string(cues) + " caption cues?"; }

std::string rowDeleteTitle(const std::string& rowName, long long clips) {
    return "Delete \u201C" + rowName + "\u201D and its " + std::to_string(clips) + " clip(s)?";
}

double faderPosition(float volume) {
    // The negated comparison also sends NaN to 0, along with silence and negative volumes.
    if (!(volume > 0.0001f)) return 0;
    const float dB = 20.0f * std::log10(volume);
    // Volume 2 gives about +6.02 dB, so 0.5 + 0.5 × 0.251 ≈ 0.625. Volume 0.5 gives −6.02 dB, so
    // 0.5 − 0.5 × 0.125 ≈ 0.437. Levels past +24 dB or below −48 dB stop at the ends.
    if (dB >= 0) return 0.5f + 0.5f * std::min(dB / 24.0f, 1.0f);
    return 0.5f - 0.5f * std::min(dB / -48.0f, 1.0f);
}

QString volumeLevelText(float volume) {
    if (!(volume > 0.0001f)) return QStringLiteral("\u2212\u221E dB");
    const double dB = 20.0 * std::log10(static_cast<double>(volume));
    // Rounded as printf rounds, with the sign always shown ("+0 dB").
    return QString::asprintf("%+.0f dB", dB);
}

std::optional<QString> selectionReadout(const editor::EditorViewModel& editor) {
    // With nothing selected, the delete count is never asked for.
    if (editor.selectedClipIDs.get().empty() && !editor.selectedClipID.get()) return std::nullopt;
    const int count = editor.deleteSelectionCount();
    if (count >= 2) return QStringLiteral("%1 selected").arg(count);
    if (auto clip = editor.selectedClip()) return QString::fromStdString(clip->name);
    return std::nullopt;
}

int zoomSliderTicks(double pps) {
    if (!std::isfinite(pps)) return 0;
    // The clamp keeps the tick count within int range. For example, 12.5 pps becomes 1250 ticks.
    return static_cast<int>(std::lround(std::clamp(pps, 0.0, Metrics::maxPPS * 10) * 100));
}

double zoomFromSliderTicks(int ticks) { return ticks / 100.0; }

double wheelZoom(double pps, double angleDelta, ZoomRange range) {
    if (!std::isfinite(angleDelta) || angleDelta == 0 || !std::isfinite(pps)) return pps;
    // One notch of +120 multiplies by about 1.4286, and one of −120 multiplies by 0.7.
    const double next = pps * std::pow(1 / 0.7, angleDelta / 120.0);
    return std::clamp(next, range.lo, range.hi);
}

double anchoredScroll(double time, double viewX, double newPPS) {
    // For example, 10 s kept at 200 points after zooming to 50 pps gives a scroll of 500 − 200 =
    // 300. A negative or non-finite result becomes 0.
    const double x = time * newPPS - viewX;
    return std::isfinite(x) ? std::max(0.0, x) : 0.0;
}

}  // namespace brim::views::timeline
