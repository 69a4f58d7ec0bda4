#include "cli/model_read_ahead.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <utility>

#include "materials/material_library.h"

namespace keelmark::cli {

ModelReadAhead::ModelReadAhead(std::vector<std::string> models, ModelFileOptions options, SharedTextures* textures,
                               std::size_t depth, std::size_t held, const std::atomic<bool>& stop)
    : paths_(std::move(models)),
      options_(std::move(options)),
      textures_(textures),
      depth_(depth),
      maxHeld_(held),
      stop_(stop),
      models_(paths_.size()),
      firstOfFolder_(paths_.size(), false) {
    std::set<std::string> folders;
    for (std::size_t i = 0; i < paths_.size(); ++i)
        firstOfFolder_[i] = folders.insert(std::filesystem::path(paths_[i]).parent_path().string()).second;
    try {
        reader_ = std::thread([this] { readAhead(); });
    } catch (const std::exception&) {
        // Without a thread of its own, every worker reads its model itself.
    }
}

ModelReadAhead::~ModelReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable()) reader_.join();
}

// The model to read next among those less than `depth` places beyond the
// last one begun, unless enough are held: the first of a folder, whose
// textures the models after it are likely to want, else the first one waiting.
std::optional<std::size_t> ModelReadAhead::nextToRead() const {
    if (held_ >= maxHeld_) return std::nullopt;
    std::optional<std::size_t> first;
    for (std::size_t i = begun_; i < std::min(models_.size(), begun_ + depth_); ++i) {
        if (models_[i].state != State::waiting) continue;
        if (firstOfFolder_[i]) return i;
        if (!first) first = i;
    }
    return first;
}

void ModelReadAhead::readAhead() {
    for (;;) {
        std::size_t i = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return closing_ || stop_.load() || nextToRead(); });
            if (closing_ || stop_.load()) return;
            i = *nextToRead();
            models_[i].state = State::reading;
        }
        LoadedModel loaded;
        Status status;
        State state = State::read;
        try {
            status = LoadModelFile(paths_[i], options_, loaded);
            if (status.ok() && textures_) PrepareTexturesAhead(loaded.model.get(), *textures_);
        } catch (const std::exception&) {
            // On this thread nothing may escape: the worker that takes the model reads it itself.
            state = State::leftToWorker;
        }
        {
            const std::lock_guard lock(mutex_);
            models_[i].status = std::move(status);
            models_[i].loaded = std::move(loaded);
            models_[i].state = state;
            if (state == State::read) ++held_;
        }
        changed_.notify_all();
    }
}

Status ModelReadAhead::take(std::size_t index, const ModelFileOptions& options, LoadedModel& loaded) {
    std::unique_lock lock(mutex_);
    Model& model = models_[index];
    begun_ = std::max(begun_, index + 1);
    changed_.notify_all();
    changed_.wait(lock, [&] { return model.state != State::reading; });
    if (model.state == State::waiting || model.state == State::leftToWorker) {
        model.state = State::taken;
        lock.unlock();
        return LoadModelFile(paths_[index], options, loaded);
    }
    model.state = State::taken;
    --held_;
    changed_.notify_all();
    loaded = std::move(model.loaded);
    return std::move(model.status);
}

}  // namespace keelmark::cli
