#include "views/files/FileListing.h"

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <chrono>

#include "media/FileNames.h"
#include "media/MediaLoader.h"
#include "views/Icons.h"

namespace brim::views::files {

namespace fs = std::filesystem;

QString displayName(const fs::path& name) {
    const std::string& bytes = name.native();
    // QString::fromUtf8 turns each invalid sequence into U+FFFD.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

bool asciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

int compareNames(const QString& a, const QString& b) {
    const QList<uint> x = a.toCaseFolded().toUcs4();
    const QList<uint> y = b.toCaseFolded().toUcs4();
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (asciiDigit(x[i]) && asciiDigit(y[j])) {
            // Two runs of digits: by value, that is by length once the
            // leading zeros are gone, then digit by digit.
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < x.size() && asciiDigit(x[iEnd])) ++iEnd;
            while (jEnd < y.size() && asciiDigit(y[jEnd])) ++jEnd;
            qsizetype iStart = i, jStart = j;
            while (iStart + 1 < iEnd && x[iStart] == U'0') ++iStart;
            while (jStart + 1 < jEnd && y[jStart] == U'0') ++jStart;
            if (iEnd - iStart != jEnd - jStart) return iEnd - iStart < jEnd - jStart ? -1 : 1;
            for (qsizetype k = 0; k < iEnd - iStart; ++k)
                if (x[iStart + k] != y[jStart + k]) return x[iStart + k] < y[jStart + k] ? -1 : 1;
            // Equal values: fewer leading zeros first ("7" before "007").
            if (iEnd - i != jEnd - j) return iEnd - i < jEnd - j ? -1 : 1;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (x[i] != y[j]) return x[i] < y[j] ? -1 : 1;
        ++i;
        ++j;
    }
    if (x.size() - i != y.size() - j) return x.size() - i < y.size() - j ? -1 : 1;
    return 0;
}

bool listsBefore(const FileEntry& a, const FileEntry& b) {
    if (a.folder != b.folder) return a.folder;
    if (const int c = compareNames(a.name, b.name); c != 0) return c < 0;
    return a.path.filename().native() < b.path.filename().native();
}

bool hasExtension(const fs::path& name, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return true;
    const std::string ext = media::lowerCaseExtension(name);
    if (ext.empty()) return false;
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::vector<FileEntry> listFolder(const fs::path& folder, const ListingOptions& options, std::string* error) {
    std::vector<FileEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        if (error) *error = ec.message();
        return entries;
    }
    std::vector<std::string> extensions = options.extensions;
    for (auto& e : extensions)
        std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& item = *it;
        const fs::path name = item.path().filename();
        if (!options.showHidden && !name.native().empty() && name.native().front() == '.') continue;
        std::error_code itemError;
        FileEntry entry;
        entry.path = item.path();
        entry.folder = item.is_directory(itemError);  // a link to a folder is a folder
        if (options.foldersOnly && !entry.folder) continue;
        if (!entry.folder && !hasExtension(name, extensions)) continue;
        entry.name = displayName(name);
        if (!entry.folder) {
            const auto size = item.file_size(itemError);
            if (!itemError) entry.size = size;
        }
        itemError.clear();
        const auto written = item.last_write_time(itemError);
        if (!itemError) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::file_clock::to_sys(written).time_since_epoch());
            entry.modified = QDateTime::fromSecsSinceEpoch(seconds.count());
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), listsBefore);
    return entries;
}

QString sizeText(std::uintmax_t bytes) {
    if (bytes == 0) return QStringLiteral("Zero bytes");
    if (bytes < 1000) return QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    while (value >= 999.95 && unit < 4) {
        value /= 1000.0;
        ++unit;
    }
    // One decimal below 10, whole numbers above, as file managers show them.
    const int decimals = value < 9.95 ? 1 : 0;
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(QLatin1String(units[unit]));
}

QString kindText(const FileEntry& entry) {
    if (entry.folder) return QStringLiteral("Folder");
    if (const auto kind = media::MediaLoader::kind(entry.path)) {
        switch (*kind) {
        case models::MediaKind::video: return QStringLiteral("Movie");
        case models::MediaKind::audio: return QStringLiteral("Sound");
        case models::MediaKind::image: return QStringLiteral("Picture");
        }
    }
    const std::string ext = media::lowerCaseExtension(entry.path);
    if (ext.empty()) return QStringLiteral("File");
    if (ext == "brimloft") return QStringLiteral("BrimLoft project");
    return QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size())).toUpper() + QStringLiteral(" file");
}

QString symbolFor(const FileEntry& entry) {
    if (entry.folder) return QStringLiteral("folder");
    const auto kind = media::MediaLoader::kind(entry.path);
    return kind ? Icons::kindSymbol(*kind) : QStringLiteral("doc");
}

QString modifiedText(const QDateTime& modified, const QDateTime& now) {
    const QDateTime local = modified.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today) return QStringLiteral("Today, ") + time;
    if (local.date() == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
    return QLocale().toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") + time;
}

}  // namespace brim::views::files
