#include "document/mesh_name_registry.h"

namespace keelmark {

MeshNameRegistry& MeshNameRegistry::instance() {
    static MeshNameRegistry registry;
    return registry;
}

void MeshNameRegistry::registerName(std::uint32_t id, std::string_view name) {
    name = name.substr(0, kMaxName);
    const std::lock_guard lock(mutex_);
    firstWithId_.try_emplace(id, entries_.size());
    entries_.push_back({id, static_cast<std::uint32_t>(name.size()), names_.size()});
    names_ += name;
}

std::optional<std::string> MeshNameRegistry::lookUp(std::uint32_t id) const {
    const std::lock_guard lock(mutex_);
    const auto found = firstWithId_.find(id);
    if (found == firstWithId_.end()) return std::nullopt;
    const Entry& entry = entries_[found->second];
    return names_.substr(entry.at, entry.length);
}

std::size_t MeshNameRegistry::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

void MeshNameRegistry::reset() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
    names_.clear();
    firstWithId_.clear();
}

}  // namespace keelmark
