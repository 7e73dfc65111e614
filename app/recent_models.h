#pragma once
// File > Recent: the last model/skin pairs opened, most recent first, kept as
// string values of the viewer's settings key ("RecentModel1" .. "RecentModel8"
// and "RecentSkin1" .. "RecentSkin8"; an empty model ends the list). A map is
// kept as the entry reference ->WAD::MAP and a scene file by its name, each
// with an empty skin. Names are kept absolute, so an entry opened by a
// relative name is still found from another folder; entries whose file is
// missing are hidden, not dropped (a later start may find them again).
#include <QObject>
#include <string>
#include <vector>

namespace kestrane {

class TCustomKey;
class TVariantProfile;

struct TRecentModel {
  std::string Model, Skin;
  bool operator==(const TRecentModel& o) const { return Model == o.Model && Skin == o.Skin; }
};

class TRecentModels : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMax = 8;
  TRecentModels(QObject* owner, TCustomKey* key);

  // The pairs shown: the stored ones whose model file (or a map's WAD) is there.
  const std::vector<TRecentModel>& Items() const { return items_; }
  // Every stored pair, shown or not.
  const std::vector<TRecentModel>& Stored() const { return stored_; }
  // Reads the stored list (a store that cannot be read raises; the list is then empty).
  void Load();
  // Puts the pair first, its names made absolute (an equal pair moves up
  // instead of appearing twice), keeps at most kMax, and stores the list.
  void Add(const std::string& model, const std::string& skin);
  // Shows only the pairs whose model file is there; the store keeps them all.
  void Prune();

 private:
  void Store();
  std::vector<TRecentModel> stored_, items_;
  std::vector<TVariantProfile*> models_, skins_;
};

}  // namespace kestrane
