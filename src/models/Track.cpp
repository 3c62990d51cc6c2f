#include "models/Track.h"

#include "models/JsonCoding.h"

namespace brim::models {

Track Track::fromJSON(const Json& value, const std::string& path) {
    using namespace coding;
    expectObject(value, "row");
    Track t;
    auto rawKind = readString(value, "kind");
    t.kind = require(rawKind ? trackKindFromRaw(*rawKind) : std::nullopt, "kind");
    t.name = require(readString(value, "name"), "name");
    assign(t.id, readUuid(value, "id"));
    assign(t.clips, readList<Clip>(value, "clips", path, [](const Json& c, const std::string& clipPath) {
               return Clip::fromJSON(c, clipPath);
           }));
    assign(t.isMuted, readBool(value, "isMuted"));
    assign(t.volume, readFloat(value, "volume"));
    assign(t.isVisible, readBool(value, "isVisible"));
    assign(t.locked, readBool(value, "locked"));
    return t;
}

OrderedJson Track::toJSON() const {
    OrderedJson out = OrderedJson::object();
    out["id"] = id.string();
    out["kind"] = rawValue(kind);
    out["name"] = name;
    OrderedJson list = OrderedJson::array();
    for (const auto& c : clips) list.push_back(c.toJSON());
    out["clips"] = std::move(list);
    out["isMuted"] = isMuted;
    out["volume"] = coding::number(volume, "volume");
    out["isVisible"] = isVisible;
    out["locked"] = locked;
    return out;
}

}  // namespace brim::models
