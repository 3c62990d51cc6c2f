#include "models/ProjectFile.h"

#include <algorithm>
#include <cmath>

#include "models/JsonCoding.h"
#include "platform/Log.h"

namespace brim::models {

double limitedLoudnessTarget(double stored) {
    // std::round rounds halves away from zero: -14.5 gives -15.
    return std::max(std::min(std::round(stored), ProjectFile::maximumLoudnessTarget),
                    ProjectFile::minimumLoudnessTarget);
}

namespace {
std::map<std::string, double> readClipLevels(const Json& object) {
    // One unreadable level is skipped on its own (and logged): dropping the
    // whole map would silently undo every clip's levelling at the next save.
    const Json* levels = coding::find(object, "clipLevels");
    if (!levels || !levels->is_object()) return {};
    std::map<std::string, double> out;
    for (const auto& [key, value] : levels->items()) {
        const bool readable = value.is_number() && std::isfinite(value.get<double>());
        if (!readable) {
            platform::log("skipped unreadable entry \"" + key + "\" of clipLevels: not a finite number");
            continue;
        }
        out.emplace(key, value.get<double>());
    }
    return out;
}
}  // namespace

ProjectFile ProjectFile::fromJSON(const Json& value) {
    using namespace coding;
    expectObject(value, "project document");
    ProjectFile p;
    assign(p.version, readInt(value, "version"));
    assign(p.id, readUuid(value, "id"));
    assign(p.name, readString(value, "name"));
    assign(p.createdAt, readDate(value, "createdAt"));
    assign(p.modifiedAt, readDate(value, "modifiedAt"));
    assign(p.mediaPaths, readList<std::string>(value, "mediaPaths", "", [](const Json& path, const std::string&) {
               if (!path.is_string()) throw DecodingError("not a string");
               return path.get<std::string>();
           }));
    assign(p.tracks, readList<Track>(value, "tracks", "", [](const Json& row, const std::string& path) {
               return Track::fromJSON(row, path);
           }));
    assign(p.captions, readList<Caption>(value, "captions", "", [](const Json& cue, const std::string& path) {
               return Caption::fromJSON(cue, path);
           }));
    assign(p.captionWords, readList<CaptionWord>(value, "captionWords", "", [](const Json& word, const std::string&) {
               return CaptionWord::fromJSON(word);
           }));
    if (const Json* style = find(value, "style"); style && style->is_object()) p.style = CaptionStyle::fromJSON(*style);
    assign(p.aspect, readString(value, "aspect"));
    assign(p.platform, readString(value, "platform"));
    assign(p.captionsVisible, readBool(value, "captionsVisible"));
    assign(p.filters, readList<FilterClip>(value, "filters", "", [](const Json& segment, const std::string&) {
               return FilterClip::fromJSON(segment);
           }));
    assign(p.filtersVisible, readBool(value, "filtersVisible"));
    assign(p.filtersLocked, readBool(value, "filtersLocked"));
    if (const Json* thumb = find(value, "thumbnail"); thumb && thumb->is_object())
        p.thumbnail = ThumbnailSpec::fromJSON(*thumb);
    assign(p.textOverlays, readList<TextOverlay>(value, "textOverlays", "", [](const Json& overlay, const std::string&) {
               return TextOverlay::fromJSON(overlay);
           }));
    assign(p.textVisible, readBool(value, "textVisible"));
    if (auto target = readDouble(value, "loudnessTargetLUFS")) {
        p.loudnessTargetLUFS = limitedLoudnessTarget(*target);
    } else {
        // The older documents named two presets; only "punchy" differed.
        auto legacy = readString(value, "loudnessTarget");
        p.loudnessTargetLUFS = legacy && *legacy == "punchy" ? -11 : defaultLoudnessTarget;
    }
    p.clipLevels = readClipLevels(value);
    return p;
}

OrderedJson ProjectFile::toJSON() const {
    using coding::number;
    auto listOf = [](const auto& items) {
        OrderedJson list = OrderedJson::array();
        for (const auto& item : items) list.push_back(item.toJSON());
        return list;
    };
    std::vector<std::string> paths = mediaPaths;
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

    OrderedJson out = OrderedJson::object();
    out["version"] = version;
    out["id"] = id.string();
    out["name"] = name;
    out["createdAt"] = number(createdAt.secondsSinceReferenceDate, "createdAt");
    out["modifiedAt"] = number(modifiedAt.secondsSinceReferenceDate, "modifiedAt");
    out["mediaPaths"] = paths;
    out["tracks"] = listOf(tracks);
    out["captions"] = listOf(captions);
    out["captionWords"] = listOf(captionWords);
    out["style"] = style.toJSON();
    out["aspect"] = aspect;
    out["platform"] = platform;
    out["captionsVisible"] = captionsVisible;
    out["filters"] = listOf(filters);
    out["filtersVisible"] = filtersVisible;
    out["filtersLocked"] = filtersLocked;
    out["thumbnail"] = thumbnail.toJSON();
    out["loudnessTargetLUFS"] = number(loudnessTargetLUFS, "loudnessTargetLUFS");
    OrderedJson levels = OrderedJson::object();
    for (const auto& [clipID, level] : clipLevels) levels[clipID] = number(level, "clipLevels");
    out["clipLevels"] = std::move(levels);
    out["bookmarks"] = OrderedJson::object();
    out["textOverlays"] = listOf(textOverlays);
    out["textVisible"] = textVisible;
    return out;
}

namespace ProjectStore {

std::string encode(const ProjectFile& project) {
    return coding::dumpPretty(coding::sorted(project.toJSON()));
}

ProjectFile decode(std::string_view bytes) {
    Json document;
    try {
        document = Json::parse(bytes);
    } catch (const Json::exception& error) {
        throw DecodingError(std::string("The project file is not valid JSON: ") + error.what());
    }
    if (!document.is_object()) throw DecodingError("The project file does not hold a project.");
    return ProjectFile::fromJSON(document);
}

}  // namespace ProjectStore
}  // namespace brim::models
