// The skin lookup on folder trees made by the test, and the MD2 skin names it
// starts from.
#include "models/skin_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/stream.h"
#include "models/model_md2.h"
#include "tests/models/model_fixtures.h"
#include "tests/temp_dir.h"

using namespace kestrane;
using namespace kestrane::testing;
namespace fs = std::filesystem;

namespace {

// Picture extensions handed to the three-argument FindModelSkin in the order they are tried; the
// case "pcx before tga before bmp beside the model" relies on this order.
const std::vector<std::string> kExts = {"pcx", "tga", "bmp"};

// A fresh folder under the temporary folder, removed with everything in it.
class TempTree {
 public:
  // root_ is filled from dir_, which works only because dir_ is declared first and so is built
  // first; swapping the two fields would read a TempDir that does not exist yet.
  TempTree() : root_(dir_.Path()) {}
  // Writes a file (folders made on the way); a name ending in '/' makes a folder.
  std::string Add(const std::string& rel, const std::vector<uint8_t>& bytes = {'x'}) {
    fs::path p = root_ / rel;
    // rel must not be empty, since back() is called on it before anything else.
    if (rel.back() == '/') {
      fs::create_directories(p);
      return p.string();
    }
    // Parent folders are made first, so a deep entry such as baseq2/models/players/x/skin.pcx
    // needs one call; the default content is a single byte.
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::string Path(const std::string& rel) const { return (root_ / rel).string(); }
  // The found path relative to the tree ("" stays "").
  std::string Rel(const std::string& found) const {
    // lexically_relative works on the strings alone, so a path found outside root_ comes back with
    // '..' parts rather than failing the comparison silently.
    return found.empty() ? "" : fs::path(found).lexically_relative(root_).string();
  }

 private:
  const kestrane::test::TempDir dir_{"skins"};
  fs::path root_;
};

// The model files on disk need to be real MD2 data, so the fixture's builder is used with only its
// skin list replaced.
std::vector<uint8_t> MD2WithSkins(const std::vector<std::string>& skins) {
  MD2Builder b = SimpleMD2(1, 3);
  b.skins = skins;
  return b.Build();
}

}  // namespace

TEST(SkinLookup, OrderOfTheRules) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // made in the tree
    std::string model;               // the model's path in the tree
    std::vector<std::string> stored;
    std::string want;  // relative to the tree; "" for none
  };
  // Each case gets a fresh tree, so files from one case cannot satisfy another. Read top to
  // bottom, the cases follow the lookup's precedence: stored names found from a game folder or
  // beside the model, then shorter tails of them, then the model's base name with each extension,
  // then names starting with the base name.
  const std::vector<Case> cases = {
      {"stored path found from the game folder, not the model's own skin.pcx",
       {"baseq2/models/players/x/skin.pcx", "baseq2/models/players/y/skin.pcx", "baseq2/models/players/y/tris.pcx"},
       "baseq2/models/players/y/tris.md2",
       {"models/players/x/skin.pcx"},
       "baseq2/models/players/x/skin.pcx"},
      {"stored path beside the model",
       {"q/models/players/x/skin.pcx"},
       "q/models/players/x/tris.md2",
       {"models/players/x/skin.pcx"},
       "q/models/players/x/skin.pcx"},
      {"shorter tail when the full path is not there",
       {"pack/x/skin.pcx"},
       "pack/y/tris.md2",
       {"models/players/x/skin.pcx"},
       "pack/x/skin.pcx"},
      {"backslashes and letter case",
       {"baseq2/models/monsters/Soldier/SKIN.PCX"},
       "baseq2/models/monsters/Soldier/tris.md2",
       {"Models\\Monsters\\soldier\\skin.pcx"},
       "baseq2/models/monsters/Soldier/SKIN.PCX"},
      {"first stored name that exists wins",
       {"m/pain.pcx", "m/skin.pcx"},
       "m/tris.md2",
       {"models/m/gone.pcx", "models/m/skin.pcx", "models/m/pain.pcx"},
       "m/skin.pcx"},
      {"stored names before the base name", {"m/skin.pcx", "m/tris.pcx"}, "m/tris.md2", {"skin.pcx"}, "m/skin.pcx"},
      {"stored name with an extension that is no picture",
       {"m/skin.txt", "m/tris.tga"},
       "m/tris.md2",
       {"skin.txt"},
       "m/tris.tga"},
      {"'..' cannot climb out of the tree", {"secret.pcx", "a/b/c/d.bin"}, "a/b/tris.md2", {"../../../secret.pcx"}, ""},
      {"a root or drive only anchors below the model's folders",
       {"a/skin.pcx"},
       "a/b/tris.md2",
       {"C:/skin.pcx", "/skin.pcx"},
       ""},
      {"climbs no higher than the name has folders",
       {"skin.pcx", "a/b/c/x.bin"},
       "a/b/c/tris.md2",
       {"players/skin.pcx"},
       ""},
      {"pcx before tga before bmp beside the model",
       {"s/sydney.bmp", "s/sydney.TGA", "s/sydney.pcx", "s/sydney0.pcx"},
       "s/sydney.md2",
       {},
       "s/sydney.pcx"},
      {"base name in another letter case", {"s/Sydney.TGA", "s/sydney.bmp"}, "s/SYDNEY.md2", {}, "s/Sydney.TGA"},
      {"a name starting with the base name",
       {"f/faerie2.pcx", "f/faerie.txt", "f/other.pcx"},
       "f/faerie.md2",
       {},
       "f/faerie2.pcx"},
      {"the first of those by name",
       {"f/faerie_old.tga", "f/Faerie2.bmp", "f/faerie3.pcx"},
       "f/faerie.md2",
       {},
       "f/Faerie2.bmp"},
      {"a folder is no picture", {"f/faerie.pcx/", "f/faerie1.pcx/"}, "f/faerie.md2", {}, ""},
      {"nothing that fits", {"f/skin.pcx", "f/faerie.md2.txt"}, "f/faerie.md2", {"players/other.pcx"}, ""},
  };
  for (const Case& c : cases) {
    TempTree t;
    for (const std::string& f : c.files) t.Add(f);
    // The model file stores no skins itself; the names under test arrive through c.stored in the
    // three-argument form.
    std::string model = t.Add(c.model, MD2WithSkins({}));
    // Rel maps an empty result to "", so a case that wants no skin compares against "".
    EXPECT_EQ(t.Rel(FindModelSkin(model, c.stored, kExts)), c.want) << c.what;
  }
}

TEST(SkinLookup, ReadsTheStoredNamesFromTheModelFile) {
  // The one-argument form reads the names itself and takes the registry's
  // extensions (bmp is always registered).
  TempTree t;
  t.Add("baseq2/models/players/x/skin.bmp");
  t.Add("baseq2/models/players/z/tris.bmp");
  // The empty first name does not end the lookup; the second name is the one that gets resolved.
  const std::vector<uint8_t> naming_x = MD2WithSkins({"", "models/players/x/skin.bmp"});
  const std::string inside = t.Add("baseq2/models/players/z/tris.md2", naming_x);
  EXPECT_EQ(t.Rel(FindModelSkin(inside)), "baseq2/models/players/x/skin.bmp");
  // Outside the game tree the stored name leads nowhere: the model's own picture.
  t.Add("game/tris.bmp");
  EXPECT_EQ(t.Rel(FindModelSkin(t.Add("game/tris.md2", naming_x))), "game/tris.bmp");
  // A model that is no MD2, and one that is not there.
  t.Add("v/thing.bmp");
  // A .vrt file has no MD2 skin names to read, so only the base-name rule applies and finds
  // thing.bmp.
  EXPECT_EQ(t.Rel(FindModelSkin(t.Add("v/thing.vrt"))), "v/thing.bmp");
  // A missing model file and an empty path both give an empty result rather than an error.
  EXPECT_EQ(FindModelSkin(t.Path("none/tris.md2")), "");
  EXPECT_EQ(FindModelSkin(""), "");
}

TEST(MD2SkinNames, KeptByTheReaderAndReadAlone) {
  std::string full(64, 'a');  // a field with no NUL keeps all 64 bytes
  MD2Builder b = SimpleMD2(2, 3);
  // Surrounding whitespace is trimmed and an empty name stays as an empty entry, so the list keeps
  // all four entries in order.
  b.skins = {"models/players/x/skin.pcx", "  padded\t", "", full};
  const std::vector<std::string> want = {"models/players/x/skin.pcx", "padded", "", full};
  std::vector<uint8_t> bytes = b.Build();
  // Each reader gets its own stream over a copy of the bytes, so the second read starts at
  // position 0, not where the model loader stopped.
  TMemoryStream s{std::vector<uint8_t>(bytes)};
  TModelMD2 m("t.md2", &s);
  ASSERT_EQ(m.ErrorCode, 0u);
  EXPECT_EQ(m.SkinNames, want);
  TMemoryStream s2{std::vector<uint8_t>(bytes)};
  EXPECT_EQ(ReadMD2SkinNames(s2), want);
  // 68 bytes of header plus four 64-byte name fields end at 324; a reader that went on to the
  // frames would be further along.
  EXPECT_EQ(s2.GetPosition(), 68 + 4 * 64) << "nothing past the skin section is read";
}

TEST(MD2SkinNames, DamagedFilesHaveNone) {
  MD2Builder b = SimpleMD2(1, 3);
  b.skins = {"a.pcx", "b.pcx"};
  const std::vector<uint8_t> good = b.Build();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Three copies of a valid file, each damaged in exactly one way below.
  std::vector<uint8_t> too_many = good, negative = good, magic = good;
  // memcpy writes x in host byte order over the 4 bytes at offset at.
  auto put = [](std::vector<uint8_t>& v, size_t at, int32_t x) { std::memcpy(v.data() + at, &x, 4); };
  put(too_many, MD2Builder::kNumSkins, 33);
  put(negative, MD2Builder::kNumSkins, -1);
  // Changes the last of the four magic bytes at the start of the file.
  magic[3] = '3';
  const std::vector<Case> cases = {
      {"cut inside the second name", std::vector<uint8_t>(good.begin(), good.begin() + 68 + 64 + 10)},
      {"cut inside the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"33 skins", too_many},
      {"negative count", negative},
      {"another magic", magic},
  };
  for (const Case& c : cases) {
    TMemoryStream s{std::vector<uint8_t>(c.bytes)};
    // Both readers must refuse every case: ReadMD2SkinNames by returning no names, TModelMD2 with
    // ErrorCode 1 and an empty SkinNames.
    EXPECT_TRUE(ReadMD2SkinNames(s).empty()) << c.what;
    TMemoryStream s2{std::vector<uint8_t>(c.bytes)};
    TModelMD2 m("t.md2", &s2);
    EXPECT_EQ(m.ErrorCode, 1u) << c.what;
    EXPECT_TRUE(m.SkinNames.empty()) << c.what;
  }
}
