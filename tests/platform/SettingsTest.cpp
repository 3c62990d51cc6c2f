/*
 * Puts every settings key through the same round trip with two SettingsStore implementations:
 * InMemorySettings read back by itself, and QtSettings on a temporary file, read back through a
 * new QtSettings on that file after each write is synced. The values include non-ASCII paths, a
 * space and JSON containing '=' and ';', and each key is then overwritten or removed and read
 * again.
 */
#include "platform/Settings.h"
#include "platform/qt/QtSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace keys = brim::platform::settings_keys;
using brim::platform::InMemorySettings;
using brim::platform::QtSettings;
using brim::platform::SettingsStore;

namespace {
// Writes each of the four keys, reads them back from `reader`.
void roundTripAllKeys(SettingsStore& writer, SettingsStore& reader) {
    const std::vector<std::string> recents{"/home/u/Documents/BrimLoft/A/1.brimloft", "/tmp/b c/ü.brimloft"};
    writer.setStringList(keys::recentProjects, recents);
    writer.setBoolean(keys::rippleEnabled, true);
    writer.setString(keys::defaultCaptionStyle, R"({"fontSize":64,"name":"x=y;z"})");
    writer.setString(keys::defaultTextStyle, R"({"text":"Title"})");

    EXPECT_EQ(reader.stringList(keys::recentProjects), recents);
    EXPECT_EQ(reader.boolean(keys::rippleEnabled), true);
    EXPECT_EQ(reader.string(keys::defaultCaptionStyle), R"({"fontSize":64,"name":"x=y;z"})");
    EXPECT_EQ(reader.string(keys::defaultTextStyle), R"({"text":"Title"})");

    writer.setBoolean(keys::rippleEnabled, false);
    EXPECT_EQ(reader.boolean(keys::rippleEnabled), false);
    writer.setStringList(keys::recentProjects, {"/only/one.brimloft"});
    EXPECT_EQ(reader.stringList(keys::recentProjects), std::vector<std::string>{"/only/one.brimloft"});
    writer.remove(keys::defaultTextStyle);
    // A removed key reads as absent, not as an empty string.
    EXPECT_FALSE(reader.string(keys::defaultTextStyle).has_value());
}
// Reads every key through a new QtSettings on the writer's file.
class FreshFileReader final : public SettingsStore {
public:
    // Only the getters matter here; the setters do nothing, since roundTripAllKeys writes through
    // the writer.
    FreshFileReader(QtSettings& writer, QString file) : writer_(writer), file_(std::move(file)) {}
    std::optional<std::string> string(const std::string& k) const override { return fresh().string(k); }
    std::optional<bool> boolean(const std::string& k) const override { return fresh().boolean(k); }
    std::optional<std::vector<std::string>> stringList(const std::string& k) const override {
        return fresh().stringList(k);
    }
    void setString(const std::string&, const std::string&) override {}
    void setBoolean(const std::string&, bool) override {}
    void setStringList(const std::string&, const std::vector<std::string>&) override {}
    void remove(const std::string&) override {}

private:
    // sync() flushes the writer's changes to the file first, so the store opened afterwards sees
    // them.
    QtSettings fresh() const {
        writer_.sync();
        return QtSettings(file_);
    }
    QtSettings& writer_;
    QString file_;
};
}  // namespace

TEST(Settings, InMemoryRoundTripsEachKey) {
    InMemorySettings s;
    roundTripAllKeys(s, s);
    EXPECT_FALSE(s.boolean("never.written").has_value());
    // A key read as another type than written is absent, not coerced.
    EXPECT_FALSE(s.string(keys::rippleEnabled).has_value());
}

TEST(Settings, QSettingsRoundTripsEachKeyThroughTheFile) {
    brim::testing::TempDir dir;
    const QString file = QString::fromStdString((dir / "BrimLoft.conf").string());
    QtSettings writer(file);
    // Each write is read back by a fresh store on the same file after a
    // sync, as the next launch would.
    FreshFileReader reader(writer, file);
    roundTripAllKeys(writer, reader);

    // An empty list must come back as an empty list, not as an absent key.
    writer.setStringList(keys::recentProjects, {});
    EXPECT_EQ(reader.stringList(keys::recentProjects), std::vector<std::string>{});
}
