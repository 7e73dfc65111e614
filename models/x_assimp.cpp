// The X-file loader behind TModelX: assimp reads the file from memory and its
// meshes become the mesh groups. Compressed X files are inflated here, so
// that every block is checked against the bytes that are really there before
// the file reaches the importer.
#include <zlib.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cstring>
#include <exception>

#include "core/binary_reader.h"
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
    struct Guard {
      z_stream* z;
      ~Guard() { inflateEnd(z); }
    } guard{&z};

    while (r.Remaining() > 0) {
      const uint16_t block_size = r.U16();      // uncompressed bytes of the block
      const uint16_t packed_size = r.U16();     // compressed bytes, "CK" included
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
  for (unsigned f = 0; f < mesh.mNumFaces && group.FaceData.size() < kXMaxGroupWords; ++f) {
    const aiFace& face = mesh.mFaces[f];
    group.FaceData.push_back(face.mNumIndices);
    for (unsigned c = face.mNumIndices; c-- > 0;) group.FaceData.push_back(face.mIndices[c]);
  }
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
  } catch (const std::bad_alloc&) {
    groups.clear();
    return false;
  } catch (const std::exception&) {
    groups.clear();
    return false;
  }
}

}  // namespace kestrane
