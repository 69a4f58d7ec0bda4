/*
 * Defines how settings are read and written by section and key, with an implementation that keeps
 * them in a map. A read returns nothing for an absent key, so a caller can tell that from an empty
 * text or a 0 and apply its own default. MemoryProfile stores integers as text too, so its integer
 * methods go through the string ones.
 */
#pragma once
// The application profile: named sections of keys holding texts and integers.

#include <map>
#include <optional>
#include <string>

namespace keelmark {

class Profile {
public:
    virtual ~Profile() = default;
    virtual std::optional<std::string> readString(const std::string& section, const std::string& key) = 0;
    virtual std::optional<int> readInt(const std::string& section, const std::string& key) = 0;
    virtual void writeString(const std::string& section, const std::string& key, const std::string& value) = 0;
    virtual void writeInt(const std::string& section, const std::string& key, int value) = 0;
};

// A profile held in memory only: the command line's, and the tests'.
class MemoryProfile : public Profile {
public:
    std::optional<std::string> readString(const std::string& section, const std::string& key) override {
        auto it = values_.find(section + "/" + key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int> readInt(const std::string& section, const std::string& key) override {
        auto text = readString(section, key);
        if (!text) return std::nullopt;
        try {
            // stoi accepts a leading number, so "12px" reads as 12. It throws when there is no
            // number or it does not fit an int, and the value then reads as 0.
            return std::stoi(*text);
        } catch (...) {
            return 0;
        }
    }
    void writeString(const std::string& section, const std::string& key, const std::string& value) override {
        values_[section + "/" + key] = value;
    }
    void writeInt(const std::string& section, const std::string& key, int value) override {
        writeString(section, key, std::to_string(value));
    }
    const std::map<std::string, std::string>& values() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

}  // namespace keelmark
