#pragma once
// The user's settings through QSettings (~/.config/BrimLoft/BrimLoft.ini).
#include "platform/Settings.h"

#include <QSettings>
#include <memory>

namespace brim::platform {

class QtSettings final : public SettingsStore {
public:
    QtSettings();                                  // the application's own settings file
    explicit QtSettings(const QString& fileName);  // a given INI file (tests)

    std::optional<std::string> string(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;
    std::optional<bool> boolean(const std::string& key) const override;
    void setBoolean(const std::string& key, bool value) override;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;
    void remove(const std::string& key) override;
    void sync();

    // The user's settings of this process: one object, never destroyed, so
    // it must be synced before the process ends (QSettings writes lazily,
    // from the event loop or its destructor, and neither may come).
    static QtSettings& user();

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace brim::platform
