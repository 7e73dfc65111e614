// The X-file loader behind TModelX: assimp reads the file from memory and its
// meshes become the mesh groups. Compressed X files are inflated here, so
// that every block is checked against the bytes that are really there before
// the file reaches the importer.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/scope_guard.h"
#include "models/model_x.h"

namespace kestrane {

namespace {

constexpr size_t kXHeaderSize = 16;
// A compressed file's blocks hold at most 32 KB each; their total is capped
// so that a small file cannot inflate to gigabytes (the model itself keeps at
// most 65535 vertices).
constexpr size_t kXMaxInflated = size_t{64} << 20;

// Inflates the MSZIP blocks of a compressed X file (format "tzip" or "bzip")
// into the equivalent uncompressed file ("txt " or "bin "). False when a
// block or the size in the header does not hold.
bool InflateMSZip(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  try {
    BinaryReader r(data, size);
    r.Skip(kXHeaderSize);
    const uint32_t total = r.U32();  // the whole uncompressed file, header included
    if (total < kXHeaderSize || total - kXHeaderSize > kXMaxInflated) return false;
    out.assign(data, data + kXHeaderSize);
    std::memcpy(out.data() + 8, std::memcmp(data + 8, "tzip", 4) == 0 ? "txt " : "bin ", 4);
    out.reserve(total);

    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    TScopeGuard end{[&] { inflateEnd(&z); }};

    while (r.Remaining() > 0) {
      const uint16_t block_size = r.U16();   // uncompressed bytes of the block
      const uint16_t packed_size = r.U16();  // compressed bytes, "CK" included
      if (packed_size < 2) return false;
      BinaryReader block = r.Sub(r.Position(), packed_size);
      r.Skip(packed_size);
      if (block.U8() != 'C' || block.U8() != 'K') return false;
      if (out.size() - kXHeaderSize + block_size > total - kXHeaderSize) return false;

      // Each block is a deflate stream of its own that may refer back into
      // the output of the blocks before it.
      if (inflateReset(&z) != Z_OK) return false;
      const size_t produced = out.size() - kXHeaderSize;
      if (produced > 0) {
        const size_t dict = std::min<size_t>(produced, 32768);
        if (inflateSetDictionary(&z, out.data() + out.size() - dict, static_cast<uInt>(dict)) != Z_OK) return false;
      }
      const size_t at = out.size();
      out.resize(at + block_size);
      z.next_in = const_cast<Bytef*>(block.Current());
      z.avail_in = static_cast<uInt>(block.Remaining());
      z.next_out = out.data() + at;
      z.avail_out = block_size;
      int rc = inflate(&z, Z_SYNC_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_out == 0)) return false;
      // The block must fill exactly the size it announced.
      if (z.avail_out != 0) return false;
      if (rc != Z_STREAM_END && z.avail_in != 0) {
        // More data than the announced size: see whether it would produce more output.
        uint8_t extra;
        z.next_out = &extra;
        z.avail_out = 1;
        rc = inflate(&z, Z_SYNC_FLUSH);
        if (z.avail_out == 0) return false;
      }
    }
    return out.size() == total;
  } catch (const EBinaryOverrun&) {
    return false;
  }
}

void MeshToGroup(const aiMesh& mesh, TXGroup& group) {
  // The importer turns the file's left-handed data into its right-handed
  // space (z negated, winding reversed, v flipped); the groups carry the
  // file's own values, as the retained-mode mesh did.
  group.VerticesPerFace = 0;
  group.Vertices.resize(std::min<size_t>(mesh.mNumVertices, kXMaxGroupVertices));
  const aiVector3D* uv = mesh.mTextureCoords[0];
  for (size_t i = 0; i < group.Vertices.size(); ++i) {
    const aiVector3D& p = mesh.mVertices[i];
    TXGroupVertex& v = group.Vertices[i];
    v.Position = {p.x, p.y, -p.z};
    v.TexCoord = uv ? TTexCoord{uv[i].x, 1.0f - uv[i].y} : TTexCoord{0, 0};
  }
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    // The group's face data holds at most kXMaxGroupWords words.
    if (group.FaceData.size() + 1 + face.mNumIndices > static_cast<size_t>(kXMaxGroupWords)) break;
    group.FaceData.push_back(face.mNumIndices);
    for (unsigned c = face.mNumIndices; c-- > 0;) group.FaceData.push_back(face.mIndices[c]);
  }
}

// assimp in this process. Its failures (exceptions, an allocation refused)
// are a refused file.
bool ImportGroups(const uint8_t* data, size_t size, std::vector<TXGroup>& groups) {
  try {
    Assimp::Importer importer;
    // Polygon faces as they are in the file: no triangulation, no other
    // processing besides the importer's own consistency check.
    const aiScene* scene = importer.ReadFileFromMemory(data, size, aiProcess_ValidateDataStructure, "x");
    if (scene == nullptr) return false;
    groups.resize(scene->mNumMeshes);
    for (unsigned m = 0; m < scene->mNumMeshes; ++m)
      if (scene->mMeshes[m] != nullptr) MeshToGroup(*scene->mMeshes[m], groups[m]);
    return true;
  } catch (const std::exception&) {
    groups.clear();
    return false;
  }
}

// ---- the importer in a child process
//
// assimp trusts the counts in an X file: a broken file can make it allocate
// gigabytes or read past its own arrays. It therefore runs in a child process
// with a ceiling on its memory and processor time; the groups come back
// through a pipe and are checked like any other input. Whatever happens to
// the child, this process only sees a refused file.

constexpr size_t kMaxTransfer = size_t{256} << 20;
constexpr rlim_t kChildCpuSeconds = 20;
constexpr int kChildWallSeconds = 60;

void SerializeGroups(const std::vector<TXGroup>& groups, std::vector<uint8_t>& bytes) {
  BinaryWriter out(bytes);
  out.U32(static_cast<uint32_t>(groups.size()));
  for (const TXGroup& g : groups) {
    out.U32(g.VerticesPerFace);
    out.U32(static_cast<uint32_t>(g.FaceData.size()));
    for (uint32_t w : g.FaceData) out.U32(w);
    out.U32(static_cast<uint32_t>(g.Vertices.size()));
    for (const TXGroupVertex& v : g.Vertices) {
      out.F32(v.Position.x);
      out.F32(v.Position.y);
      out.F32(v.Position.z);
      out.F32(v.TexCoord.tu);
      out.F32(v.TexCoord.tv);
    }
  }
}

bool DeserializeGroups(const uint8_t* data, size_t size, std::vector<TXGroup>& groups) {
  try {
    BinaryReader r(data, size);
    const uint32_t count = r.U32();
    r.Require(count, 12);
    groups.resize(count);
    for (TXGroup& g : groups) {
      g.VerticesPerFace = r.U32();
      const uint32_t words = r.U32();
      if (words > static_cast<uint32_t>(kXMaxGroupWords)) return false;
      r.Require(words, 4);
      g.FaceData.resize(words);
      for (uint32_t& w : g.FaceData) w = r.U32();
      const uint32_t vertices = r.U32();
      if (vertices > static_cast<uint32_t>(kXMaxGroupVertices)) return false;
      r.Require(vertices, 20);
      g.Vertices.resize(vertices);
      for (TXGroupVertex& v : g.Vertices) {
        v.Position.x = r.F32();
        v.Position.y = r.F32();
        v.Position.z = r.F32();
        v.TexCoord.tu = r.F32();
        v.TexCoord.tv = r.F32();
      }
    }
    return r.Remaining() == 0;
  } catch (const EBinaryOverrun&) {
    groups.clear();
    return false;
  }
}

// The child's ceilings: processor time, and address space beyond what the
// process already has (the copy of this process it starts as).
void LimitChild(size_t input_size) {
  rlimit cpu{kChildCpuSeconds, kChildCpuSeconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  unsigned long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages == 0) return;
  const uint64_t have = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t budget = (uint64_t{512} << 20) + uint64_t{32} * input_size;
  rlimit as{static_cast<rlim_t>(have + budget), static_cast<rlim_t>(have + budget)};
  setrlimit(RLIMIT_AS, &as);
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool ImportIsolated(const uint8_t* data, size_t size, std::vector<TXGroup>& groups) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return ImportGroups(data, size, groups);
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    // No child to be had: read here rather than not at all.
    return ImportGroups(data, size, groups);
  }
  if (pid == 0) {
    ::close(fds[0]);
    LimitChild(size);
    std::vector<TXGroup> g;
    std::vector<uint8_t> out;
    const bool ok = ImportGroups(data, size, g);
    if (ok) SerializeGroups(g, out);
    const bool sent = ok && WriteAll(fds[1], out.data(), out.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(fds[1]);
  std::vector<uint8_t> reply;
  uint8_t buf[65536];
  bool too_much = false;  // or too slow
  // A child that stops making progress without using processor time (a lock
  // it inherited held by another thread) is given up after a while too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildWallSeconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      too_much = true;  // timed out
      ::kill(pid, SIGKILL);
      break;
    }
    ssize_t k = ::read(fds[0], buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    if (reply.size() + static_cast<size_t>(k) > kMaxTransfer) {
      too_much = true;
      ::kill(pid, SIGKILL);
      break;
    }
    reply.insert(reply.end(), buf, buf + k);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (too_much || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return DeserializeGroups(reply.data(), reply.size(), groups);
}

}  // namespace

bool ReadXGroups(const uint8_t* data, size_t size, std::vector<TXGroup>& groups) {
  groups.clear();
  if (data == nullptr || size < kXHeaderSize || std::memcmp(data, "xof ", 4) != 0) return false;
  std::vector<uint8_t> inflated;
  if (std::memcmp(data + 8, "tzip", 4) == 0 || std::memcmp(data + 8, "bzip", 4) == 0) {
    if (!InflateMSZip(data, size, inflated)) return false;
    data = inflated.data();
    size = inflated.size();
  }
  if (!ImportIsolated(data, size, groups)) {
    groups.clear();
    return false;
  }
  return true;
}

}  // namespace kestrane
