#pragma once
// A data block that several owners hold at once and none changes: a converted
// texture is kept between builds and hangs in the model document and the
// material document alike, as one copy of its bytes. The last owner to let go
// frees it; owners on different threads may take and drop it side by side.

#include <memory>
#include <utility>

#include "document/block_allocator.h"

namespace keelmark {

using SharedBlock = std::shared_ptr<const DataBlock>;

// Takes the block's bytes over without copying them; throws std::bad_alloc.
inline SharedBlock ShareBlock(DataBlock block) { return std::make_shared<const DataBlock>(std::move(block)); }

}  // namespace keelmark
