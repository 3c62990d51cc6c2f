#pragma once
// The texts of the home screen, apart from its widgets.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace brim::views {

// "3 min. ago", "in 2 hr.", "now": the time from `then` to `now` as a
// phrase with abbreviated units.
QString relativePhrase(const QDateTime& then, const QDateTime& now);

// "Edited 3 min. ago · Created Dec 14, 2026".
QString projectSubtitle(const QDateTime& modifiedAt, const QDateTime& createdAt, const QDateTime& now,
                        const QLocale& locale = QLocale());

// A long name shortened in its middle ("LongLongLongLongLong…ngLongLong"):
// an alert does not break a word, so a long name of one word ran past its
// edge, cut off where neither its start nor its end could be told apart.
QString alertName(const QString& projectName);
// "“name” will be moved to the Trash. You can restore it from there."
QString trashMessage(const QString& projectName);
// "Could not move “name” to the Trash: reason." The project stays where
// it was.
QString trashFailureMessage(const QString& projectName, const QString& reason);
// "Open “name”"
QString openTooltip(const QString& projectName);

}  // namespace brim::views
