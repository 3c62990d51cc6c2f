#include "views/widgets/Timecode.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace brim::views {

QString timecode(double t) {
    if (std::isnan(t) || std::isinf(t) || t < 0) return QStringLiteral("00:00.0");
    // Beyond 2^63 s the whole seconds do not fit; no caller shows such times.
    if (t >= 9.2e18) return QStringLiteral("00:00.0");
    const auto s = static_cast<std::int64_t>(t);
    const auto tenths = static_cast<std::int64_t>((t - static_cast<double>(s)) * 10.0);
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld.%lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60), static_cast<long long>(tenths));
    return QString::fromLatin1(text);
}

namespace {

bool isSpaceOrTab(char32_t c) {
    // U+0009 and the Unicode space separators (Zs), not line breaks.
    switch (c) {
    case 0x09: case 0x20: case 0xA0: case 0x1680: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::optional<double> parseEditableNumber(std::string_view text) {
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QList<uint> points = whole.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && isSpaceOrTab(points[first])) ++first;
    while (last > first && isSpaceOrTab(points[last - 1])) --last;
    const QString trimmed = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + first,
                                              last - first);
    const QByteArray bytes = trimmed.toUtf8();
    if (bytes.isEmpty()) return std::nullopt;
    // Decimal digits, one period, a sign and an exponent only: this keeps out
    // "nan", "inf" and hexadecimal text, which the C library would accept.
    for (const char c : bytes) {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
        if (!allowed) return std::nullopt;
    }
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (*begin == '+') ++begin;  // from_chars takes no plus sign; strtod does
    if (begin == end || *begin == '+') return std::nullopt;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

QString displayNumber(double value, int fractionDigits, const QLocale& locale) {
    if (!std::isfinite(value)) return QString();
    const int digits = fractionDigits < 0 ? 0 : fractionDigits;
    QLocale shown = locale;
    shown.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = shown.toString(value, 'f', digits);
    const QString point = shown.decimalPoint();
    if (digits > 0 && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    if (text == QStringLiteral("-0")) text = QStringLiteral("0");
    return text;
}

}  // namespace brim::views
