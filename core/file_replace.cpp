#include "core/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/core_messages.h"
#include "core/exception.h"
#include "core/stream.h"
#include "core/strutil.h"

namespace kestrane {

namespace {

// Flushes the file's data to the disk before the rename makes it the target:
// without it a crash soon after could leave the new name on empty blocks.
bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

}  // namespace

std::string ReplacementTempName(const std::string& target) { return target + ".tmp~"; }

// The temporary is removed with unlink, never remove: a folder of that name
// is not ours to delete (and makes the write fail, as it should).
void ReplaceFile(const std::string& target, const std::function<void(const std::string& temp)>& write) {
  const std::string temp = ReplacementTempName(target);
  ::unlink(temp.c_str());
  try {
    write(temp);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (!SyncFile(temp)) {
    ::unlink(temp.c_str());
    throw EWriteError(msg::kWriteError);
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EFCreateError(Format(msg::kFCreateError, target.c_str(), std::strerror(error)));
  }
}

void ReplaceFileBytes(const std::string& target, const std::vector<uint8_t>& bytes) {
  ReplaceFile(target, [&bytes](const std::string& temp) {
    TFileStream f(temp, fmCreate);
    f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  });
}

}  // namespace kestrane
