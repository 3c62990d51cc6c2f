/*
 * Turns overlay data into the text panel's words and numbers with no widget involved: the panel's
 * state from the overlay count and selection, the empty-state texts, each list row's label and
 * start time, the list heading, the undo key of each field, and each slider's range. Every
 * function is pure and takes its answer from its arguments alone.
 */
#include "views/panels/TextPanelLogic.h"

#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace brim::views::text_panel {

PanelState panelState(std::size_t overlayCount, bool hasSelection) {
    // A selection wins over the count, so even a count of 0 gives editing when something is
    // selected.
    if (hasSelection) return PanelState::editing;
    return overlayCount == 0 ? PanelState::noText : PanelState::nothingSelected;
}

EmptyStateText emptyStateText(PanelState state) {
    switch (state) {
        case PanelState::noText:
            return {
                "No text yet",
                "Add a text overlay, then drag it around the preview. Text always draws above the video, images and "
                "captions."};
        case PanelState::nothingSelected:
            return {"Nothing selected", "Pick an overlay below, or click one in the preview or on the Text lane."};
        // Editing falls through to the empty result; so does any value outside the three states.
        case PanelState::editing: break;
    }
    return {};
}

std::string listLabel(std::string_view text) {
    QString label = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The CR LF pair is replaced first, so it becomes one space rather than two. For example, "
    // Hi\r\nthere\t" becomes "Hi there".
    label.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    label.replace(QLatin1Char('\n'), QLatin1Char(' '));
    label.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Separator_Space takes in every Unicode space, the no-break space as well, not only ASCII
    // ones.
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype to = label.size();
    while (from < to && blank(label.at(from))) ++from;
    while (to > from && blank(label.at(to - 1))) --to;
    // Nothing left after trimming, as with "" or "\t \n", gives "Text".
    if (from == to) return "Text";
    return label.mid(from, to - from).toStdString();
}

std::string listTime(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const double whole = std::trunc(seconds);
    // fmod keeps the fraction, so 3725.5 s gives whole 3725, minutes 3725 / 60 = 62 and remainder
    // 5.5, printed as "62:05.50".
    const double remainder = std::fmod(seconds, 60.0);
    char buffer[64];
    // Whole minutes fit a 64-bit integer below 2^63 s; past that they are
    // printed from the double itself.
    if (whole < 9.2e18)
        std::snprintf(buffer, sizeof buffer, "%lld:%05.2f",
                      static_cast<long long>(static_cast<std::int64_t>(whole) / 60), remainder);
    else
        std::snprintf(buffer, sizeof buffer, "%.0f:%05.2f", std::floor(whole / 60), remainder);
    return buffer;
}

std::string overlayCountText(std::size_t count) { return std::to_string(count) + " overlays"; }

// The field's enum number follows "text-", so text gives "text-1" and fontSize gives "text-5".
std::string undoKey(TextField field) { return "text-" + std::to_string(static_cast<int>(field)); }

SliderRange sliderRange(TextField field) {
    switch (field) {
        case TextField::fontSize: return {20, 300};
        case TextField::strokeWidth: return {0, 24};
        case TextField::letterSpacing: return {-0.08, 0.4};
        case TextField::lineSpacing: return {0.7, 2.5};
        case TextField::textOpacity: return {0, 1};
        case TextField::shadowRadius: return {0, 30};
        case TextField::shadowOpacity: return {0, 1};
        case TextField::positionX: return {0, 1};
        case TextField::positionY: return {0, 1};
        case TextField::scale: return {0.1, 6};
        case TextField::rotation: return {-180, 180};
        case TextField::fadeIn: return {0, 3};
        case TextField::fadeOut: return {0, 3};
        default: return {0, 0};
    }
}

}  // namespace brim::views::text_panel
