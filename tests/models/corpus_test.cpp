// Real files from assimp-testmodels: the MD2 models sydney and faerie, and
// the test cube X files in their text, binary and compressed forms. assimp's
// own MD2 importer is the independent peer for frame 0.
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <climits>
#include <cstring>
#include <filesystem>

#include "core/stream.h"
#include "models/model_factory.h"
#include "models/model_md2.h"
#include "models/model_x.h"
#include "models/skin_lookup.h"

using namespace kestrane;

// assimp 5.2.5 leaks parts of a half-built scene when its X parser gives up
// on a broken file; those leaks are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

namespace {

const std::string kMD2Dir = "/usr/share/assimp/models/MD2/";
const std::string kXDir = "/usr/share/assimp/models/X/";

std::unique_ptr<TModel> LoadFile(const std::string& path) {
  TFileStream s(path, fmOpenRead | fmShareDenyWrite);
  return CreateModelForFile(path, &s);
}

std::unique_ptr<TModel> LoadBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
  TMemoryStream s{std::vector<uint8_t>(bytes)};
  return CreateModelForFile(name, &s);
}

}  // namespace

TEST(CorpusMD2, SydneyFramesVerticesAndMovements) {
  auto m = LoadFile(kMD2Dir + "sydney.md2");
  ASSERT_EQ(m->ErrorCode, 0u);
  EXPECT_EQ(m->FrameCount, 198);
  EXPECT_EQ(m->VertexCount, 2037);
  ASSERT_EQ(m->Frames.size(), 198u);
  const std::vector<std::tuple<const char*, int, int>> want = {
      {"stand", 0, 39},      {"run0", 40, 45},     {"attack", 46, 53},   {"pain", 54, 65},
      {"jump", 66, 71},      {"flip", 72, 83},     {"salute", 84, 94},   {"taunt0", 95, 111},
      {"wave", 112, 122},    {"point", 123, 134},  {"crstnd", 135, 153}, {"crwalk", 154, 159},
      {"crattak", 160, 168}, {"crpain", 169, 172}, {"crdeth", 173, 177}, {"death", 178, 197}};
  ASSERT_EQ(m->Movements.Count(), static_cast<int>(want.size()));
  for (int i = 0; i < m->Movements.Count(); ++i) {
    EXPECT_EQ(m->MovementName(i), std::get<0>(want[i]));
    EXPECT_EQ(m->MovementStartFrame(i), std::get<1>(want[i]));
    EXPECT_EQ(m->MovementEndFrame(i), std::get<2>(want[i]));
  }
  // A file stream and a memory stream give the same model.
  auto mem = LoadBytes("sydney.md2", ReadFileBytes(kMD2Dir + "sydney.md2"));
  for (int f = 0; f < 198; f += 17)
    EXPECT_EQ(std::memcmp(mem->Frames[f].data(), m->Frames[f].data(), 2037 * sizeof(D3DVECTOR)), 0);
}

TEST(CorpusMD2, FrameZeroMatchesAssimpsImporter) {
  for (const char* name : {"sydney.md2", "faerie.md2"}) {
    SCOPED_TRACE(name);
    auto m = LoadFile(kMD2Dir + name);
    ASSERT_EQ(m->ErrorCode, 0u);
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(kMD2Dir + name, 0);
    ASSERT_NE(scene, nullptr);
    const aiMesh* mesh = scene->mMeshes[0];
    ASSERT_EQ(static_cast<int>(mesh->mNumFaces) * 3, m->VertexCount);
    // assimp reverses the corners as well and keeps the file's axes and v
    // flipped: our (x, y, z) is its (y, z, x), our tv its 1 - v.
    for (int v = 0; v < m->VertexCount; ++v) {
      unsigned idx = mesh->mFaces[v / 3].mIndices[v % 3];
      const aiVector3D& a = mesh->mVertices[idx];
      const D3DVECTOR& p = m->Frames[0][v];
      ASSERT_TRUE(p.x == a.y && p.y == a.z && p.z == a.x) << v;
      ASSERT_FLOAT_EQ(m->TexCoords[v].tu, mesh->mTextureCoords[0][idx].x) << v;
      ASSERT_NEAR(m->TexCoords[v].tv, 1.0f - mesh->mTextureCoords[0][idx].y, 1e-6) << v;
    }
  }
}

TEST(CorpusMD2, BrokenCopiesOfSydney) {
  const std::vector<uint8_t> good = ReadFileBytes(kMD2Dir + "sydney.md2");
  auto put = [](std::vector<uint8_t> b, size_t at, int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t error;
    int frames;
  };
  std::vector<Case> cases;
  for (size_t at : {20, 24, 28, 32, 40})  // skins, vertices, texture coordinates, triangles, frames
    for (int32_t v : {0, -1, INT_MAX}) {
      // Zero skins is what the file has; zero triangles is an empty model.
      bool fine = v == 0 && (at == 20 || at == 32);
      cases.push_back({"count", put(good, at, v), fine ? 0u : 1u, fine ? 198 : 0});
    }
  cases.push_back({"offsets past the end", put(put(good, 56, INT_MAX), 52, INT_MAX), 0, 198});
  cases.push_back({"fewer frames", put(good, 40, 100), 0, 100});
  cases.push_back({"cut in the last frame", std::vector<uint8_t>(good.begin(), good.end() - 3326 * 4 - 100), 1, 0});
  for (size_t cut : {size_t{3}, size_t{67}, size_t{68}, size_t{5000}, good.size() / 2})
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + cut), 1, 0});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = LoadBytes("sydney.md2", c.bytes);
    EXPECT_EQ(m->ErrorCode, c.error);
    EXPECT_EQ(m->FrameCount, c.frames);
  }
}

TEST(CorpusX, TheThreeTestCubesGiveTheSameTriangles) {
  std::vector<std::unique_ptr<TModel>> cubes;
  for (const char* f : {"test_cube_text.x", "test_cube_binary.x", "test_cube_compressed.x"}) {
    cubes.push_back(LoadFile(kXDir + f));
    EXPECT_EQ(cubes.back()->ErrorCode, 0u) << f;
    EXPECT_EQ(cubes.back()->MovementName(0), std::string(f).substr(0, std::strlen(f) - 2));
  }
  const TModel& text = *cubes[0];
  ASSERT_EQ(text.FrameCount, 1);
  ASSERT_EQ(text.VertexCount, 36);  // 12 triangles
  // The file's first face "3;0,2,1" over its vertices 0, 2, 1, in the file's own (left-handed) axes.
  const D3DVECTOR first[3] = {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}};
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(VectorEqual(text.Frames[0][c], first[c])) << c;
  EXPECT_NEAR(text.Radius, std::sqrt(3.0f), 1e-5);
  for (size_t k = 1; k < cubes.size(); ++k) {
    ASSERT_EQ(cubes[k]->VertexCount, 36);
    EXPECT_EQ(std::memcmp(cubes[k]->Frames[0].data(), text.Frames[0].data(), 36 * sizeof(D3DVECTOR)), 0) << k;
    EXPECT_EQ(std::memcmp(cubes[k]->TexCoords.data(), text.TexCoords.data(), 36 * sizeof(TTexCoord)), 0) << k;
  }
}

TEST(CorpusX, EveryTestModelLoadsOrGivesAnEmptyFrame) {
  // Whatever the importer makes of them: one frame, never an error code.
  for (auto& e : std::filesystem::directory_iterator(kXDir)) {
    std::string ext = e.path().extension().string();
    if (ext != ".x" && ext != ".X") continue;
    SCOPED_TRACE(e.path().string());
    auto m = LoadFile(e.path().string());
    EXPECT_EQ(m->ErrorCode, 0u);
    EXPECT_EQ(m->FrameCount, 1);
    EXPECT_LE(m->VertexCount, 65535);
    EXPECT_EQ(m->VertexCount % 3, 0);
  }
}

TEST(CorpusX, CompressedCubeWithLyingBlocks) {
  const std::vector<uint8_t> good = ReadFileBytes(kXDir + "test_cube_compressed.x");
  for (size_t at : {16, 17, 20, 21, 22, 23}) {
    for (uint8_t v : {0x00, 0x01, 0x7F, 0xFF}) {
      auto b = good;
      if (b[at] == v) continue;
      b[at] = v;
      auto m = LoadBytes("cube.x", b);
      EXPECT_EQ(m->FrameCount, 1);
      EXPECT_EQ(m->VertexCount, 0) << at << " " << int(v);
    }
  }
  for (size_t cut = 20; cut < good.size(); cut += 37) {
    auto m = LoadBytes("cube.x", std::vector<uint8_t>(good.begin(), good.begin() + cut));
    EXPECT_EQ(m->VertexCount, 0) << cut;
  }
}

TEST(CorpusMD2, SkinsFoundBesideTheRealModels) {
  // Neither file stores a skin name: sydney's picture has its base name,
  // faerie's starts with it.
  for (const char* name : {"sydney.md2", "faerie.md2"}) {
    TFileStream s(kMD2Dir + name, fmOpenRead);
    EXPECT_TRUE(ReadMD2SkinNames(s).empty()) << name;
  }
  EXPECT_EQ(FindModelSkin(kMD2Dir + "sydney.md2"), kMD2Dir + "sydney.bmp");
  EXPECT_EQ(FindModelSkin(kMD2Dir + "faerie.md2"), kMD2Dir + "faerie2.bmp");
}
