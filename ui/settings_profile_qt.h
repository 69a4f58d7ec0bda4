#pragma once
// The dialog's profile kept by QSettings in INI form at the user's standard
// location: $XDG_CONFIG_HOME/Keelmark/keelmark_cmp.ini (~/.config when unset).
// Both names are given explicitly, so whatever host loads the plug-in the file
// is the same, and the host's own application names are left alone.

#include <QSettings>

#include "ui/profile.h"

namespace keelmark {

inline constexpr const char* kProfileOrganisation = "Keelmark";
// Named after the plug-in library, libkeelmark_cmp.so.
inline constexpr const char* kProfileApplication = "keelmark_cmp";

class SettingsProfile : public Profile {
public:
    SettingsProfile();

    std::optional<std::string> readString(const std::string& section, const std::string& key) override;
    std::optional<int> readInt(const std::string& section, const std::string& key) override;
    // Each write reaches the file at once.
    void writeString(const std::string& section, const std::string& key, const std::string& value) override;
    void writeInt(const std::string& section, const std::string& key, int value) override;

    QString fileName() const { return settings_.fileName(); }

private:
    QSettings settings_;
};

}  // namespace keelmark
