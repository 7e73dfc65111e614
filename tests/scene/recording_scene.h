/*
 * Records the map importer's calls to the scene instead of acting on them; the scene is built with
 * no device. LoadWadTextures, AddPolygonsForTextures, AddPolygonMerged and DeleteEmptyPolygons
 * each append one ImportCall to calls, in call order, holding that call's arguments.
 * LoadWadTextures also caches a 1×1 texture under MakeEntryReference(wad, name) for each requested
 * name found in present. Both bool-returning hooks always return true. Merged then picks out the
 * merge calls of one record kind.
 */
#pragma once
// A scene that records what the map importer hands it (textures asked for,
// merge targets, merged records, the final clean-up) instead of merging.
#include <set>
#include <string>
#include <vector>

#include "archives/entry_reference.h"
#include "scene/polygon_info.h"
#include "scene/scene.h"

namespace kestrane::testing {

// Only the fields for the call named in what are filled; the rest keep their defaults.
struct ImportCall {
  std::string what;  // "textures", "targets", "merge", "delete"
  std::vector<std::string> names;
  bool planar = false, pairs = false;
  int32_t cull = 0;
  uint8_t kind = 0;
  TD3DQuadrangleInfo quad;
  TD3DPolygonInfo poly;
};

class RecordingScene : public TD3DScene {
 public:
  RecordingScene() : TD3DScene(nullptr) {}
  // Names LoadWadTextures finds (and caches under their entry reference).
  std::set<std::string> present;
  std::vector<ImportCall> calls;

  // The third argument is ignored; only names in present get a cached texture.
  bool LoadWadTextures(const std::string& wad, TStringList& names, const std::string&) override {
    ImportCall& c = Record("textures");
    c.names = names.Items();
    for (const std::string& n : names)
      if (present.count(n))
        Caches->Textures.Add(MakeEntryReference(wad, n),
                             std::make_unique<TDirect3DTexture2>(nullptr, 1, 1, std::vector<uint32_t>{0}));
    return true;
  }
  void AddPolygonsForTextures(TStringList& names, bool planar, bool pairs, int32_t cull) override {
    ImportCall& c = Record("targets");
    c.names = names.Items();
    c.planar = planar;
    c.pairs = pairs;
    c.cull = cull;
  }
  bool AddPolygonMerged(const TMergeRecord& record) override {
    ImportCall& c = Record("merge");
    c.kind = record.Kind();
    if (auto* q = record.Get<TD3DQuadrangleInfo>()) c.quad = *q;
    if (auto* p = record.Get<TD3DPolygonInfo>()) c.poly = *p;
    return true;
  }
  void DeleteEmptyPolygons() override { Record("delete"); }

  // The pointers point into calls and stay valid only while calls is not changed.
  std::vector<const ImportCall*> Merged(uint8_t kind) const {
    std::vector<const ImportCall*> out;
    for (const ImportCall& c : calls)
      if (c.what == "merge" && c.kind == kind) out.push_back(&c);
    return out;
  }

 private:
  ImportCall& Record(const char* what) {
    calls.emplace_back();
    calls.back().what = what;
    return calls.back();
  }
};

}  // namespace kestrane::testing
