#include "ui/settings_profile_qt.h"

namespace keelmark {

namespace {

QString KeyOf(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + '/' + QString::fromStdString(key);
}

}  // namespace

SettingsProfile::SettingsProfile()
    : settings_(QSettings::IniFormat, QSettings::UserScope, kProfileOrganisation, kProfileApplication) {}

std::optional<std::string> SettingsProfile::readString(const std::string& section, const std::string& key) {
    const QVariant value = settings_.value(KeyOf(section, key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().toStdString();
}

// A value that is not a number reads as 0, as the profile has always read it.
std::optional<int> SettingsProfile::readInt(const std::string& section, const std::string& key) {
    const QVariant value = settings_.value(KeyOf(section, key));
    if (!value.isValid()) return std::nullopt;
    return value.toString().trimmed().toInt();
}

void SettingsProfile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    settings_.setValue(KeyOf(section, key), QString::fromStdString(value));
    settings_.sync();
}

void SettingsProfile::writeInt(const std::string& section, const std::string& key, int value) {
    settings_.setValue(KeyOf(section, key), value);
    settings_.sync();
}

}  // namespace keelmark
