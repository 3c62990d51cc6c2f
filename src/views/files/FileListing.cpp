/*
 * Reads a folder into sorted entries for a file panel, each with its shown texts, and works out
 * the row edits that turn one listing into the next. listFolder reads names as raw bytes and keeps
 * folders and files whose extension is offered. It asks each entry's facts relative to the open
 * folder and fills its texts through one EntryDescriber. Entries sort folders first, then by a
 * case-folded key in which runs of digits compare by value. listingEdits merges two lists sorted
 * by that same order into removes, inserts and changes.
 */
#include "views/files/FileListing.h"

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "media/FileNames.h"
#include "media/MediaLoader.h"
#include "views/Icons.h"

namespace brim::views::files {

namespace fs = std::filesystem;

// A name that is not valid UTF-8 still shows, with replacement characters, while the entry's path
// keeps the original bytes.
QString displayName(const fs::path& name) {
    const std::string& bytes = name.native();
    // QString::fromUtf8 turns each invalid sequence into U+FFFD.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

namespace {

bool asciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace

// Case folding makes "Abc" and "aBC" give the same key of code points, so their order is settled
// by listsBefore's byte comparison.
std::u32string nameKey(const QString& name) {
    const QList<uint> folded = name.toCaseFolded().toUcs4();
    return std::u32string(folded.begin(), folded.end());
}

// Returns -1, 0 or 1. Only ASCII digits form runs, so "file2" comes before "file10": the runs 2
// and 10 differ in length once leading zeros go.
int compareNameKeys(const std::u32string& x, const std::u32string& y) {
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (asciiDigit(x[i]) && asciiDigit(y[j])) {
            // Two runs of digits: by value, that is by length once the
            // leading zeros are gone, then digit by digit.
            std::size_t iEnd = i, jEnd = j;
            while (iEnd < x.size() && asciiDigit(x[iEnd])) ++iEnd;
            while (jEnd < y.size() && asciiDigit(y[jEnd])) ++jEnd;
            std::size_t iStart = i, jStart = j;
            while (iStart + 1 < iEnd && x[iStart] == U'0') ++iStart;
            while (jStart + 1 < jEnd && y[jStart] == U'0') ++jStart;
            if (iEnd - iStart != jEnd - jStart) return iEnd - iStart < jEnd - jStart ? -1 : 1;
            for (std::size_t k = 0; k < iEnd - iStart; ++k)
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
    // One key is a prefix of the other: the shorter comes first.
    if (x.size() - i != y.size() - j) return x.size() - i < y.size() - j ? -1 : 1;
    return 0;
}

int compareNames(const QString& a, const QString& b) { return compareNameKeys(nameKey(a), nameKey(b)); }

// Folders come first, then the name keys, then the raw name bytes, so names whose keys tie still
// have one fixed order; listingEdits uses this order both to merge and to tell two entries the
// same.
bool listsBefore(const FileEntry& a, const FileEntry& b) {
    if (a.folder != b.folder) return a.folder;
    if (const int c = compareNameKeys(a.key, b.key); c != 0) return c < 0;
    return a.path.filename().native() < b.path.filename().native();
}

// An empty list offers every name; otherwise the lower-cased extension must be in the list, which
// listFolder lower-cases first, and a name without an extension is never offered.
bool hasExtension(const fs::path& name, const std::vector<std::string>& extensions) {
    if (extensions.empty()) return true;
    const std::string ext = media::lowerCaseExtension(name);
    if (ext.empty()) return false;
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

std::vector<FileEntry> listFolder(const fs::path& folder, const ListingOptions& options, std::string* error,
                                  std::stop_token stop) {
    std::vector<FileEntry> entries;
    // The folder is read by the bytes of its names, and each entry's facts
    // are asked relative to the open folder: one call an entry, with no walk
    // down the whole path for each name.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        const int code = errno;
        if (fd >= 0) ::close(fd);
        if (error) *error = std::generic_category().message(code);
        return entries;
    }
    std::vector<std::string> extensions = options.extensions;
    for (auto& e : extensions)
        std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // One describer serves the whole listing, so every entry shares one "now" and the cached
    // minute texts.
    EntryDescriber describe(QDateTime::currentDateTime());
    while (const dirent* item = ::readdir(dir)) {
        // Entries read before the stop are still sorted and returned.
        if (stop.stop_requested()) break;
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        if (!options.showHidden && name.front() == '.') continue;
        // A plain file the panel does not offer is passed over unread.
        const bool maybeFolder = item->d_type == DT_DIR || item->d_type == DT_LNK || item->d_type == DT_UNKNOWN;
        const bool offered = hasExtension(name, extensions);
        if (!maybeFolder && (options.foldersOnly || !offered)) continue;
        struct stat facts {};
        // When the stat fails, as for a broken link, the folder test falls back to d_type, which
        // is not DT_DIR for a link, so it is kept only if its extension is offered.
        const bool known = ::fstatat(fd, item->d_name, &facts, 0) == 0;  // through a link: a link to a folder is a folder
        FileEntry entry;
        entry.folder = known ? S_ISDIR(facts.st_mode) : item->d_type == DT_DIR;
        if (options.foldersOnly && !entry.folder) continue;
        if (!entry.folder && !offered) continue;
        entry.path = folder / name;
        entry.name = displayName(name);
        if (known) {
            // A folder keeps the default size, and sizeShown shows a dash for it.
            if (!entry.folder) entry.size = static_cast<std::uintmax_t>(facts.st_size);
            // In UTC: no look-up of the time zone for each entry.
            entry.modified = QDateTime::fromSecsSinceEpoch(facts.st_mtim.tv_sec, Qt::UTC);
        }
        describe(entry);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), listsBefore);
    return entries;
}

// Texts for modification times are cached by the minute: floor division puts -1 s in minute -1,
// since (-1 - 59) / 60 is -1, so two times in one minute share one text.
void EntryDescriber::operator()(FileEntry& entry) {
    entry.key = nameKey(entry.name);
    entry.sizeShown = entry.folder ? QStringLiteral("\u2014") : sizeText(entry.size);
    entry.kindShown = kindText(entry);
    entry.modifiedShown.clear();
    if (!entry.modified) return;
    const qint64 seconds = entry.modified->toSecsSinceEpoch();
    const qint64 minute = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
    auto [it, added] = minutes_.try_emplace(minute);
    if (added) it->second = modifiedText(*entry.modified, now_);
    entry.modifiedShown = it->second;
}

namespace {

// Whether the list shows an entry of the same name differently.
bool shownDifferently(const FileEntry& a, const FileEntry& b) {
    // Raw size and time are compared as well as every shown text, so a "Today" that becomes
    // "Yesterday" counts as a change.
    return a.size != b.size || a.modified != b.modified || a.sizeShown != b.sizeShown || a.kindShown != b.kindShown ||
           a.modifiedShown != b.modifiedShown;
}

}  // namespace

// Both lists must be sorted by listsBefore. row counts places in the list as it is being edited: a
// remove leaves it where it is, since the rows below move up, while an insert or a kept entry
// moves it on. from is the index in after. Edits of one kind join when they continue one another.
// With [a,b,c] and [a,c,d]: remove at row 1, then insert at row 2 from 2.
std::vector<ListingEdit> listingEdits(const std::vector<FileEntry>& before, const std::vector<FileEntry>& after) {
    using Kind = ListingEdit::Kind;
    std::vector<ListingEdit> edits;
    std::size_t row = 0;  // where the walk stands in the list being edited
    auto add = [&](Kind kind, std::size_t from) {
        if (!edits.empty()) {
            ListingEdit& last = edits.back();
            const bool joins = last.kind == kind && (kind == Kind::remove ? last.row == row
                                                                          : last.row + last.count == row &&
                                                                                last.from + last.count == from);
            if (joins) {
                ++last.count;
                return;
            }
        }
        edits.push_back({kind, row, from, 1});
    };
    std::size_t i = 0, j = 0;
    while (i < before.size() || j < after.size()) {
        if (j == after.size() || (i < before.size() && listsBefore(before[i], after[j]))) {
            add(Kind::remove, 0);
            ++i;
        } else if (i == before.size() || listsBefore(after[j], before[i])) {
            add(Kind::insert, j);
            ++j;
            ++row;
        } else {
            if (shownDifferently(before[i], after[j])) add(Kind::change, j);
            ++i;
            ++j;
            ++row;
        }
    }
    return edits;
}

// Units step by 1000. 1 234 567 bytes is 1234.6 KB, which passes 999.95 and becomes 1.2 MB; 999
// 960 bytes shows "1.0 MB" rather than "1000.0 KB", because 999.95 is where one decimal would
// round to 1000. The unit stops at PB.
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

// A media kind from the loader wins; otherwise the project extension gets its own name, a file
// with no extension is "File", and any other shows its extension in capitals, "pdf" giving "PDF
// file".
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

// Both times are taken in local time, so today and yesterday follow the local date; other days use
// the locale's month abbreviation with day and year.
QString modifiedText(const QDateTime& modified, const QDateTime& now) {
    const QDateTime local = modified.toLocalTime();
    const QDate today = now.toLocalTime().date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today) return QStringLiteral("Today, ") + time;
    if (local.date() == today.addDays(-1)) return QStringLiteral("Yesterday, ") + time;
    return QLocale().toString(local.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") + time;
}

}  // namespace brim::views::files
