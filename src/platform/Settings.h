#pragma once
// The user's settings: four keys, nothing else. Values are typed the way the
// keys are used; a key that was never written, or holds another type, reads
// as absent.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brim::platform {

namespace settings_keys {
inline constexpr const char* recentProjects = "BrimLoft.recentProjects";            // list of paths
inline constexpr const char* rippleEnabled = "BrimLoft.rippleEnabled";              // bool
inline constexpr const char* defaultCaptionStyle = "brimloft.defaultCaptionStyle";  // JSON text
inline constexpr const char* defaultTextStyle = "brimloft.defaultTextStyle";        // JSON text
}  // namespace settings_keys

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    virtual std::optional<std::vector<std::string>> stringList(const std::string& key) const = 0;
    virtual void setStringList(const std::string& key, const std::vector<std::string>& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

// Settings kept in memory only: for tests and for diagnostic runs, which must
// never change the user's settings.
class InMemorySettings final : public SettingsStore {
public:
    std::optional<std::string> string(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;
    std::optional<bool> boolean(const std::string& key) const override;
    void setBoolean(const std::string& key, bool value) override;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;
    void remove(const std::string& key) override;

    // How many times any key was written (tests of "stored on every assignment").
    int writeCount() const { return writes_; }

private:
    using Value = std::variant<std::string, bool, std::vector<std::string>>;
    std::map<std::string, Value> values_;
    int writes_ = 0;
};

}  // namespace brim::platform
