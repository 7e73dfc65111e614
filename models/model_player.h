#pragma once
// Quake 3 player models: the three parts of a player folder (lower.md3 the
// legs, upper.md3 the torso, head.md3) joined on their tags, with the
// movements of the folder's animation.cfg, and the text files beside them
// (.skin files and animation.cfg) read as hostile input.
//
// The assembled player is an ordinary TModel: every movement of
// animation.cfg becomes a run of frames in which the legs and the torso take
// the frames the movement gives them (BOTH_* plays on both, TORSO_* on the
// torso with the legs idle, LEGS_* on the legs with the torso standing), the
// torso hung on the legs' tag_torso and the head on the torso's tag_head of
// those frames. LEGS_IDLE comes first, so frame 0 is the player standing;
// the rest follow in the file's order. Surfaces are the legs', the torso's,
// then the head's.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_source.h"
#include "models/model.h"

namespace kestrane {

// One movement line of animation.cfg: first frame, frame count, loop count
// and frames per second, named by its place in the game's fixed order.
struct TPlayerAnimation {
  std::string Name;
  int32_t First = 0, Count = 0, Loop = 0;
  float Fps = 0;
};

// The animation.cfg lines in order (keyword lines such as "sex m" and
// comments passed over). At most 64 lines are read; numbers out of range
// (negative, above 100000) end the list there.
std::vector<TPlayerAnimation> ParseAnimationConfig(std::string_view text);
// "surface,path" lines of a .skin file; "tag_*" lines and lines without a
// comma are left out. Names are trimmed; at most 256 lines.
std::vector<std::pair<std::string, std::string>> ParseSkinFile(std::string_view text);

// The textures of a model opened from `source`: the surfaces' Texture set
// from the first of base_default.skin, base.skin, base_blue.skin and
// base_red.skin in folder that exists (some players ship team skins only),
// else from each surface's shader name, tried as given, then with .tga, .jpg,
// .png; a name not found from the source's root is also looked for in folder
// by its file name. A model without surfaces (MD2) gets one surface of all
// its vertices textured with the first of `skin_names` found.
void FindModelTextures(TModel& model, TFileSource& source, const std::string& folder, const std::string& base,
                       const std::vector<std::string>& skin_names = {});

// Whether a file name is one of a player's parts (head, upper, lower .md3).
bool IsPlayerPartName(std::string_view name);

class TModelPlayer : public TModel {
 public:
  // folder: the player's folder inside source ("" its root, or
  // "models/players/sarge/"). The name is the model's FileName.
  TModelPlayer(const std::string& name, TFileSource& source, const std::string& folder);
  ~TModelPlayer() override;

  bool LoadFromStream(TStream& stream) override;
  void LoadFrame(int32_t frame) override;
  void BuildFrames() override;

  std::vector<TPlayerAnimation> Animations;
  // Which part frames each assembled frame shows.
  std::vector<std::pair<int32_t, int32_t>> PartFrames;  // legs, torso

 private:
  bool Refuse(std::string reason);
  TFileSource& Source;
  std::string Folder;
  std::vector<std::unique_ptr<TModel>> Parts;  // lower, upper, head
};

}  // namespace kestrane
