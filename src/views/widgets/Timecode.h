#pragma once
// Times and numbers as the views show and read them. Plain functions, so
// every rule is tested without a window.
#include <QLocale>
#include <QString>
#include <optional>
#include <string_view>

namespace brim::views {

// Minutes, seconds and tenths: "MM:SS.t". Nothing is rounded (59.99 s shows
// 00:59.9) and minutes grow past two digits (6000 s shows 100:00.0). A time
// that is not a number, infinite or negative shows as "00:00.0".
QString timecode(double seconds);

// The number a user typed into an editable number: spaces and tabs trimmed
// at both ends, then a plain decimal number with a period, an optional sign
// and exponent, consumed whole. Only finite numbers come back: "nan", "inf",
// hexadecimal text and a value beyond a double ("1e400") are refused, so a
// typed word can never reach a setter and make the project unsavable.
std::optional<double> parseEditableNumber(std::string_view text);

// The read-out of an editable number: at most `fractionDigits` fraction
// digits (rounded), trailing zeros dropped, the locale's decimal separator,
// no grouping.
QString displayNumber(double value, int fractionDigits, const QLocale& locale = QLocale());

}  // namespace brim::views
