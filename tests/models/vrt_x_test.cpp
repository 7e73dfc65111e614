// TModelVRT and TModelX on files built in code.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "models/model_vrt.h"
#include "models/model_x.h"
#include "tests/models/model_fixtures.h"

using namespace kestrane;
using namespace kestrane::testing;

// assimp 5.2.5 leaks parts of a half-built scene when its X parser gives up
// on a broken file; those leaks are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

namespace {

std::unique_ptr<TModelVRT> LoadVRT(const std::vector<uint8_t>& bytes, const std::string& name = "m.vrt") {
  TMemoryStream s{std::vector<uint8_t>(bytes)};
  return std::make_unique<TModelVRT>(name, &s);
}

// Record r of MakeVRT: position (r, 10 r, -r), texture (0.5 r, 0.25 r).
void ExpectRecord(const TModel& m, int v, int r) {
  EXPECT_TRUE(VectorEqual(m.Frames[0][v], D3DVECTOR{float(r), float(10 * r), float(-r)})) << v << " <- " << r;
  EXPECT_EQ(m.TexCoords[v].tu, 0.5f * r) << v;
  EXPECT_EQ(m.TexCoords[v].tv, 0.25f * r) << v;
}

}  // namespace

TEST(VRT, ListStripAndFan) {
  struct Case {
    int32_t type;
    int records;
    size_t extra;
    std::vector<int> order;
  };
  const Case cases[] = {
      {4, 4, 0, {0, 1, 2, 3}},                 // 136 bytes: one triangle and a spare vertex
      {4, 3, 31, {0, 1, 2}},                   // a trailing partial record is ignored
      {5, 5, 0, {0, 1, 2, 1, 3, 2, 2, 3, 4}},  // strip: winding alternates
      {6, 5, 0, {0, 1, 2, 0, 2, 3, 0, 3, 4}},  // fan
      {5, 2, 0, {}},                           // too short for a triangle
      {6, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.type << "/" << c.records);
    auto bytes = MakeVRT(c.type, c.records, c.extra);
    auto m = LoadVRT(bytes);
    EXPECT_EQ(m->ErrorCode, 0u);
    EXPECT_EQ(m->FrameCount, 1);
    EXPECT_EQ(m->RecordCount, c.records);
    ASSERT_EQ(m->VertexCount, static_cast<int>(c.order.size()));
    for (size_t v = 0; v < c.order.size(); ++v) ExpectRecord(*m, static_cast<int>(v), c.order[v]);
    EXPECT_EQ(m->Source, nullptr);  // no reference to the caller's stream survives creation
  }
  EXPECT_EQ(MakeVRT(4, 4).size(), 136u);
}

TEST(VRT, UnknownTypeIsAnEmptyModelWithoutError) {
  auto m = LoadVRT(MakeVRT(3, 6));
  EXPECT_EQ(m->ErrorCode, 0u);
  EXPECT_EQ(m->FrameCount, 0);
  EXPECT_EQ(m->VertexCount, 0);
  EXPECT_EQ(m->Movements.Count(), 1);
}

TEST(VRT, ShorterThanTheHeaderFails) {
  const std::vector<uint8_t> header = MakeVRT(4, 0);
  for (size_t n : {0, 1, 4, 7}) {
    auto m = LoadVRT(std::vector<uint8_t>(header.begin(), header.begin() + n));
    EXPECT_EQ(m->ErrorCode, 1u) << n;
    EXPECT_EQ(m->FrameCount, 0);
  }
  EXPECT_EQ(LoadVRT(MakeVRT(4, 0))->ErrorCode, 0u);  // 8 bytes: no records, no error
}

TEST(VRT, MovementNamedAfterTheFile) {
  EXPECT_EQ(LoadVRT(MakeVRT(4, 3), "C:\\models\\box.old.vrt")->MovementName(0), "box");
  auto m = LoadVRT(MakeVRT(4, 3), "/data/Ship.VRT");
  EXPECT_EQ(m->MovementName(0), "Ship");
  EXPECT_EQ(m->MovementStartFrame(0), 0);
  EXPECT_EQ(m->MovementEndFrame(0), 0);
}

TEST(VRT, ReadsAtOffsetsOfTheWholeStreamAndRestoresItsPosition) {
  TMemoryStream s{MakeVRT(6, 4)};
  s.SetPosition(50);
  TModelVRT m("f.vrt", &s);
  EXPECT_EQ(s.GetPosition(), 50);
  ASSERT_EQ(m.VertexCount, 6);
  ExpectRecord(m, 5, 3);
}

// ---- X

namespace {

TXGroup Group(uint32_t vpf, std::vector<uint32_t> faces, int vertices) {
  TXGroup g;
  g.VerticesPerFace = vpf;
  g.FaceData = std::move(faces);
  for (int i = 0; i < vertices; ++i) g.Vertices.push_back({{float(i), float(2 * i), 0.5f}, {0.125f * i, 1.0f}});
  return g;
}

std::vector<uint32_t> Corners(const TXGroup& g) {
  std::vector<D3DVECTOR> p;
  std::vector<TTexCoord> t;
  AppendXGroup(g, p, t);
  EXPECT_EQ(p.size(), t.size());
  std::vector<uint32_t> out;
  for (size_t i = 0; i < p.size(); ++i) {
    out.push_back(static_cast<uint32_t>(p[i].x));
    EXPECT_EQ(t[i].tu, 0.125f * p[i].x);
  }
  return out;
}

const char* kQuadAndTriangle =
    "xof 0303txt 0032\n"
    "Mesh Shape {\n 6;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n 1.0;1.0;0.0;,\n 0.0;1.0;0.0;,\n"
    " 2.0;0.0;0.0;,\n 2.0;1.0;0.5;;\n"
    " 2;\n 4;0,1,2,3;,\n 3;1,4,5;;\n"
    " MeshTextureCoords {\n  6;\n  0.0;0.0;,\n  1.0;0.0;,\n  1.0;1.0;,\n  0.0;1.0;,\n  0.25;0.5;,\n"
    "  0.75;0.125;;\n }\n}\n";

// The quad fanned into (0,1,2), (0,2,3), then the triangle (1,4,5), with the
// file's own z and texture coordinates.
void ExpectQuadAndTriangle(const TModel& m) {
  const float pos[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0.5f}};
  const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.25f, 0.5f}, {0.75f, 0.125f}};
  const int order[] = {0, 1, 2, 0, 2, 3, 1, 4, 5};
  ASSERT_EQ(m.FrameCount, 1);
  ASSERT_EQ(m.VertexCount, 9);
  for (int v = 0; v < 9; ++v) {
    int k = order[v];
    EXPECT_TRUE(VectorEqual(m.Frames[0][v], D3DVECTOR{pos[k][0], pos[k][1], pos[k][2]})) << v;
    EXPECT_EQ(m.TexCoords[v].tu, uv[k][0]) << v;
    EXPECT_EQ(m.TexCoords[v].tv, uv[k][1]) << v;
  }
}

// An MSZIP-compressed X file: the body after the 16-byte header in blocks of
// block_size bytes, each a raw deflate stream with the earlier output as its
// dictionary.
std::vector<uint8_t> CompressX(const std::string& plain, size_t block_size) {
  std::string header = plain.substr(0, 16);
  header.replace(8, 4, header.compare(8, 4, "txt ") == 0 ? "tzip" : "bzip");
  Bytes b;
  b.Raw(header.data(), 16);
  b.U32(static_cast<uint32_t>(plain.size()));
  for (size_t at = 16; at < plain.size(); at += block_size) {
    size_t n = std::min(block_size, plain.size() - at);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    size_t dict = std::min<size_t>(at - 16, 32768);
    if (dict) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(plain.data() + at - dict), uInt(dict));
    std::vector<uint8_t> out(deflateBound(&z, uLong(n)) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data() + at));
    z.avail_in = uInt(n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    size_t packed = out.size() - z.avail_out;
    deflateEnd(&z);
    b.data.push_back(uint8_t(n));
    b.data.push_back(uint8_t(n >> 8));
    b.data.push_back(uint8_t(packed + 2));
    b.data.push_back(uint8_t((packed + 2) >> 8));
    b.Raw("CK", 2);
    b.Raw(out.data(), packed);
  }
  return b.data;
}

std::unique_ptr<TModelX> LoadX(const std::vector<uint8_t>& bytes, const std::string& name = "shape.x") {
  TMemoryStream s{std::vector<uint8_t>(bytes)};
  return std::make_unique<TModelX>(name, &s);
}

std::vector<uint8_t> ToBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(XGroups, FacesAreFannedFromTheirFirstCorner) {
  // Vertices-per-face 4, two quads: four triangles.
  EXPECT_EQ(Corners(Group(4, {0, 1, 2, 3, 4, 5, 6, 7}, 8)),
            (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  // Vertices-per-face 0: each face starts with its corner count.
  EXPECT_EQ(Corners(Group(0, {3, 0, 1, 2, 4, 2, 3, 4, 5}, 6)), (std::vector<uint32_t>{0, 1, 2, 2, 3, 4, 2, 4, 5}));
  // No faces: a fan over the vertices.
  EXPECT_EQ(Corners(Group(0, {}, 5)), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  // Points and lines give no triangle; a face running past the data stops the walk.
  EXPECT_EQ(Corners(Group(0, {1, 0, 2, 0, 1, 3, 0, 1, 2, 9, 0, 1}, 4)), (std::vector<uint32_t>{0, 1, 2}));
  // A triangle naming a vertex the group does not have is dropped.
  EXPECT_EQ(Corners(Group(3, {0, 1, 7, 0, 1, 2}, 3)), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(Corners(Group(3, {0, 1, 0xFFFFFFFF}, 3)), (std::vector<uint32_t>{}));
}

TEST(XGroups, OutputStopsAt65535Vertices) {
  std::vector<D3DVECTOR> p;
  std::vector<TTexCoord> t;
  TXGroup g = Group(0, {}, 30000);  // a fan of 29998 triangles
  AppendXGroup(g, p, t);
  EXPECT_EQ(p.size(), 3u * 21845);  // whole triangles, 65535 vertices
  AppendXGroup(g, p, t);
  EXPECT_EQ(p.size(), 65535u);
}

TEST(XModel, PolygonFacesFromAnXFileInMemory) {
  auto m = LoadX(ToBytes(kQuadAndTriangle));
  EXPECT_EQ(m->ErrorCode, 0u);
  ExpectQuadAndTriangle(*m);
  EXPECT_EQ(m->MovementName(0), "shape");
  EXPECT_EQ(m->Source, nullptr);
  EXPECT_FALSE(m->OwnsSource());
}

TEST(XModel, AnyStreamIsCopiedFirstAndTheCopyReleased) {
  // A stream that is neither a file nor a memory stream.
  class TOther : public TStream {
   public:
    explicit TOther(std::vector<uint8_t> b) : m_(std::move(b)) {}
    int64_t Read(void* p, int64_t n) override { return m_.Read(p, n); }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t o, TSeekOrigin w) override { return m_.Seek(o, w); }

   private:
    TMemoryStream m_;
  } other(ToBytes(kQuadAndTriangle));
  other.SetPosition(7);
  TModelX m("dir/Shape.X", &other);
  ExpectQuadAndTriangle(m);
  EXPECT_EQ(other.GetPosition(), 7);
  EXPECT_EQ(m.Source, nullptr);
  EXPECT_FALSE(m.OwnsSource());
}

TEST(XModel, CompressedFilesInflateToTheSameModel) {
  for (size_t block : {size_t{32768}, size_t{100}, size_t{7}}) {
    SCOPED_TRACE(block);
    auto m = LoadX(CompressX(kQuadAndTriangle, block));
    ExpectQuadAndTriangle(*m);
  }
}

TEST(XModel, RefusedFilesGiveOneEmptyFrame) {
  const std::vector<uint8_t> good = CompressX(kQuadAndTriangle, 100);
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    auto b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + at);
    return b;
  };
  // First block header at 20: uncompressed size (2 bytes), packed size (2 bytes), "CK".
  cases.push_back({"block says more than it holds", patched(20, {101, 0})});
  cases.push_back({"block says less than it holds", patched(20, {99, 0})});
  cases.push_back({"packed size past the end", patched(22, {0xFF, 0xFF})});
  cases.push_back({"packed size below CK", patched(22, {1, 0})});
  cases.push_back({"no CK", patched(24, {'C', 'Q'})});
  cases.push_back({"total larger than the blocks", patched(16, {0xFF, 0x01, 0, 0})});
  cases.push_back({"total smaller than the blocks", patched(16, {20, 0, 0, 0})});
  cases.push_back({"total of gigabytes", patched(16, {0, 0, 0, 0x40})});
  cases.push_back({"cut inside a block", std::vector<uint8_t>(good.begin(), good.end() - 5)});
  cases.push_back({"cut inside a block header", std::vector<uint8_t>(good.begin(), good.begin() + 22)});
  cases.push_back({"not an X file", ToBytes("hello, this is not a model file at all")});
  cases.push_back({"X header only", ToBytes("xof 0303txt 0032")});
  cases.push_back({"empty", {}});
  for (auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    auto m = LoadX(bytes);
    EXPECT_EQ(m->ErrorCode, 0u);
    EXPECT_EQ(m->FrameCount, 1);
    EXPECT_EQ(m->VertexCount, 0);
    EXPECT_EQ(m->Radius, 0.0f);
    std::vector<D3DLVERTEX> buf;
    EXPECT_EQ(m->GetFrameVertices(0, buf), 0);
  }
}

TEST(XModel, FilesTheImporterMishandlesStayASingleFrame) {
  // A face index at or past the vertex count (the importer lets it through
  // in its own way, reading past its array for the first), and a face count
  // of -2 (the importer asks for about 100 GB): the importer runs in a child
  // process, so whatever it makes of them, the model is one frame of whole
  // triangles.
  for (const char* face : {"4;0,1,2,9", "4;0,1,2,6"}) {
    std::string broken = kQuadAndTriangle;
    broken.replace(broken.find("4;0,1,2,3"), 9, face);
    auto m = LoadX(ToBytes(broken));
    EXPECT_EQ(m->ErrorCode, 0u);
    EXPECT_EQ(m->FrameCount, 1);
    EXPECT_EQ(m->VertexCount % 3, 0);
    EXPECT_LE(m->VertexCount, 9);
  }
  std::string huge = kQuadAndTriangle;
  huge.replace(huge.find(" 2;\n 4;"), 3, "-2;");
  auto m = LoadX(ToBytes(huge));
  EXPECT_EQ(m->FrameCount, 1);
  EXPECT_EQ(m->VertexCount, 0);
}

TEST(XModel, LeavesNoTemporaryFileBehind) {
  namespace fs = std::filesystem;
  const fs::path tmp = fs::temp_directory_path() / "~DXMODEL.X";
  ASSERT_FALSE(fs::exists(tmp));
  LoadX(ToBytes(kQuadAndTriangle));
  EXPECT_FALSE(fs::exists(tmp));
}
