// The text files beside a player (animation.cfg, .skin) and the texture
// lookup of models opened from a source, on files written here.
#include <gtest/gtest.h>

#include <map>

#include "models/model_player.h"

using namespace kestrane;

namespace {

// A source of named files held in memory; Locate answers "mem:" + name.
class TMapSource : public TFileSource {
 public:
  std::map<std::string, std::string> Files;
  std::unique_ptr<TStream> Open(std::string_view name) override {
    auto it = Files.find(std::string(name));
    if (it == Files.end()) return nullptr;
    return std::make_unique<TMemoryStream>(std::vector<uint8_t>(it->second.begin(), it->second.end()));
  }
  std::string Locate(std::string_view name) override {
    return Files.count(std::string(name)) ? "mem:" + std::string(name) : "";
  }
};

// A model of two surfaces with shader names, for the texture lookup.
class TTwoSurfaces : public TModel {
 public:
  TTwoSurfaces() : TModel("m.md3", TDeferLoad{}) {
    VertexCount = 6;
    Surfaces = {{"body", 0, 3, "models/m/body.tga", ""}, {"eyes", 3, 3, "models/m/eyes", ""}};
  }
};

}  // namespace

TEST(PlayerText, AnimationConfigLinesKeywordsAndLimits) {
  const std::string cfg =
      "// animation config file\r\nsex m\nheadoffset 0 0 0\nfootsteps boot\n"
      "0\t30\t0\t25\t\t// BOTH_DEATH1\n29 1 0 25\n  \n30 30 0 25 // third\nbad line 1 2\n";
  auto a = ParseAnimationConfig(cfg);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].Name, "BOTH_DEATH1");
  EXPECT_EQ(a[1].Name, "BOTH_DEAD1");
  EXPECT_EQ(a[2].Name, "BOTH_DEATH2");
  EXPECT_EQ(a[2].First, 30);
  EXPECT_EQ(a[2].Count, 30);
  EXPECT_FLOAT_EQ(a[0].Fps, 25);
  // Out-of-range numbers end the list; more lines than the game names stop there.
  EXPECT_EQ(ParseAnimationConfig("0 10 0 20\n-5 3 0 10\n1 1 0 1\n").size(), 1u);
  EXPECT_EQ(ParseAnimationConfig("0 99999999 0 20\n").size(), 0u);
  EXPECT_EQ(ParseAnimationConfig("0 10 0 nan\n").size(), 0u);
  std::string many;
  for (int i = 0; i < 100; ++i) many += "0 1 0 10\n";
  auto all = ParseAnimationConfig(many);
  ASSERT_EQ(all.size(), 31u);
  EXPECT_EQ(all.back().Name, "TORSO_NEGATIVE");
}

TEST(PlayerText, SkinFileLines) {
  auto s =
      ParseSkinFile("h_head,models/players/x/head.tga\r\ntag_head,\n  u_torso , models/x/t.jpg \nno comma\n,empty\n");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].first, "h_head");
  EXPECT_EQ(s[1].first, "u_torso");
  EXPECT_EQ(s[1].second, "models/x/t.jpg");
}

TEST(PlayerText, TexturesFromSkinFileThenShaderNamesWithPictureExtensions) {
  TMapSource src;
  TTwoSurfaces m;
  // Shader names alone: "body.tga" is a JPEG on disk, "eyes" has no extension.
  src.Files = {{"models/m/body.jpg", ""}, {"models/m/eyes.png", ""}};
  FindModelTextures(m, src, "models/m/", "m");
  EXPECT_EQ(m.Surfaces[0].Texture, "mem:models/m/body.jpg");
  EXPECT_EQ(m.Surfaces[1].Texture, "mem:models/m/eyes.png");
  // A default skin wins over the shader name; a team skin is taken when there
  // is no default; a name not found from the root is found by its file name
  // in the model's folder.
  src.Files["models/m/m_red.skin"] = "body,elsewhere/red.tga\n";
  src.Files["models/m/red.tga"] = "";
  FindModelTextures(m, src, "models/m/", "m");
  EXPECT_EQ(m.Surfaces[0].Texture, "mem:models/m/red.tga");
  EXPECT_EQ(m.Surfaces[1].Texture, "mem:models/m/eyes.png");
  src.Files["models/m/m_default.skin"] = "body,models/m/skin.tga\neyes,models/m/skin.tga\n";
  src.Files["models/m/skin.tga"] = "";
  FindModelTextures(m, src, "models/m/", "m");
  EXPECT_EQ(m.Surfaces[0].Texture, "mem:models/m/skin.tga");
  EXPECT_EQ(m.Surfaces[1].Texture, "mem:models/m/skin.tga");
}

TEST(PlayerText, PlayerFilesMissingOrBrokenAreFailedReadsWithAReason) {
  TMapSource src;
  src.Files = {{"p/upper.md3", "IDP3"}, {"p/head.md3", "IDP3"}};
  TModelPlayer a("p", src, "p/");
  EXPECT_EQ(a.ErrorCode, kModelErrorLoad);
  EXPECT_EQ(a.ErrorReason, "the player has no lower.md3");
  src.Files["p/lower.md3"] = "IDP3 cut short";
  TModelPlayer b("p", src, "p/");
  EXPECT_EQ(b.ErrorCode, kModelErrorLoad);
  EXPECT_NE(b.ErrorReason.find("lower.md3: "), std::string::npos) << b.ErrorReason;
  EXPECT_EQ(b.FrameCount, 0);
  EXPECT_TRUE(b.Surfaces.empty());
}
