#include "ui/settings_profile_qt.h"

namespace keelmark {

namespace {

QString keyOf(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

}  // namespace

SettingsProfile::SettingsProfile()
    : settings_(QSettings::IniFormat, QSettings::UserScope, kProfileOrganisation, kProfileApplication) {}

// An unquoted text with commas in it (a path edited by hand) reads as a list;
// it is joined back together.
std::optional<std::string> SettingsProfile::readString(const std::string& section, const std::string& key) {
    const QVariant value = settings_.value(keyOf(section, key));
    if (!value.isValid()) return std::nullopt;
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',').toStdString();
    return value.toString().toStdString();
}

// A value that is not a number reads as 0.
std::optional<int> SettingsProfile::readInt(const std::string& section, const std::string& key) {
    const QVariant value = settings_.value(keyOf(section, key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().trimmed().toInt();  // 0 when it is no number
}

void SettingsProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    settings_.setValue(keyOf(section, key), QString::fromStdString(value));
    settings_.sync();
}

void SettingsProfile::writeInt(const std::string& section, const std::string& key, int value) {
    settings_.setValue(keyOf(section, key), value);
    settings_.sync();
}

}  // namespace keelmark
