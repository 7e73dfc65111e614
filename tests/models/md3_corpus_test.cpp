// Real Quake 3 models: every MD3 of OpenArena's pak0.pk3 read from inside the
// archive, side by side with assimp's MD3 importer on the same bytes, and the
// crafted MDL files beside assimp's MDL importer. Frame 0 positions must
// agree within 1e-4 once our axis order (y, z, x of the file) is undone.
#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <functional>

#include "archives/archive_source.h"
#include "archives/pk3.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "models/model_factory.h"
#include "models/model_md3.h"
#include "models/model_player.h"
#include "tests/models/mdl_fixtures.h"

using namespace kestrane;

namespace {

const std::string kPak0 = "/usr/share/games/openarena/baseoa/pak0.pk3";

using Corner = std::array<float, 3>;
using Triangle = std::array<Corner, 3>;

// A triangle with its corners in a fixed order, so that corner order and
// winding do not matter to the comparison.
Triangle Sorted(Triangle t) {
  std::sort(t.begin(), t.end());
  return t;
}

bool Near(const Triangle& a, const Triangle& b) {
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k)
      if (std::abs(a[c][k] - b[c][k]) > 1e-4f) return false;
  return true;
}

// Our frame 0 triangles of vertices [first, first + count), in file axes.
std::vector<Triangle> Ours(const TModel& m, int first, int count) {
  std::vector<Triangle> out;
  for (int v = first; v + 2 < first + count; v += 3) {
    Triangle t;
    for (int c = 0; c < 3; ++c) {
      const D3DVECTOR& p = m.Frames[0][v + c];
      t[c] = {p.z, p.x, p.y};
    }
    out.push_back(Sorted(t));
  }
  return out;
}

std::vector<Triangle> Theirs(const aiMesh& mesh) {
  std::vector<Triangle> out;
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    if (mesh.mFaces[f].mNumIndices != 3) continue;
    Triangle t;
    for (int c = 0; c < 3; ++c) {
      const aiVector3D& a = mesh.mVertices[mesh.mFaces[f].mIndices[c]];
      t[c] = {a.x, a.y, a.z};
    }
    out.push_back(Sorted(t));
  }
  return out;
}

// Whether the two triangle lists hold the same triangles (in any order).
::testing::AssertionResult SameTriangles(std::vector<Triangle> ours, std::vector<Triangle> theirs) {
  if (ours.size() != theirs.size())
    return ::testing::AssertionFailure() << ours.size() << " triangles, assimp " << theirs.size();
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  for (size_t i = 0; i < ours.size(); ++i)
    if (!Near(ours[i], theirs[i]))
      return ::testing::AssertionFailure()
             << "triangle " << i << " differs: (" << ours[i][0][0] << ", " << ours[i][0][1] << ", " << ours[i][0][2]
             << ") vs (" << theirs[i][0][0] << ", " << theirs[i][0][1] << ", " << theirs[i][0][2] << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(CorpusMD3, EveryOpenArenaModelLoadsFromThePk3AndMatchesAssimp) {
  TPk3Archive zip(kPak0);
  int models = 0, surfaces = 0, tagged = 0, compared = 0;
  std::vector<std::string> assimp_gave_up;
  for (int i = 0; i < static_cast<int>(zip.Entries().size()); ++i) {
    const std::string& name = zip.Entries()[static_cast<size_t>(i)].Name;
    if (!SameText(ExtractFileExt(name), ".md3")) continue;
    SCOPED_TRACE(name);
    ++models;
    const std::vector<uint8_t> bytes = zip.Read(i);
    TMemoryStream s{std::vector<uint8_t>(bytes)};
    auto m = CreateModelForFile(name, &s);
    ASSERT_EQ(m->ErrorCode, 0u) << m->ErrorReason;
    ASSERT_GT(m->FrameCount, 0);
    if (!m->Tags.empty()) ++tagged;
    surfaces += static_cast<int>(m->Surfaces.size());

    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, false);
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "md3");
    // assimp may join surfaces that share a shader into one mesh: the
    // triangles of all surfaces are compared at once.
    std::vector<Triangle> theirs;
    bool complete = scene != nullptr;
    for (unsigned k = 0; scene && k < scene->mNumMeshes; ++k) {
      if (!scene->mMeshes[k]) {
        complete = false;  // assimp left the slot of a surface it gave up on empty
        continue;
      }
      std::vector<Triangle> t = Theirs(*scene->mMeshes[k]);
      theirs.insert(theirs.end(), t.begin(), t.end());
    }
    if (!complete) {
      // Files assimp refuses or leaves half-read: ours must still be whole,
      // and they are listed below so the count stays visible.
      assimp_gave_up.push_back(name +
                               (scene ? " (mesh left empty)" : " (" + std::string(importer.GetErrorString()) + ")"));
      continue;
    }
    EXPECT_TRUE(SameTriangles(Ours(*m, 0, m->VertexCount), theirs));
    ++compared;
  }
  // What Debian's openarena-data 0.8.5 holds: 150 models, the players' with tags.
  EXPECT_GE(models, 150);
  EXPECT_GT(tagged, 0);
  // assimp 5.2.5 reads all but a handful; every one it reads agrees with ours.
  EXPECT_LE(assimp_gave_up.size(), 5u);
  std::printf("%d MD3 models, %d surfaces, %d with tags, %d compared with assimp\n", models, surfaces, tagged,
              compared);
  for (const std::string& n : assimp_gave_up) std::printf("  assimp gave up on %s\n", n.c_str());
}

TEST(CorpusMDL, CraftedModelsMatchAssimp) {
  using namespace kestrane::testing;
  MDLBuilder grouped = SimpleMDL(2);
  MDLFrameEntry group{{}, true};
  for (int k = 0; k < 2; ++k) {
    MDLFrame fr{"run" + std::to_string(k + 1), {}};
    for (int j = 0; j < 4; ++j)
      fr.vertices.push_back({static_cast<uint8_t>(3 * j), static_cast<uint8_t>(10 + k), static_cast<uint8_t>(j)});
    group.pictures.push_back(fr);
  }
  // After the simple frames: assimp shows a group's pictures only past frame 0.
  grouped.frames.push_back(group);
  // No grouped skin here: assimp 5.2.5 steps over a skin group by the wrong
  // size and reads the rest of the file shifted (seen on this very file), so
  // grouped skins are checked by the unit tests alone.
  for (const MDLBuilder& b : {SimpleMDL(1), SimpleMDL(3), grouped}) {
    const std::vector<uint8_t> bytes = b.Build();
    TMemoryStream s{std::vector<uint8_t>(bytes)};
    auto m = CreateModelForFile("crafted.mdl", &s);
    ASSERT_EQ(m->ErrorCode, 0u) << m->ErrorReason;
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "mdl");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    EXPECT_TRUE(SameTriangles(Ours(*m, 0, m->VertexCount), Theirs(*scene->mMeshes[0])));
  }
}

TEST(CorpusPlayer, OpenArenaPlayersAssembleWithTexturesFromThePk3Folder) {
  auto source = MakeArchiveSource(kPak0);
  // The sorceress's head skin names drowhair.tga, which no PK3 of
  // openarena-data holds: that one surface keeps the actor's texture.
  for (auto [name, untextured] : {std::pair{"sarge", 0}, std::pair{"sorceress", 1}}) {
    SCOPED_TRACE(name);
    const std::string folder = std::string("models/players/") + name + "/";
    TModelPlayer p(folder, *source, folder);
    ASSERT_EQ(p.ErrorCode, 0u) << p.ErrorReason;
    // Legs, torso and head surfaces, every one with a picture found in the archives.
    ASSERT_GE(p.Surfaces.size(), 3u);
    EXPECT_EQ(p.Surfaces.front().Name.substr(0, 2), "l_");
    EXPECT_EQ(p.Surfaces.back().Name.substr(0, 2), "h_");
    int missing = 0;
    for (const TModelSurface& s : p.Surfaces) {
      if (s.Texture.empty())
        ++missing;
      else
        EXPECT_EQ(s.Texture.rfind("->", 0), 0u) << s.Name;
    }
    EXPECT_EQ(missing, untextured);
    EXPECT_EQ(p.MovementName(0), "LEGS_IDLE");
    EXPECT_GE(p.Movements.Count(), 25);
    // Joined: the torso's lowest point is near the legs' highest, the head's
    // lowest near the torso's highest (within a few units), in frame 0.
    auto range = [&](const std::string& prefix, float& lo, float& hi) {
      lo = 1e9f, hi = -1e9f;
      for (const TModelSurface& s : p.Surfaces)
        if (s.Name.rfind(prefix, 0) == 0)
          for (int v = s.FirstVertex; v < s.FirstVertex + s.VertexCount; ++v) {
            lo = std::min(lo, p.Frames[0][v].y);
            hi = std::max(hi, p.Frames[0][v].y);
          }
    };
    float ll, lh, tl, th, hl, hh;
    range("l_", ll, lh);
    range("u_", tl, th);
    range("h_", hl, hh);
    EXPECT_LT(tl, lh);
    EXPECT_GT(tl, ll);
    EXPECT_LT(hl, th);
    EXPECT_GT(hh, th);
    EXPECT_LT(hh - ll, 80.0f);  // a player is about 60 units tall
  }
}

// A real MD3 with one field of its header or first surface broken: each is a
// failed read that says which check the file broke, never a crash.
TEST(MD3, BrokenHeadersAreFailedReadsWithAReason) {
  TPk3Archive zip(kPak0);
  const int entry = zip.Find("models/players/sarge/head.md3");
  ASSERT_GE(entry, 0);
  const std::vector<uint8_t> good = zip.Read(entry);
  ASSERT_GT(good.size(), 108u);
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  const uint32_t surfaces_at = good[100] | good[101] << 8 | good[102] << 16 | static_cast<uint32_t>(good[103]) << 24;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* reason;  // the start of the reason
  };
  const Case cases[] = {
      {"magic", [&](auto& b) { b[3] = 'X'; }, "no MD3 magic number (IDP3)"},
      {"cut inside the header", [](auto& b) { b.resize(50); }, "file of 50 bytes ends inside the 108-byte header"},
      {"version", [&](auto& b) { put32(b, 4, 16); }, "version 16 (only 15 is read)"},
      {"no frames", [&](auto& b) { put32(b, 76, 0); }, "frame count 0"},
      {"a million frames", [&](auto& b) { put32(b, 76, 1000000); }, "frame count 1000000"},
      {"negative tags", [&](auto& b) { put32(b, 80, 0xFFFFFFFFu); }, "tag count -1"},
      {"too many surfaces", [&](auto& b) { put32(b, 84, 100000); }, "surface count 100000"},
      {"frames past the end", [&](auto& b) { put32(b, 92, 0xFFFFFF00u); }, "a section lies outside the file"},
      {"surface magic", [&](auto& b) { b[surfaces_at] = 'X'; }, "surface 0: no IDP3 magic number"},
      {"cut in half", [](auto& b) { b.resize(b.size() / 2); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    c.spoil(bytes);
    TMemoryStream s{std::move(bytes)};
    TModelMD3 m("head.md3", &s);
    EXPECT_EQ(m.ErrorCode, kModelErrorLoad);
    EXPECT_FALSE(m.ErrorReason.empty());
    EXPECT_EQ(m.ErrorReason.rfind(c.reason, 0), 0u) << m.ErrorReason;
  }
}
