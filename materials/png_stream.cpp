#include "materials/png_stream.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <optional>

#include "document/worker_threads.h"

namespace keelmark {
namespace {

// ---- filtering ----------------------------------------------------------

enum Filter : std::uint8_t { none, sub, up, average, paeth };
constexpr int kFilters = 5;

// Each row is held after as many zero bytes as a pixel has, the left
// neighbours of its first pixel, so that every byte is filtered alike.
constexpr std::size_t kMaxPixelBytes = 4;

// In 16-bit arithmetic, which the compiler runs eight bytes a step.
inline std::uint8_t paethPredictor(std::uint8_t left, std::uint8_t above, std::uint8_t aboveLeft) {
    const std::int16_t a = left, b = above, c = aboveLeft;
    const auto pa = static_cast<std::int16_t>(std::abs(b - c));
    const auto pb = static_cast<std::int16_t>(std::abs(a - c));
    const auto pc = static_cast<std::int16_t>(std::abs(a + b - 2 * c));
    return pa <= pb && pa <= pc ? left : pb <= pc ? above : aboveLeft;
}

// What a filtered row weighs in the choice: the sum of its bytes' distances
// from zero, read as signed.
std::uint32_t weightOf(const std::uint8_t* bytes, std::size_t size) {
    // Summed in runs short enough for 16 bits, which take twice the bytes a step.
    constexpr std::size_t kRun = 256;
    std::uint32_t sum = 0;
    for (std::size_t start = 0; start < size; start += kRun) {
        const std::size_t end = std::min(size, start + kRun);
        std::uint16_t run = 0;
        for (std::size_t x = start; x < end; ++x) {
            run = static_cast<std::uint16_t>(run + std::min(bytes[x], static_cast<std::uint8_t>(-bytes[x])));
        }
        sum += run;
    }
    return sum;
}

// The rows a row is filtered into, each of `size` bytes: every filter but
// none, whose row is the row itself.
struct FilteredWays {
    std::uint8_t* sub;
    std::uint8_t* up;
    std::uint8_t* average;
    std::uint8_t* paeth;
};

// `row` filtered every way, `prior` being the row above; both with their zero
// bytes before them. Each byte depends on unfiltered bytes alone, so that
// the loops run many bytes a step.
void filterEveryWay(const std::uint8_t* __restrict row, const std::uint8_t* __restrict prior, std::size_t size,
                    std::size_t bpp, const FilteredWays& out) {
    const std::uint8_t* __restrict left = row - bpp;
    const std::uint8_t* __restrict aboveLeft = prior - bpp;
    std::uint8_t* __restrict subOut = out.sub;
    std::uint8_t* __restrict upOut = out.up;
    std::uint8_t* __restrict averageOut = out.average;
    std::uint8_t* __restrict paethOut = out.paeth;
    for (std::size_t x = 0; x < size; ++x) {
        const std::uint8_t byte = row[x], l = left[x], a = prior[x];
        subOut[x] = static_cast<std::uint8_t>(byte - l);
        upOut[x] = static_cast<std::uint8_t>(byte - a);
        // The floor of the mean, without leaving eight bits.
        averageOut[x] = static_cast<std::uint8_t>(byte - ((l & a) + ((l ^ a) >> 1)));
    }
    for (std::size_t x = 0; x < size; ++x) {
        paethOut[x] = static_cast<std::uint8_t>(row[x] - paethPredictor(left[x], prior[x], aboveLeft[x]));
    }
}

// One row as the file stores it: red, green, blue (alpha).
void toFileOrder(const std::uint8_t* pixels, std::size_t width, int channels, std::uint8_t* out) {
    for (std::size_t x = 0; x < width; ++x, pixels += channels, out += channels) {
        out[0] = pixels[2];
        out[1] = pixels[1];
        out[2] = pixels[0];
        if (channels == 4) out[3] = pixels[3];
    }
}

// Rows [first, last) of the image, each its filter byte and its bytes
// filtered the way that weighs least (the first of equal weights).
void filterRows(const PngRows& rows, std::uint32_t first, std::uint32_t last, std::uint8_t* out) {
    const std::size_t size = std::size_t{rows.width} * static_cast<std::size_t>(rows.channels);
    const std::size_t bpp = static_cast<std::size_t>(rows.channels);
    const std::size_t held = kMaxPixelBytes + size;
    // Zeros: the bytes before each row, and the row above the first.
    auto scratch = std::make_unique<std::uint8_t[]>(2 * held + 4 * size);
    std::uint8_t* prior = scratch.get() + kMaxPixelBytes;
    std::uint8_t* row = prior + held;
    std::uint8_t* filtered = row + size;
    const FilteredWays ways{filtered, filtered + size, filtered + 2 * size, filtered + 3 * size};
    if (first > 0) toFileOrder(rows.pixels + (first - 1) * size, rows.width, rows.channels, prior);
    for (std::uint32_t y = first; y < last; ++y, out += size + 1) {
        toFileOrder(rows.pixels + y * size, rows.width, rows.channels, row);
        filterEveryWay(row, prior, size, bpp, ways);
        const std::uint8_t* filteredBy[kFilters] = {row, ways.sub, ways.up, ways.average, ways.paeth};
        std::uint32_t weights[kFilters];
        for (int f = 0; f < kFilters; ++f) weights[f] = weightOf(filteredBy[f], size);
        const auto chosen = std::min_element(weights, weights + kFilters) - weights;
        out[0] = static_cast<std::uint8_t>(chosen);
        std::memcpy(out + 1, filteredBy[chosen], size);
        std::swap(prior, row);
    }
}

// ---- deflating ------------------------------------------------------------

// Filtered rows are mostly small differences with runs of zeros among them:
// run lengths (matches one byte back) and Huffman codes alone take most
// textures smaller than level 1's search for matches, in half the time. Rows
// that repeat patterns further back (grey stored as colour, drawn images)
// take level 1's matches far smaller: each piece deflates its first bytes
// both ways, then the whole piece the way that made them smaller.
enum Way { runs, matches };
constexpr int kWays = 2;
constexpr int kStrategyOf[kWays] = {Z_RLE, Z_DEFAULT_STRATEGY};
constexpr int kLevel = 1;  // the fastest search for matches; any level but 0 lets Z_RLE decide
constexpr std::size_t kTrialBytes = 4096;
constexpr std::size_t kTrialRoom = 2 * kTrialBytes;  // deflate adds a few bytes at most
constexpr int kWindowBits = 15;
constexpr int kMemoryLevel = 8;
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};  // a 32 KB window, the fastest level
constexpr std::size_t kAdlerBytes = 4;
constexpr std::size_t kFlushMargin = 16;  // the empty stored block a sync flush ends with

// A chunk of the file: the length of its data (4 bytes, big-endian), its
// type (4 letters), its data, and the CRC-32 of its type and data (4 bytes,
// big-endian).
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkTail = 4;

void putBigEndian(std::uint32_t value, std::uint8_t* out) {
    for (int shift = 24; shift >= 0; shift -= 8) *out++ = static_cast<std::uint8_t>(value >> shift);
}

// Writes the frame of the chunk whose data stands at `chunk` + kChunkHead,
// with room for its CRC after it.
void frameChunk(const char* type, std::uint8_t* chunk, std::size_t dataBytes) {
    putBigEndian(static_cast<std::uint32_t>(dataBytes), chunk);
    std::memcpy(chunk + 4, type, 4);
    const auto crc = crc32(0, chunk + 4, static_cast<uInt>(4 + dataBytes));
    putBigEndian(static_cast<std::uint32_t>(crc), chunk + kChunkHead + dataBytes);
}

struct Piece {
    std::uint32_t firstRow;
    std::uint32_t lastRow;
    // The piece's IDAT chunk, framed but for the last piece's, whose stream
    // the Adler-32 of the whole image closes.
    std::unique_ptr<std::uint8_t[]> chunk;
    std::size_t dataBytes = 0;
    std::uint32_t adler = 0;
    std::size_t filteredBytes = 0;
};

// What a thread makes a piece with, kept from piece to piece: memory fresh
// from the system is cleared page by page, which for a new deflate state and
// row buffer each piece costs about as much as filtering the rows.
struct Workspace {
    z_stream streams[kWays]{};
    bool open[kWays] = {};
    std::unique_ptr<std::uint8_t[]> filtered;
    std::size_t capacity = 0;
    std::uint8_t trial[kTrialRoom];

    Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace() {
        for (int way = 0; way < kWays; ++way) {
            if (open[way]) deflateEnd(&streams[way]);
        }
    }

    // A deflate stream of that way at its start; null when zlib has no memory.
    z_stream* start(Way way) {
        z_stream& stream = streams[way];
        if (open[way]) return deflateReset(&stream) == Z_OK ? &stream : nullptr;
        open[way] = deflateInit2(&stream, kLevel, Z_DEFLATED, -kWindowBits, kMemoryLevel, kStrategyOf[way]) == Z_OK;
        return open[way] ? &stream : nullptr;
    }

    std::uint8_t* rowsOf(std::size_t bytes) {
        if (bytes > capacity) {
            filtered = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
            capacity = bytes;
        }
        return filtered.get();
    }
};

// The workspaces not in use, until no thread is making pieces.
class WorkspacePool {
public:
    std::unique_ptr<Workspace> take() {
        std::lock_guard lock(mutex_);
        if (free_.empty()) return std::make_unique<Workspace>();
        std::unique_ptr<Workspace> workspace = std::move(free_.back());
        free_.pop_back();
        return workspace;
    }
    void give(std::unique_ptr<Workspace> workspace) {
        std::lock_guard lock(mutex_);
        free_.push_back(std::move(workspace));
    }
    void clear() {
        std::vector<std::unique_ptr<Workspace>> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(free_);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Workspace>> free_;
};

WorkspacePool& workspaces() {
    static WorkspacePool shared;
    return shared;
}

// `size` bytes deflated into `out`, which has `room` for them; the stream
// flushed to a byte boundary or, for the last piece, finished. Gives how
// many bytes it made, or nothing when zlib failed or the room ran out.
std::optional<std::size_t> deflateInto(z_stream& z, std::uint8_t* bytes, std::size_t size, std::uint8_t* out,
                                       std::size_t room, bool last) {
    z.next_in = bytes;
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(room);
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) return std::nullopt;
    return room - z.avail_out;
}

// The way that deflates the first bytes of the piece smaller, runs when
// they come out equal; nothing when zlib failed.
std::optional<Way> wayFor(std::uint8_t* filtered, std::size_t size, Workspace& workspace) {
    std::size_t made[kWays];
    for (Way way : {runs, matches}) {
        z_stream* z = workspace.start(way);
        const std::optional<std::size_t> bytes =
            z ? deflateInto(*z, filtered, std::min(size, kTrialBytes), workspace.trial, kTrialRoom, false)
              : std::nullopt;
        if (!bytes) return std::nullopt;
        made[way] = *bytes;
    }
    return made[matches] < made[runs] ? matches : runs;
}

// The piece's rows filtered and deflated; false when memory or zlib failed.
bool makePiece(const PngRows& rows, Piece& piece, bool first, bool last, Workspace& workspace) {
    const std::size_t size = std::size_t{rows.width} * static_cast<std::size_t>(rows.channels) + 1;
    piece.filteredBytes = size * (piece.lastRow - piece.firstRow);
    std::uint8_t* filtered = workspace.rowsOf(std::max<std::size_t>(piece.filteredBytes, 1));
    filterRows(rows, piece.firstRow, piece.lastRow, filtered);
    piece.adler = static_cast<std::uint32_t>(adler32(1, filtered, static_cast<uInt>(piece.filteredBytes)));
    const std::optional<Way> way = wayFor(filtered, piece.filteredBytes, workspace);
    z_stream* z = way ? workspace.start(*way) : nullptr;
    if (!z) return false;
    const std::size_t room = deflateBound(z, static_cast<uLong>(piece.filteredBytes)) + kFlushMargin;
    const std::size_t start = first ? sizeof kZlibHeader : 0;
    piece.chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkHead + start + room + kAdlerBytes + kChunkTail);
    std::uint8_t* data = piece.chunk.get() + kChunkHead;
    std::memcpy(data, kZlibHeader, start);
    const std::optional<std::size_t> made = deflateInto(*z, filtered, piece.filteredBytes, data + start, room, last);
    if (!made) return false;
    piece.dataBytes = start + *made;
    if (!last) frameChunk("IDAT", piece.chunk.get(), piece.dataBytes);
    return true;
}

// The file put together: the header, the chunks of the pieces, the last
// closed with the Adler-32 of every filtered row, and the end. Each piece's
// chunk is let go once copied.
void putFileTogether(std::span<const std::uint8_t> header, std::vector<Piece>& pieces, DataBlock& file) {
    std::uint32_t adler = pieces[0].adler;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        adler = static_cast<std::uint32_t>(
            adler32_combine(adler, pieces[i].adler, static_cast<z_off_t>(pieces[i].filteredBytes)));
    }
    Piece& last = pieces.back();
    putBigEndian(adler, last.chunk.get() + kChunkHead + last.dataBytes);
    last.dataBytes += kAdlerBytes;
    frameChunk("IDAT", last.chunk.get(), last.dataBytes);
    std::uint8_t end[kChunkHead + kChunkTail];
    frameChunk("IEND", end, 0);
    std::size_t size = header.size() + sizeof end;
    for (const Piece& piece : pieces) size += kChunkHead + piece.dataBytes + kChunkTail;
    file.clear();
    file.resize(size);
    std::uint8_t* out = std::copy(header.begin(), header.end(), file.data());
    for (Piece& piece : pieces) {
        const std::size_t bytes = kChunkHead + piece.dataBytes + kChunkTail;
        out = std::copy_n(piece.chunk.get(), bytes, out);
        piece.chunk.reset();
    }
    std::copy_n(end, sizeof end, out);
}

// ---- sharing the CPUs ----------------------------------------------------

// The pieces of one image, taken one by one by whichever thread is free.
struct PieceJobs {
    std::size_t count = 0;
    std::size_t taken = 0;  // guarded by the board's lock, as are `finished` and `done`
    std::size_t finished = 0;
    bool done = false;
    std::function<void(std::size_t)> run;  // must not throw
    std::function<void()> finish;          // once every piece is made; must not throw
};

// Every image being encoded in this process posts its pieces here; the thread
// of each encode and the helpers it may start take pieces of any image, the
// oldest first, so that images encoded side by side share the CPUs.
class PieceBoard {
public:
    void post(PieceJobs& jobs) {
        std::lock_guard lock(mutex_);
        open_.push_back(&jobs);
    }

    // Runs one piece of the oldest image with pieces left; false when none is left.
    bool runOne() {
        std::unique_lock lock(mutex_);
        if (open_.empty()) return false;
        PieceJobs& jobs = *open_.front();
        const std::size_t index = jobs.taken++;
        if (jobs.taken == jobs.count) open_.pop_front();
        lock.unlock();
        jobs.run(index);
        lock.lock();
        if (++jobs.finished < jobs.count) return true;
        lock.unlock();
        jobs.finish();
        lock.lock();
        jobs.done = true;
        done_.notify_all();
        return true;
    }

    void waitFor(PieceJobs& jobs) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return jobs.done; });
    }

    // Reserves this thread and up to `helpers` more among the CPUs not yet
    // working on the board; gives how many helpers to start.
    std::size_t reserve(std::size_t helpers) {
        const std::size_t cpus = UsableCpuCount();
        std::size_t working = working_.load();
        std::size_t granted = 0;
        do {
            const std::size_t idle = cpus > working + 1 ? cpus - working - 1 : 0;
            granted = std::min(helpers, idle);
        } while (!working_.compare_exchange_weak(working, working + 1 + granted));
        return granted;
    }

    void leave(std::size_t threads) { working_ -= threads; }
    bool idle() const { return working_ == 0; }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<PieceJobs*> open_;
    std::atomic<std::size_t> working_{0};  // threads taking pieces
};

PieceBoard& board() {
    static PieceBoard shared;
    return shared;
}

void runPieces(PieceJobs& jobs) {
    PieceBoard& pieces = board();
    pieces.post(jobs);
    const std::size_t reserved = 1 + pieces.reserve(jobs.count - 1);
    std::atomic<std::size_t> started{0};
    RunOnThreads(reserved, [&] {
        ++started;
        while (pieces.runOne()) {
        }
        pieces.leave(1);
    });
    // Helpers the system refused to start leave their places too.
    pieces.leave(reserved - started);
    pieces.waitFor(jobs);
    if (pieces.idle()) workspaces().clear();
}

}  // namespace

bool MakePngFile(const PngRows& rows, std::span<const std::uint8_t> header, std::size_t pieceBytes, DataBlock& file,
                 std::string& failure) {
    const std::size_t rowBytes = std::size_t{rows.width} * static_cast<std::size_t>(rows.channels) + 1;
    const std::size_t rowsPerPiece = std::max<std::size_t>(1, pieceBytes / rowBytes);
    const std::size_t count = std::max<std::size_t>(1, (rows.height + rowsPerPiece - 1) / rowsPerPiece);
    std::vector<Piece> pieces(count);
    for (std::size_t i = 0; i < count; ++i) {
        pieces[i].firstRow = static_cast<std::uint32_t>(std::min<std::size_t>(i * rowsPerPiece, rows.height));
        pieces[i].lastRow = static_cast<std::uint32_t>(std::min<std::size_t>((i + 1) * rowsPerPiece, rows.height));
    }
    std::atomic<bool> failed{false};
    PieceJobs jobs;
    jobs.count = count;
    // On helper threads, where an exception must not escape.
    jobs.run = [&](std::size_t i) {
        bool made = false;
        try {
            std::unique_ptr<Workspace> workspace = workspaces().take();
            made = makePiece(rows, pieces[i], i == 0, i + 1 == count, *workspace);
            workspaces().give(std::move(workspace));
        } catch (const std::bad_alloc&) {
        }
        if (!made) failed = true;
    };
    jobs.finish = [&] {
        if (failed) return;
        try {
            putFileTogether(header, pieces, file);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    };
    runPieces(jobs);
    if (!failed) return true;
    file.clear();
    failure = "out of memory";
    return false;
}

}  // namespace keelmark
