#pragma once
// Small helpers the codecs share.
#include <cstdint>

namespace kestrane {

// Readers that tolerate a short stream (its missing rows keep the bitmap's
// initial contents) still refuse a header that asks for far more pixel data
// than the stream holds, before anything is allocated: more than twice the
// bytes present plus 64 KiB is not a cut-off file but a lie.
inline bool ExceedsData(uint64_t needed, uint64_t present) { return needed > 2 * present + 65536; }

}  // namespace kestrane
