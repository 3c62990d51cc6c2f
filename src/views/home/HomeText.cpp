/*
 * Builds the home screen's texts from plain values: relative times, a project's subtitle, names
 * shortened for alerts, and the trash messages. Each function depends only on its arguments.
 * projectSubtitle uses relativePhrase, and both trash messages pass the name through alertName,
 * while openTooltip keeps the name whole.
 */
#include "views/home/HomeText.h"

#include <cmath>

namespace brim::views {

QString relativePhrase(const QDateTime& then, const QDateTime& now) {
    // The value is positive when `then` lies in the past. It is divided as a double so that
    // fractions of a second reach the floor below.
    const double seconds = static_cast<double>(then.msecsTo(now)) / 1000.0;
    const bool future = seconds < 0;
    const double span = std::fabs(seconds);
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
    };
    // From the largest unit down: the first whose whole count is at least one.
    static const Unit units[] = {
        {365.0 * 86400, "yr.", "yr."}, {30.0 * 86400, "mo.", "mo."}, {7.0 * 86400, "wk.", "wk."},
        {86400, "day", "days"},        {3600, "hr.", "hr."},         {60, "min.", "min."},
        {1, "sec.", "sec."},
    };
    for (const Unit& unit : units) {
        // The floor keeps whole units only. For example, 5400 seconds gives 0 years, months, weeks
        // and days, then 1 hour, so the phrase is "1 hr. ago" and never reaches minutes.
        const auto count = static_cast<long long>(std::floor(span / unit.seconds));
        if (count < 1) continue;
        const QString amount =
            QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? unit.one : unit.many));
        return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
    }
    // This covers less than one whole second either way, including equal times.
    return QStringLiteral("now");
}

QString projectSubtitle(const QDateTime& modifiedAt, const QDateTime& createdAt, const QDateTime& now,
                        const QLocale& locale) {
    return QStringLiteral("Edited ") + relativePhrase(modifiedAt, now) + QStringLiteral(" · Created ") +
           locale.toString(createdAt.toLocalTime().date(), QStringLiteral("MMM d, yyyy"));
}

QString alertName(const QString& projectName) {
    constexpr qsizetype longest = 32, head = 22;
    if (projectName.size() <= longest) return projectName;
    qsizetype front = head;
    // The tail keeps 32 − 22 − 1 = 9 characters, so the result is 22 + ellipsis + 9 = 32
    // characters. For a 40-character name, back is 31 and the tail is characters 31 to 39.
    qsizetype back = projectName.size() - (longest - head - 1);
    // A surrogate pair is never split: the head drops a trailing high half and the tail skips a
    // leading low half, so each case makes the result one character shorter.
    if (projectName[front - 1].isHighSurrogate()) --front;
    if (projectName[back].isLowSurrogate()) ++back;
    return projectName.left(front) + QChar(0x2026) + projectName.mid(back);
}

QString trashMessage(const QString& projectName) {
    return QStringLiteral("\u201C") + alertName(projectName) +
           QStringLiteral("\u201D will be moved to the Trash. You can restore it from there.");
}

QString trashFailureMessage(const QString& projectName, const QString& reason) {
    QString text = QStringLiteral("Could not move \u201C") + alertName(projectName) + QStringLiteral("\u201D to the Trash");
    if (!reason.isEmpty()) text += QStringLiteral(": ") + reason;
    // A reason that already ends in a period gets no second one, and with no reason the text ends
    // "…to the Trash."
    if (!text.endsWith(u'.')) text += u'.';
    return text;
}

QString openTooltip(const QString& projectName) {
    return QStringLiteral("Open \u201C") + projectName + QStringLiteral("\u201D");
}

}  // namespace brim::views
