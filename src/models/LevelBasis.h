#pragma once
// What a clip's level was measured on, kept beside the level: the level
// holds only while the clip's sound file holds those very bytes.
#include <optional>
#include <string>
#include <string_view>

namespace brim::models {

namespace coding {
class Value;
class Writer;
struct ReadContext;
}  // namespace coding

struct LevelBasis {
    // The print of the bytes of the file whose sound was measured, as text
    // ("<size>:<64 hex digits>", media::ContentPrint::text): a
    // file holding other bytes has another print, whatever its name and
    // times say.
    std::string print;
    // The clip measured alone on those bytes, as it played then (LUFS and
    // dBTP): what a level carried over to other bytes keeps.
    double lufs = 0;
    double truePeakDB = 0;

    // Whether `text` has the form of a print.
    static bool isPrint(std::string_view text);

    // An entry of a document's "clipLevelBasis": an object with "print", "lufs"
    // and "truePeakDB", each required (a print of the right form, finite
    // numbers); nothing (with the reason) otherwise. A key it does not know
    // is counted in the context's log.
    static std::optional<LevelBasis> read(const coding::Value& value, coding::ReadContext& context);
    void write(coding::Writer& out) const;

    friend bool operator==(const LevelBasis&, const LevelBasis&) = default;
};

}  // namespace brim::models
