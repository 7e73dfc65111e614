#pragma once
// Replacing a file whole or not at all. The new contents are written to a
// temporary file beside the target (the same folder, so the rename stays on
// one file system), flushed to the disk and renamed over the target: a reader
// sees the old file or the new one, never a part, and a writer that fails
// part-way (an unreadable input, a full disk) leaves the old file as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrane {

// The temporary file ReplaceFile writes for target: target + ".tmp~".
std::string ReplacementTempName(const std::string& target);

// Calls write with the temporary file's name (a stale temporary removed
// first); write makes the file there. Then syncs it and renames it over
// target. When write throws, or the sync or the rename fails, the temporary
// is removed: write's exception goes on, a failed sync raises EWriteError and
// a failed rename EFCreateError "Cannot create file" naming target.
void ReplaceFile(const std::string& target, const std::function<void(const std::string& temp)>& write);

// ReplaceFile with the bytes as the new contents.
void ReplaceFileBytes(const std::string& target, const std::vector<uint8_t>& bytes);

}  // namespace kestrane
