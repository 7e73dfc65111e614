#pragma once
// The container of everything drawn: named scene objects, lights, actions and
// custom data, the camera, the scene clock, and the texture, model and
// data-stream caches its objects share. A scene can itself be an object of
// another scene (a nested scene, kind 7), placed by an offset and rotation of
// its own and sharing its parent's caches, device and settings.
//
// The class keeps the interface; the work behind it is kept by responsibility
// (see scene.cpp for where each part lives).
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "archives/wad.h"
#include "core/blob.h"
#include "core/name_list.h"
#include "core/stream.h"
#include "scene/actor.h"
#include "scene/map_drawing.h"
#include "scene/polygon.h"
#include "scene/quadrangle.h"
#include "scene/scene_caches.h"
#include "scene/scene_object.h"

namespace kestrane {

class TModel;
class TBitmap;
class TMapSky;
class TMapThings;
struct TDoomMap;
class TPicture;
class TWad;

struct TD3DSceneInfo {
  static constexpr uint8_t kKind = kKindScene;

  int32_t Id = 0;
  D3DVECTOR Offset{0, 0, 0};
  D3DVECTOR RotationOffset{0, 0, 0};
  std::string FileName;
};

// How a scene prepares its textures (and, for the last two, draws).
enum class TRenderMode : uint8_t {
  Normal = 0,     // as loaded, made a power of two
  Half = 1,       // half the size
  Quarter = 2,    // a quarter of the size
  Smoothed = 3,   // twice the size, smoothed
  Tiny = 4,       // 2 x 2 pixels
  Wireframe = 5,  // white textures, drawn as lines
  Points = 6,     // white textures, drawn as points
};

// What the view must redo before the next frame: a set of bits.
enum class TViewDirty : uint8_t {
  None = 0,
  Position = 1,  // the camera moved: sort and place the view again
  Rotation = 2,  // the camera turned: turn the view again
  Lights = 4,    // a light or a lit object changed: light again
  All = Position | Rotation | Lights,
};
constexpr TViewDirty operator|(TViewDirty a, TViewDirty b) {
  return static_cast<TViewDirty>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr TViewDirty operator&(TViewDirty a, TViewDirty b) {
  return static_cast<TViewDirty>(static_cast<uint8_t>(a) & static_cast<uint8_t>(b));
}
constexpr TViewDirty operator~(TViewDirty a) { return static_cast<TViewDirty>(~static_cast<uint8_t>(a)); }
constexpr TViewDirty& operator|=(TViewDirty& a, TViewDirty b) { return a = a | b; }
constexpr TViewDirty& operator&=(TViewDirty& a, TViewDirty b) { return a = a & b; }
// Whether every bit of bits is in set.
constexpr bool Has(TViewDirty set, TViewDirty bits) { return (set & bits) == bits; }

// A creation record of any kind the scene makes objects of.
using TObjectRecord = TRecordRef<TD3DQuadrangleInfo, TD3DPolygonInfo, TD3DSceneInfo, TD3DActorInfo, TD3DTriangleInfo>;

class TD3DScene;
// Names the parent for the nested-scene constructor.
struct TNestedIn {
  TD3DScene& parent;
};

class TD3DScene : public TD3DObject {
 public:
  // A top-level scene, with caches of its own.
  explicit TD3DScene(TDXDraw* dxdraw);
  // A scene nested in a parent: its device, near distance and render mode,
  // and the same caches (CreateNested makes one and loads its file).
  explicit TD3DScene(TNestedIn nested);
  ~TD3DScene() override;

  // A nested scene of the record, loaded from its file (or from the parent's
  // archive or resources while the parent loads from those).
  static std::unique_ptr<TD3DScene> CreateNested(const TD3DSceneInfo& info, TD3DScene* parent);

  // --- TD3DObject ---
  void UpdateBounds() override;
  void PrepareTexture() override {}
  void SetHidden(bool value) override;
  bool Intersects(TD3DObject& other) override;
  bool IntersectsSphere(const D3DVECTOR& centre, float radius) override;
  uint8_t Kind() const override { return kKindScene; }
  int32_t Id() const override { return Info.Id; }
  void DoDraw() override { RenderFrame(0); }
  void Move(const D3DVECTOR& v) override;
  void Rotate(const D3DVECTOR& v) override;
  void CollectTextureNames(std::vector<std::string>& list) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream, int32_t version) override;
  float UpdateDistance(const D3DVECTOR& p) override;
  void GetName(std::string& out) override { out = Info.FileName; }
  void GetInfo(TD3DSceneInfo& out) const { out = Info; }
  void GetAnchor(D3DVECTOR& out, float z) override;
  void ApplyLight(TD3DSceneLight& light) override;
  int32_t GetVertexCount() override;
  int32_t GetTriangleCount() override;

  // --- registry ---
  virtual void UpdateLastId();
  // The next id of this scene's objects (LastId + 1, kept).
  int32_t NextId() { return ++LastId; }
  // Makes the object the record describes (its kind is the record's type)
  // and adds it; a triangle makes no object of its own (nullptr) but joins a
  // merge-target polygon of its texture.
  virtual TD3DObject* AddObject(const TObjectRecord& record);
  // Gives the record to the last polygon that can take it (true), or makes
  // an object of it (false).
  virtual bool AddPolygonMerged(const TMergeRecord& record);
  virtual void AddPolygonsForTextures(TStringList& names, bool planar, bool pairs, int32_t cull);
  // The object at index made again from the record (a quadrangle, polygon,
  // nested scene or actor); nullptr and no change for a bad index or a
  // triangle.
  virtual TD3DObject* ReplaceObject(int index, const TObjectRecord& record);
  virtual void DeleteObject(int index);
  virtual void DeleteUnkeptObjects();
  virtual void DeleteEmptyPolygons();
  virtual void SplitPolygon(int index, bool delete_source, bool mark_moved);
  virtual void SplitAllPolygons();
  virtual void ClearSceneLinks();
  virtual void RebuildSceneLinks();
  virtual bool LinkNestedScene(const std::string& name, TD3DObject* object);
  virtual void AddLight(const TLightInfo& info);
  virtual void DeleteLight(int index);
  virtual void ReplaceLight(int index, const TLightInfo& info);
  virtual void AddAction(const TActionInfo& info);
  virtual void DeleteAction(int index);
  virtual void DeleteActionsById(int32_t id);
  virtual void ReplaceAction(int index, const TActionInfo& info);
  virtual void DeleteTransientActions();
  virtual void AddCustomData(const TCustomDataInfo& info);
  virtual void DeleteCustomData(int index);
  virtual void ReplaceCustomData(int index, const TCustomDataInfo& info);
  virtual void ClearContents();
  virtual void ClearAll();
  virtual void ClearScene();
  virtual void Rebuild();
  // Builds the scene again when the mode changes (the textures depend on it).
  virtual void SetRenderMode(TRenderMode mode);

  // --- scene streams and files (scene_reader.cpp, scene_writer.cpp, scene_loading.cpp) ---
  virtual void LoadFromStreamKeep(TStream& stream);
  // Reads a scene stream (or the older untagged layout), turning every object
  // read by turn and then moving it by move. A stream of fewer than nine
  // bytes changes nothing. Overruns and hostile counts are EReadError.
  virtual void ReadStream(TStream& stream, const D3DVECTOR& move, const D3DVECTOR& turn);
  virtual void ReadObjects(TStream& stream, const D3DVECTOR& move, const D3DVECTOR& turn);
  virtual void WriteHeader(TStream& stream);
  virtual void WriteTextureTable(TStream& stream);
  virtual void WriteObjects(TStream& stream);
  virtual void LoadFromFile(const std::string& name);
  virtual void MergeFromFile(const std::string& name, const D3DVECTOR& move, const D3DVECTOR& turn);
  // Keeps a backup copy (".~D3D") of an existing file; the file is replaced
  // whole or not at all.
  virtual void SaveToFile(const std::string& name);
  // A scene the program carries: the file named ResourceNameOf(name) (with or
  // without ".d3d") in the resource folders; the stream error when none.
  virtual void LoadFromResource(const std::string& name);
  virtual bool LoadFromAny(const std::string& name);
  // The program's own archive (kind 7) loads the entry; a game WAD (kinds 0
  // to 5) imports the map of that name; anything else is reported through
  // ReportError.
  virtual void LoadFromWad(const std::string& archive, const std::string& entry);
  virtual void LoadFromWadStream(TStream& stream, int64_t offset, const std::string& entry, int64_t size);
  virtual void MergeFromWad(const std::string& archive, const std::string& entry, const D3DVECTOR& move,
                            const D3DVECTOR& turn);
  // files nullptr: the scene's texture, model and data files and nested scenes.
  virtual void SaveToWad(const std::string& archive, const std::string& entry, const std::vector<std::string>* files,
                         TCompressionLevel level);
  virtual void SaveToWadWithFiles(const std::string& archive, const std::string& entry,
                                  const std::vector<std::string>* files, TCompressionLevel level);
  virtual void CollectTextureFiles(std::vector<std::string>& list);
  virtual void CollectNestedFiles(std::vector<std::string>& list);
  // The folders LoadFromResource looks in: share/kestrane/scenes beside the
  // installed program, and the source tree's data/scenes when the program
  // runs from the build tree.
  static std::vector<std::string> ResourceFolders();
  // Texture names of all objects, each once, in object order: the texture
  // table a save writes.
  std::vector<std::string> TextureTableNames();
  // The error box of a load: shown by OnErrorBox when a front end set one,
  // else raised as an Exception carrying the text.
  void ReportError(const std::string& text);

  // --- queries (the lists hold TD3DObject, TCustomData, TD3DAction or TD3DSceneLight) ---
  int CollectById(int32_t id, std::vector<TD3DObject*>& list);
  struct TMember {
    TD3DObject* object = nullptr;
    TCustomData* data = nullptr;
    TD3DAction* action = nullptr;
    TD3DSceneLight* light = nullptr;
  };
  int CollectByKindAndId(int32_t kind, int32_t id, std::vector<TMember>& list);
  int CountByKind(int32_t kind);
  void ShowByKindAndId(int32_t kind, int32_t id);
  void HideByKindAndId(int32_t kind, int32_t id);

  // --- camera ---
  virtual void SetPosition(const D3DVECTOR& v);
  virtual void SetRotation(const D3DVECTOR& v);
  virtual void GetPosition(D3DVECTOR& out);
  virtual void GetRotation(D3DVECTOR& out);
  void InitPosition(const D3DVECTOR& v);
  void InitRotation(const D3DVECTOR& v);
  void GetNestedOffset(D3DVECTOR& out);
  void GetNestedRotation(D3DVECTOR& out);
  void SetPositionToObject(TD3DObject& object, float z);
  float DistanceTo(const D3DVECTOR& p);
  float DistanceToXYZ(float x, float y, float z) { return DistanceTo(MakeVector(x, y, z)); }

  // --- moving objects ---
  virtual void MoveObjects(const D3DVECTOR& v);
  virtual void RotateObjects(const D3DVECTOR& v);
  virtual void MoveObjectsXYZ(float x, float y, float z);
  virtual void RotateObjectsXYZ(float x, float y, float z);
  void MoveByKindAndId(int32_t kind, int32_t id, float dx, float dy, float dz);
  void SpinByKindAndId(int32_t kind, int32_t id, float ax, float ay, float az);
  void OrbitByKindAndId(int32_t kind, int32_t id, float ax, float ay, float az, float px, float py, float pz);

  // --- clock ---
  // Seconds from the performance counter (core/hooks.h; tests and the
  // command-line renderer override it there).
  static double Clock();
  // The scene time: clock - StartTime - PausedTotal.
  double SceneTime() const;
  void PauseClock();
  void ResumeClock();
  void SyncObjectClocks();

  // --- models and data streams (scene_caches.cpp) ---
  // The key a name is cached under while this scene reads: the entry of the
  // archive it reads from, the resource name, or else the file the name
  // resolves to. The caches find a name through FindCached with it.
  std::string CacheKey(const std::string& name);
  // The model (data stream) a name denotes, from the cache or opened once;
  // name becomes the name it is cached under. A model that fails to load is
  // an Exception with the model's message and, beside it, the reason.
  virtual TModel* GetModel(std::string& name);
  virtual TStream* GetDataStream(std::string& name);
  // --- sound and messages ---
  void PlaySound(const std::string& name, bool loop);
  void StopSound() { PlaySound("", false); }
  virtual void ProcessMessages();
  virtual void ProcessMessages2() { ProcessMessages(); }
  virtual void ScheduleProc() {}

  // --- texture names and pictures (scene_textures.cpp), the texture cache (scene_caches.cpp) ---
  virtual std::string ResolveFileName(const std::string& name);
  // Whether a file found for a name may be opened. While a scene stream is
  // read (NamesConfined), only files inside the scene's folder, the folders of
  // the scenes it sits in and the search folders may: a name in the file that
  // is absolute or climbs out with ".." is not found, and gets a log line.
  // (The game archive of an entry reference is the exception: a map saved
  // from an import names its WAD by full path, and only the archive readers
  // see that file, for texture lumps.)
  bool MayOpen(const std::string& path);
  // For a file the load cannot go on without (a model, data, a nested scene):
  // a refused one raises EFOpenError, whose one line names it and says why.
  void RequireMayOpen(const std::string& path);
  bool InsideSceneFolders(const std::string& path) const;
  virtual std::string ResourceNameOf(const std::string& name);
  virtual std::string ResolveWadEntryName(const std::string& name);
  virtual TDirect3DTexture2* GetTexture(std::string& name, bool transparent);
  // Puts a texture made of the bitmap into the cache under the key, unless it
  // would take the cache past TextureMemoryLimit(): then nothing is cached,
  // the name counts as missing (logged once per scene) and nullptr comes back.
  TDirect3DTexture2* CacheTexture(const std::string& key, const TBitmap& bitmap);
  TDirect3DTexture2* GetTextureByName(const std::string& name, bool transparent) {
    std::string n = name;
    return GetTexture(n, transparent);
  }
  virtual void ResolveTextureNames(TTextureNames& names, bool transparent, TTexturePairs& pairs);
  virtual void PreloadTextures(TStringList& names, bool transparent);
  virtual bool LoadTexturePicture(TPicture& image, std::string& name);
  virtual TDirect3DTexture2* GetLibraryTexture(const std::string& library, const std::string& resource);
  virtual std::unique_ptr<TBitmap> LoadLibraryBitmap(const std::string& library, const std::string& resource);
  virtual std::unique_ptr<TBitmap> LoadLibraryBitmapRef(const std::string& reference);
  virtual std::unique_ptr<TBitmap> GetTextureBitmap(const std::string& name);
  // The skin a model carries in its file (MDL: 8-bit through the Quake
  // palette), cached under the model's name; nullptr when it has none.
  TDirect3DTexture2* GetModelSkinTexture(const TModel& model);
  virtual void ReplaceTexture(const std::string& old_name, const std::string& new_name);
  virtual void ReplaceTextureAt(int index, const std::string& new_name);
  // Archive textures (game WADs, PAK and BSP files), in game_textures.cpp.
  virtual bool LoadWadTextures(const std::string& wad, TStringList& names, const std::string& suffix);
  virtual bool LoadWadTexture(const std::string& wad, const std::string& name, const std::string& suffix);
  virtual std::unique_ptr<TBitmap> LoadWadPicture(const std::string& wad, const std::string& picture);
  virtual std::unique_ptr<TBitmap> LoadWadPictureRef(const std::string& reference);
  virtual bool LoadPakTextures(const std::string& pak, TStringList& names, const std::string& suffix, int32_t version,
                               int32_t family);
  virtual bool LoadPakTexture(const std::string& pak, const std::string& name, const std::string& suffix);
  virtual std::unique_ptr<TBitmap> LoadPakPicture(const std::string& pak, const std::string& picture);
  virtual std::unique_ptr<TBitmap> LoadPakPictureRef(const std::string& reference);

  // --- frame rendering and view (scene_render.cpp) ---
  virtual void RenderFrame(COLORREF color);
  void RenderThreaded(bool flag);
  virtual bool IsThreadedDraw();
  virtual bool InSceneNow();
  virtual void BeforeSceneDraw();
  virtual void AfterSceneDraw();
  virtual void Prepare();
  virtual void DrawObjects();
  // The map's sky: whether this render mode shows it, the part before the
  // objects (TMapSky::DrawBehind) and the part after them.
  bool MapSkyDrawn() const;
  void DrawMapSkyBehind(IDirect3DDevice7& dev, D3DCOLOR clear);
  void DrawMapSky(IDirect3DDevice7& dev, D3DCOLOR clear);
  virtual void UpdateNested();
  virtual void ApplyViewRotation();
  virtual void ApplyViewPosition();
  virtual void InvalidateView() { Dirty = TViewDirty::All; }
  virtual void ApplyView();
  virtual bool IsViewDirty() { return Dirty != TViewDirty::None; }
  virtual void RefreshView();
  virtual void SortByDistance();
  virtual void SortByDistance2() { SortByDistance(); }
  virtual void SortById();
  virtual void SortByTexture();
  void Relight();

  // --- fields ---
  // The largest object id handed out so far: made objects count one each,
  // NextId hands out the next, UpdateLastId catches up with the ids held,
  // ClearScene starts again from 0. Each scene numbers its own objects.
  int32_t LastId = 0;
  double PausedTotal = 0;
  bool Paused = false;
  double PauseStart = 0;
  bool Modified = false;
  TViewDirty Dirty = TViewDirty::None;
  D3DVECTOR Position{0, 0, 0};
  D3DVECTOR PrevPosition{0, 0, 0};
  D3DVECTOR Rotation{0, 0, 0};
  D3DVECTOR PrevRotation{0, 0, 0};
  TRenderMode RenderMode = TRenderMode::Normal;
  double LastFrameTime = -0.001;
  double LastSortTime = -0.02;
  double StartTime = 0;
  double CameraSpeed = 0;
  std::string FileName;
  bool IsNested = false;
  bool ThreadedDraw = false;
  TD3DScene* Parent = nullptr;
  bool InScene = false;
  bool DrawFailureLogged = false;  // RenderFrame logs a scene's first failed frame only
  float NearDistance = 0.05f;
  // The nested scenes among Objects (which own them).
  TNameRefList<TD3DScene> NestedScenes;
  double UpdateInterval = 0.01;
  double FrameRate = 0;
  TDXDraw* DXDraw = nullptr;
  bool WadBacked = false;
  bool ResourceBacked = false;
  // Set while the stream of a scene that has a file is read: its names come
  // from the file, not from the user (see MayOpen).
  bool NamesConfined = false;
  TNameObjectList<TD3DObject> Objects;
  TNameObjectList<TCustomData> CustomData;
  std::vector<std::unique_ptr<TD3DAction>> Actions;
  std::vector<std::unique_ptr<TD3DSceneLight>> Lights;
  // Textures, data streams, search folders and models: shared with the
  // nested scenes (never null).
  std::shared_ptr<TSceneCaches> Caches;
  TD3DSceneInfo Info;
  // The archive a load reads from (only while it runs) and, for an archive
  // inside another stream, the window it is read through.
  std::unique_ptr<TWad> Wad;
  std::unique_ptr<TStream> WadWindow;
  // Replaces ResourceFolders() when not empty.
  std::vector<std::string> SceneResourceFolders;
  std::function<void(const std::string& text)> OnErrorBox;
  // Called between steps of a long load (each texture of a map, every few
  // dozen of its walls and sectors) with the part done, 0 to 1, or -1 when
  // the step has no figure. A front end pumps its events here, and may raise
  // to abandon the load (the scene is then half-built and is thrown away).
  std::function<void(double fraction)> OnLoadProgress;
  void ReportLoadProgress(double fraction) {
    if (OnLoadProgress) OnLoadProgress(fraction);
  }
  // A map shown as the game shows it: a front end sets WantMapScenery before
  // loading a game WAD's map, and the import then leaves out the upper walls
  // between two sky ceilings and makes the map's sky and things, which
  // RenderFrame draws around the objects (sky first, things last). Scene
  // files never hold them.
  bool WantMapScenery = false;
  bool ShowMapThings = true;
  std::shared_ptr<TMapSky> MapSky;
  std::shared_ptr<TMapThings> MapThings;
  // The game map last imported into this scene, as stored in its WAD: the
  // viewer walks it, and it and the tool start in it (ImportedMapStart).
  // None for other scenes; like the sky, scene files never hold it.
  std::shared_ptr<const TDoomMap> ImportedMap;
  // The stream version of the scene last read (0 for the older layout; 117
  // for an imported map).
  int32_t VersionRead = kSceneStreamVersion;

  // A game map imported into this scene, drawn by what its BSP says is in
  // view (none for other scenes: every object is drawn).
  std::unique_ptr<TMapDrawing> MapDrawing;
  // Where the last AddPolygonMerged put its record (the map import notes it).
  TMergePlace LastMerge;

  // How many nested scenes a top-level scene has made since its load began
  // (bounded: see CreateNested).
  int NestedLoads = 0;
  // The streams of the nested scenes (files by path, or entries of the
  // archive read), each read once per load of the top-level scene however
  // often its scenes name it: set by the top-level scene while its load runs
  // (nullptr otherwise). How many that load read.
  std::unordered_map<std::string, std::shared_ptr<const std::vector<uint8_t>>>* NestedFiles = nullptr;
  int NestedFilesRead = 0;
  // The scene stream bytes the nested scenes of that load have read, a use at
  // a time (bounded: see CreateNested).
  int64_t NestedBytes = 0;
  // How many files GetModel and GetDataStream opened (for tests of the caches).
  int FilesOpened = 0;

 protected:
  std::vector<TD3DSceneLight*> LightList() const;
  // An entry of the scene's archive read as a scene stream: loaded (move
  // nullptr) or merged, turned by turn and moved by move.
  void LoadWadEntry(const std::string& entry, const D3DVECTOR* move, const D3DVECTOR* turn);
  // LoadFromWad (move nullptr) and MergeFromWad.
  void LoadOrMergeWad(const std::string& archive, const std::string& entry, const D3DVECTOR* move,
                      const D3DVECTOR* turn);
  void SaveToWadFiles(const std::string& archive, const std::string& entry, const std::vector<std::string>* files,
                      TCompressionLevel level, bool keep_old);
  // The entry of the scene's archive that the name denotes, read into memory,
  // or nullptr when the scene is not reading from an archive that holds it.
  std::unique_ptr<TMemoryStream> WadEntryStream(std::string& name);

 private:
  TD3DScene(TDXDraw* dxdraw, TD3DScene* parent);
  // The clock and the sort start again (a load that replaced the scene).
  void RestartClock();
  // Ends what a load from an archive set up (WadBacked, the archive).
  void EndWadLoad();
  // FindCached with this scene's CacheKey.
  template <class T>
  int FindInCache(const TNameObjectList<T>& cache, const std::string& name);
  // LastMerge after a record went into polygon / made object.
  bool NoteMerge(TD3DPolygon* polygon);
  void NoteMade(TD3DObject* object);
  // What adding an object needs to know of the objects already there, kept
  // beside Objects so that an add (a map import makes hundreds of thousands)
  // scans none of them: the largest id, and the polygons by their first
  // texture name (the only ones a record of that texture can merge into), in
  // list order. Appends are caught up; any other change rebuilds it.
  struct TRegistryIndex {
    uint64_t reshuffles = ~uint64_t{0};
    int seen = 0;
    int32_t max_id = 0;
    std::unordered_map<std::string, std::vector<TD3DPolygon*>> polygons;
  };
  TRegistryIndex registry_index_;
  void CatchUpRegistryIndex();
};

// The picture class for a file name's extension; false when the extension is
// refused. "WAD" answers true with no picture object.
bool PictureForExtension(const std::string& name, std::unique_ptr<class TGraphic>& picture);
void MakePowerOfTwo(TBitmap& bitmap, bool stretch);
// Stretches the bitmap to sides that are each a power of two (the next one up),
// then halves both until neither is over 1024: a 4096 x 1 texture becomes
// 1024 x 1, not a 1024 x 1024 square.
void FitPowerOfTwoSides(TBitmap& bitmap);
void SmoothBitmap(TBitmap& bitmap);
bool IsWholeNumber(const std::string& text);
// The last four characters are ".D3D" in any case.
bool IsSceneFileName(const std::string& name);

}  // namespace kestrane
