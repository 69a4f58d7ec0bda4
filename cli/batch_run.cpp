#include "cli/batch_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>

#include "cli/commands.h"
#include "document/worker_threads.h"

namespace keelmark::cli {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// "12 s", "2:05": the time left, whole seconds rounded up.
std::string timeLeft(double seconds) {
    const int whole = static_cast<int>(std::ceil(seconds));
    char text[32];
    if (whole < 60)
        std::snprintf(text, sizeof text, "%d s", whole);
    else
        std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
    return text;
}

// "0.42 s", "12.3 s", "2:05".
std::string duration(double seconds) {
    char text[32];
    if (seconds < 10)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds < 60)
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    else
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
    return text;
}

const char* endWord(ItemEnd end, const BatchSettings& settings) {
    switch (end) {
    case ItemEnd::done: return settings.doneWord;
    case ItemEnd::failed: return settings.failedWord;
    case ItemEnd::skipped: return "skipped";
    case ItemEnd::interrupted: return "interrupted";
    case ItemEnd::notStarted: return "not started";
    }
    return "";
}

// What the run prints as the items end: each item's held-back messages, a
// line for it, and on a terminal the progress line below them, rewritten in place.
class Progress {
public:
    Progress(std::size_t total, const BatchSettings& settings)
        : total_(total), settings_(settings), start_(Clock::now()) {}

    void finished(const BatchItem& item, const std::string& out, const std::string& err) {
        const std::lock_guard lock(mutex_);
        ++done_;
        clearLine();
        std::cout << out << std::flush;
        std::cerr << err;
        const bool failure = item.end == ItemEnd::failed || item.end == ItemEnd::interrupted;
        if (failure || (!settings_.quiet && !settings_.terminal)) std::cerr << itemLine(item) << '\n';
        if (settings_.terminal && !settings_.quiet) drawLine(item);
        std::cerr << std::flush;
    }

    void end() {
        const std::lock_guard lock(mutex_);
        clearLine();
        std::cerr << std::flush;
    }

private:
    std::string counter() const { return "[" + std::to_string(done_) + "/" + std::to_string(total_) + "]"; }

    std::string itemLine(const BatchItem& item) const {
        std::string line = counter() + " " + endWord(item.end, settings_) + " " + item.input;
        if (item.end == ItemEnd::done && !item.outputs.empty())
            line += " -> " + RelativeToWorkingFolder(item.outputs[0]);
        if (!item.message.empty() && item.end != ItemEnd::interrupted) line += ": " + item.message;
        return line + " (" + duration(item.seconds) + ")";
    }

    void drawLine(const BatchItem& item) {
        const double elapsed = secondsSince(start_);
        const double left = elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_);
        const int percent = static_cast<int>(100 * done_ / std::max<std::size_t>(total_, 1));
        std::cerr << counter() << ' ' << percent << "% " << item.input;
        if (done_ < total_) std::cerr << ", " << timeLeft(left) << " left";
        lineShown_ = true;
    }

    void clearLine() {
        if (lineShown_) std::cerr << "\r\033[K";
        lineShown_ = false;
    }

    const std::size_t total_;
    const BatchSettings& settings_;
    const Clock::time_point start_;
    std::mutex mutex_;
    std::size_t done_ = 0;
    bool lineShown_ = false;
};

BatchItem runItem(std::size_t index, const std::string& input, const BatchWork& work, std::ostream& out,
                  std::ostream& err) {
    const Clock::time_point start = Clock::now();
    BatchItem item;
    try {
        item = work(index, out, err);
    } catch (const std::bad_alloc&) {
        item.end = ItemEnd::failed;
        item.message = "there is not enough memory for it";
        err << "keelmark: " << input << ": " << item.message << '\n';
    } catch (const std::exception& error) {
        // On a worker thread nothing may escape: the item fails, the others go on.
        item.end = ItemEnd::failed;
        item.message = error.what();
        err << "keelmark: " << input << ": " << item.message << '\n';
    }
    item.input = input;
    item.seconds = secondsSince(start);
    return item;
}

std::atomic<bool> gInterrupted{false};
constexpr int kCaught[] = {SIGINT, SIGTERM};
struct sigaction gBefore[std::size(kCaught)];  // the actions the guard took over

// The first signal stops the run; the actions from before the guard take the next.
extern "C" void onInterrupt(int signal) {
    gInterrupted.store(true);
    for (std::size_t i = 0; i < std::size(kCaught); ++i) {
        if (kCaught[i] == signal) sigaction(signal, &gBefore[i], nullptr);
    }
}

}  // namespace

std::vector<BatchItem> RunBatch(const std::vector<std::string>& inputs, const BatchSettings& settings,
                                const BatchWork& work, const std::atomic<bool>& stop) {
    std::vector<BatchItem> items(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) items[i].input = inputs[i];
    Progress progress(inputs.size(), settings);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        while (!stop.load() && !(settings.failFast && failed.load())) {
            const std::size_t i = next++;
            if (i >= inputs.size()) return;
            std::ostringstream out, err;
            BatchItem item = runItem(i, inputs[i], work, out, err);
            if (item.end == ItemEnd::failed) failed.store(true);
            progress.finished(item, out.str(), err.str());
            items[i] = std::move(item);
        }
    };
    RunOnThreads(std::min(settings.workers, inputs.size()), worker);
    progress.end();
    return items;
}

BatchItem FailedItem(const Status& status, std::ostream& err) {
    err << "keelmark: " << status.message() << '\n';
    BatchItem item;
    item.end = ItemEnd::failed;
    item.message = status.message();
    return item;
}

BatchSettings CommandBatchSettings(std::size_t workers, bool failFast, bool quiet) {
    BatchSettings settings;
    settings.workers = workers;
    settings.failFast = failFast;
    settings.quiet = quiet;
    settings.terminal = isatty(STDERR_FILENO);
    return settings;
}

std::size_t CountEnded(const std::vector<BatchItem>& items, ItemEnd end) {
    return static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [end](const BatchItem& item) { return item.end == end; }));
}

std::string BatchSummary(const std::vector<BatchItem>& items, const BatchSettings& settings, double seconds) {
    std::string line;
    for (ItemEnd end : {ItemEnd::done, ItemEnd::failed, ItemEnd::skipped, ItemEnd::interrupted, ItemEnd::notStarted}) {
        const std::size_t count = CountEnded(items, end);
        const bool always = end == ItemEnd::done || end == ItemEnd::failed;
        if (count == 0 && !always) continue;
        if (end == ItemEnd::skipped && std::string(settings.doneWord) != "exported") continue;
        line += (line.empty() ? "" : ", ") + std::string(endWord(end, settings)) + " " + std::to_string(count);
    }
    line += " in " + duration(seconds);
    for (ItemEnd end : {ItemEnd::failed, ItemEnd::interrupted}) {
        std::string named;
        for (const BatchItem& item : items) {
            if (item.end == end) named += (named.empty() ? "" : ", ") + item.input;
        }
        if (!named.empty()) line += std::string("; ") + endWord(end, settings) + ": " + named;
    }
    return line;
}

InterruptGuard::InterruptGuard() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kCaught); ++i) {
        // A signal that the program was started to ignore (a job in the background) stays ignored.
        if (sigaction(kCaught[i], nullptr, &gBefore[i]) == 0 && gBefore[i].sa_handler == SIG_IGN) continue;
        sigaction(kCaught[i], &action, nullptr);
    }
}

InterruptGuard::~InterruptGuard() {
    for (std::size_t i = 0; i < std::size(kCaught); ++i) sigaction(kCaught[i], &gBefore[i], nullptr);
}

const std::atomic<bool>& InterruptGuard::interrupted() { return gInterrupted; }

int InterruptGuard::exitStatus() { return gInterrupted.load() ? kExitInterrupted : 0; }

std::string RelativeToWorkingFolder(const std::string& path) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (error || !std::filesystem::path(path).is_absolute()) return path;
    const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(current);
    if (relative.empty() || *relative.begin() == "..") return path;
    return relative.string();
}

}  // namespace keelmark::cli
