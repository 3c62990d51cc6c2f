/*
 * InMemorySettings keeps every key in one map of string, bool or list values. Each getter goes
 * through lookup(), and each setter overwrites whatever type the key held and counts a write.
 */
#include "platform/Settings.h"

namespace brim::platform {

namespace {
template <typename T, typename Map>
std::optional<T> lookup(const Map& values, const std::string& key) {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    // A key holding another type reads as absent: after setBoolean("k", true), string("k") gives
    // nullopt.
    if (auto* v = std::get_if<T>(&it->second)) return *v;
    return std::nullopt;
}
}  // namespace

std::optional<std::string> InMemorySettings::string(const std::string& key) const {
    return lookup<std::string>(values_, key);
}
void InMemorySettings::setString(const std::string& key, const std::string& value) {
    values_[key] = value;
    ++writes_;
}
std::optional<bool> InMemorySettings::boolean(const std::string& key) const {
    return lookup<bool>(values_, key);
}
void InMemorySettings::setBoolean(const std::string& key, bool value) {
    values_[key] = value;
    ++writes_;
}
std::optional<std::vector<std::string>> InMemorySettings::stringList(const std::string& key) const {
    return lookup<std::vector<std::string>>(values_, key);
}
void InMemorySettings::setStringList(const std::string& key, const std::vector<std::string>& value) {
    values_[key] = value;
    ++writes_;
}
void InMemorySettings::remove(const std::string& key) {
    // Removing a key that is not there changes nothing but is still counted as a write.
    values_.erase(key);
    ++writes_;
}

}  // namespace brim::platform
