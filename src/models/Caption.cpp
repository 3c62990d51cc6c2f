#include "models/Caption.h"

#include "models/JsonCoding.h"

namespace brim::models {

CaptionWord CaptionWord::fromJSON(const Json& value) {
    using namespace coding;
    expectObject(value, "caption word");
    CaptionWord w;
    w.id = require(readUuid(value, "id"), "id");
    w.text = require(readString(value, "text"), "text");
    w.start = require(readDouble(value, "start"), "start");
    w.end = require(readDouble(value, "end"), "end");
    return w;
}

OrderedJson CaptionWord::toJSON() const {
    OrderedJson out = OrderedJson::object();
    out["id"] = id.string();
    out["text"] = text;
    out["start"] = coding::number(start, "start");
    out["end"] = coding::number(end, "end");
    return out;
}

std::string Caption::text() const {
    if (textOverride) return *textOverride;
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out.push_back(' ');
        out += words[i].text;
    }
    return out;
}

Caption Caption::fromJSON(const Json& value, const std::string& path) {
    using namespace coding;
    expectObject(value, "caption cue");
    Caption c;
    c.id = require(readUuid(value, "id"), "id");
    c.words = require(readList<CaptionWord>(value, "words", path,
                                            [](const Json& w, const std::string&) { return CaptionWord::fromJSON(w); }),
                      "words");
    c.textOverride = readString(value, "textOverride");
    c.start = require(readDouble(value, "start"), "start");
    c.end = require(readDouble(value, "end"), "end");
    c.groupID = readUuid(value, "groupID");
    return c;
}

OrderedJson Caption::toJSON() const {
    OrderedJson out = OrderedJson::object();
    out["id"] = id.string();
    OrderedJson list = OrderedJson::array();
    for (const auto& w : words) list.push_back(w.toJSON());
    out["words"] = std::move(list);
    if (textOverride) out["textOverride"] = *textOverride;
    out["start"] = coding::number(start, "start");
    out["end"] = coding::number(end, "end");
    if (groupID) out["groupID"] = groupID->string();
    return out;
}

}  // namespace brim::models
