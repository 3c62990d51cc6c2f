#pragma once
// What the application's own file panel lists: a folder's entries read by
// the bytes of their names, so a name that is not valid UTF-8 is listed and
// handed back byte for byte (Qt's folder listing leaves such names out), in
// an order that does not depend on the machine's locale.
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

namespace brim::views::files {

struct FileEntry {
    std::filesystem::path path;  // the folder joined with the name's bytes
    QString name;                // what the user reads (displayName)
    bool folder = false;
    std::uintmax_t size = 0;  // bytes; 0 for folders
    std::optional<QDateTime> modified;
    // Worked out with the listing, away from the window's thread: the name
    // as the list orders it (nameKey), and the size, kind and date as the
    // list shows them (describe).
    std::u32string key;
    QString sizeShown;
    QString kindShown;
    QString modifiedShown;
};

// A name for the eye: UTF-8 as it is, each byte that belongs to no valid
// sequence shown as U+FFFD. The entry keeps the bytes; only the eye loses them.
QString displayName(const std::filesystem::path& name);

// Names compared as a person reads them, with no locale consulted: letter
// case folded, runs of ASCII digits by their value ("clip 2" before
// "clip 10"), other characters by code point. Negative, zero or positive.
int compareNames(const QString& a, const QString& b);
// What compareNames reads of a name (its letters case-folded), worked out
// once so a long list sorts without folding names again at each comparison.
std::u32string nameKey(const QString& name);
int compareNameKeys(const std::u32string& a, const std::u32string& b);

// The list's order: folders first, then the names as compareNames orders
// them (by the entries' keys), then the bytes, so two different names never
// tie.
bool listsBefore(const FileEntry& a, const FileEntry& b);

// Whether `name`'s extension is one of `extensions` (lower case, no dot)
// in any letter case; an empty list takes every name.
bool hasExtension(const std::filesystem::path& name, const std::vector<std::string>& extensions);

struct ListingOptions {
    std::vector<std::string> extensions;  // files offered; empty: every file
    bool foldersOnly = false;
    bool showHidden = false;  // names that start with "."
};

// The folder's entries in list order, each with its key and texts (dates
// shown as of now). A folder that cannot be read lists nothing and says why
// in `error`; an entry whose details cannot be read is still listed, by its
// name. A stop requested ends the reading early with what was read so far.
std::vector<FileEntry> listFolder(const std::filesystem::path& folder, const ListingOptions& options,
                                  std::string* error = nullptr, std::stop_token stop = {});

// Sets entries' keys and the texts the list shows beside their names,
// dates as seen at `now`; the text of each minute is worked out once (and
// shared by the entries of that minute).
class EntryDescriber {
public:
    explicit EntryDescriber(QDateTime now) : now_(std::move(now)) {}
    void operator()(FileEntry& entry);

private:
    QDateTime now_;
    std::unordered_map<qint64, QString> minutes_;
};

// One step that turns a listing shown into a newer one, rows counted in the
// list as it stands when the step is taken: `count` entries of the newer
// listing from `from` go in at `row` (insert) or replace the rows there
// (change), or `count` rows at `row` go (remove).
struct ListingEdit {
    enum class Kind { insert, remove, change };
    Kind kind = Kind::insert;
    std::size_t row = 0;
    std::size_t from = 0;
    std::size_t count = 0;
    bool operator==(const ListingEdit&) const = default;
};
// The steps from `before` to `after`, both in list order: entries of the
// same name kept (changed where their details differ), the others removed
// or inserted, neighbours joined into one step.
std::vector<ListingEdit> listingEdits(const std::vector<FileEntry>& before, const std::vector<FileEntry>& after);

// "Zero bytes", "512 bytes", "1.2 KB", "34 MB", "1.5 GB" (units of 1000).
QString sizeText(std::uintmax_t bytes);
// What the entry is: "Folder", "Movie", "Sound", "Picture", "BrimLoft
// project", else "<EXT> file" or "File".
QString kindText(const FileEntry& entry);
// The design symbol drawn beside the entry's name.
QString symbolFor(const FileEntry& entry);
// "Today, 10:01", "Yesterday, 09:12", else the date and time ("3 Mar 2024,
// 18:40"), in the local time zone.
QString modifiedText(const QDateTime& modified, const QDateTime& now);

}  // namespace brim::views::files
