#include "platform/qt/QtSettings.h"

#include <QStringList>

namespace brim::platform {

namespace {
// QSettings treats '/' as a group separator and INI files mangle some
// characters; our keys contain dots only, which both formats keep as they are.
QString qkey(const std::string& key) { return QString::fromStdString(key); }
}  // namespace

QtSettings::QtSettings()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "BrimLoft", "BrimLoft")) {}

QtSettings::QtSettings(const QString& fileName)
    : settings_(std::make_unique<QSettings>(fileName, QSettings::IniFormat)) {}

std::optional<std::string> QtSettings::string(const std::string& key) const {
    QVariant v = settings_->value(qkey(key));
    if (!v.isValid() || v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString().toStdString();
}

void QtSettings::setString(const std::string& key, const std::string& value) {
    settings_->setValue(qkey(key), QString::fromStdString(value));
}

std::optional<bool> QtSettings::boolean(const std::string& key) const {
    QVariant v = settings_->value(qkey(key));
    if (!v.isValid()) return std::nullopt;
    // INI files give back strings; accept exactly what setBoolean writes.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    const QString s = v.toString();
    if (s == "true") return true;
    if (s == "false") return false;
    return std::nullopt;
}

void QtSettings::setBoolean(const std::string& key, bool value) {
    settings_->setValue(qkey(key), value);
}

std::optional<std::vector<std::string>> QtSettings::stringList(const std::string& key) const {
    QVariant v = settings_->value(qkey(key));
    if (!v.isValid()) return std::nullopt;
    // An INI file stores a one-element list as a plain string.
    if (v.typeId() == QMetaType::QString) return std::vector<std::string>{v.toString().toStdString()};
    if (v.typeId() != QMetaType::QStringList && v.typeId() != QMetaType::QVariantList) return std::nullopt;
    std::vector<std::string> out;
    for (const QString& s : v.toStringList()) out.push_back(s.toStdString());
    return out;
}

void QtSettings::setStringList(const std::string& key, const std::vector<std::string>& value) {
    QStringList list;
    for (const auto& s : value) list << QString::fromStdString(s);
    // An empty list would read back as absent from an INI file; keep the
    // distinction by storing an explicit empty QStringList variant.
    settings_->setValue(qkey(key), QVariant::fromValue(list));
}

void QtSettings::remove(const std::string& key) {
    settings_->remove(qkey(key));
}

void QtSettings::sync() {
    settings_->sync();
}

QtSettings& QtSettings::user() {
    static auto* settings = new QtSettings();
    return *settings;
}

}  // namespace brim::platform
