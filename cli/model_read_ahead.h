#pragma once
// The models of a batch read ahead of their exports, on a thread of their
// own, the first model of each folder before the others (the models of one
// folder tend to share their textures): the texture files a model read ahead
// names are then prepared on the shared textures' helper threads while the
// exports before it write, and the worker that reaches the model finds it
// read and its textures ready or under way. A worker that reaches a model the
// reader has not begun reads it itself, so a slow reader never holds the
// workers up.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "document/status.h"
#include "host/model_file.h"

namespace keelmark {
class SharedTextures;
}

namespace keelmark::cli {

class ModelReadAhead {
public:
    // `models` in the order their exports start, each read with `options` (as
    // every export of the batch reads its model); `textures`, when given,
    // prepares the textures of each model read ahead. Only models less than
    // `depth` places beyond the last one begun are read ahead, and only while
    // fewer than `held` are read and not taken; none once `stop` turns true.
    ModelReadAhead(std::vector<std::string> models, ModelFileOptions options, SharedTextures* textures,
                   std::size_t depth, std::size_t held, const std::atomic<bool>& stop);
    ModelReadAhead(const ModelReadAhead&) = delete;
    ModelReadAhead& operator=(const ModelReadAhead&) = delete;
    // Waits for the model being read; the models read and not taken are let go.
    ~ModelReadAhead();

    // Model `index`, as LoadModelFile(models[index], options) gives it: read
    // ahead, or read here when the reader has not begun it. Each model is taken once.
    Status take(std::size_t index, const ModelFileOptions& options, LoadedModel& loaded);

private:
    enum class State { waiting, reading, read, leftToWorker, taken };
    struct Model {
        State state = State::waiting;
        Status status;
        LoadedModel loaded;
    };

    std::optional<std::size_t> nextToRead() const;
    void readAhead();

    const std::vector<std::string> paths_;
    const ModelFileOptions options_;
    SharedTextures* const textures_;
    const std::size_t depth_;
    const std::size_t maxHeld_;
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;  // a model read or begun, or the end
    std::vector<Model> models_;
    std::vector<bool> firstOfFolder_;  // of each model: whether it is the first of its folder
    std::size_t held_ = 0;             // read and not taken
    std::size_t begun_ = 0;            // past the last model a worker has begun
    bool closing_ = false;
    std::thread reader_;  // last: started once the rest is in place
};

}  // namespace keelmark::cli
