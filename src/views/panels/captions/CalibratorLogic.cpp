/*
 * Implements the calibrator rules: the sync offset is subtracted from the playhead, a linear scan
 * finds the highlighted word, and the cell texts come from CaptionTiming's highlight starts.
 */
#include "views/panels/captions/CalibratorLogic.h"

#include "models/CaptionTiming.h"

namespace brim::views::calibrator {

double captionTime(double playhead, double syncOffset) { return playhead - syncOffset; }

int activeIndex(const std::vector<double>& starts, double captionTime) {
    for (std::size_t i = 0; i < starts.size(); ++i)
        if (starts[i] > captionTime) return static_cast<int>(i) - 1;
    return static_cast<int>(starts.size()) - 1;
}

QString offsetText(double seconds) { return QString::asprintf("%+.2f", seconds); }

std::vector<QString> offsetTexts(const models::Caption& cue, double lead) {
    std::vector<QString> texts;
    for (const double start : models::CaptionTiming::highlightStarts(cue, lead)) texts.push_back(offsetText(start - cue.start));
    return texts;
}

QString wordToolTip(const std::string& word) {
    return QStringLiteral("Light \"") + QString::fromStdString(word) + QStringLiteral("\" up at the playhead");
}

}  // namespace brim::views::calibrator
