// The main window with a scene file or a game WAD's map in place of a model:
// File > "Open scene or map...", the load with its progress bar and Cancel
// button, and the walk limits that follow what is shown.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/open_scene_dialog.h"
#include "app/recent_models.h"
#include "app/settings_store.h"
#include "app/thread_component.h"
#include "app/viewer_messages.h"
#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "core/hooks.h"
#include "core/scope_guard.h"
#include "core/strutil.h"
#include "scene/viewer_setup.h"

namespace kestrane {

namespace {

// The walk box reaches this far (scene units) beyond a map's or scene's bounds.
constexpr double kWalkMargin = 8;

// Raised from the load's progress step when Cancel was pressed.
struct TLoadCancelled {};

}  // namespace

void TDXViewerForm::SetUpSceneControls() {
  QMenu* file = menuBar()->actions().at(0)->menu();
  OpenSceneItem = new QAction(QStringLiteral("Open sc&ene or map..."), this);
  OpenSceneItem->setObjectName(QStringLiteral("OpenSceneItem"));
  OpenSceneItem->setStatusTip(QStringLiteral("Open a scene file or a map of a game WAD and walk it"));
  OpenSceneItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  file->insertAction(RecentMenu->menuAction(), OpenSceneItem);
  connect(OpenSceneItem, &QAction::triggered, this, [this] {
    if (!loading_) Guarded([this] { OpenSceneClick(); });
  });

  // View > "Walk through walls": the free flight through a map, remembered.
  QMenu* view = menuBar()->actions().at(2)->menu();
  AddRememberedToggle(view, QStringLiteral("WalkThroughWalls"), msg::kWalkThroughWalls, msg::kWalkThroughWallsHint,
                      WalkThroughWallsItem, WalkThroughWalls);
  connect(WalkThroughWallsItem, &QAction::toggled, this, [this](bool on) {
    walk_placed_ = false;  // the walk starts again from wherever the flight left the camera
    Guarded([this, on] { WalkThroughWalls->SetValue(TVariant(on ? 1 : 0)); });
    UpdatePacing();
    DXDraw->RequestFrame();
  });

  // View > "Pixelated textures": the nearest texel when magnified, remembered.
  AddRememberedToggle(view, QStringLiteral("PixelatedTextures"), msg::kPixelatedTextures, msg::kPixelatedTexturesHint,
                      PixelatedTexturesItem, PixelatedTextures);
  connect(PixelatedTexturesItem, &QAction::toggled, this, [this](bool on) {
    Guarded([this, on] { PixelatedTextures->SetValue(TVariant(on ? 1 : 0)); });
    {
      QMutexLocker lock(&FrameLock);
      if (DXDraw->context()) DXDraw->makeCurrent();
      SetViewerTextureFilter(*DXDraw, on);
    }
    DXDraw->RequestFrame();
  });

  LoadProgress = new QProgressBar(this);
  LoadProgress->setObjectName(QStringLiteral("LoadProgress"));
  LoadProgress->setRange(0, 100);
  LoadProgress->setMaximumWidth(160);
  LoadCancel = new QPushButton(QStringLiteral("Cancel"), this);
  LoadCancel->setObjectName(QStringLiteral("LoadCancel"));
  LoadCancel->setStatusTip(QStringLiteral("Stop loading and keep what is shown"));
  statusBar()->addPermanentWidget(LoadProgress);
  statusBar()->addPermanentWidget(LoadCancel);
  LoadProgress->hide();
  LoadCancel->hide();
  connect(LoadCancel, &QPushButton::clicked, this, [this] { cancel_load_ = true; });
}

void TDXViewerForm::OpenSceneClick() {
  QString file;
  if (!ChooseSceneFile(this, file)) return;
  if (IsSceneFileName(file)) {
    OpenSceneDirect(file, QString());
    return;
  }
  OpenSceneArchive(file);
}

void TDXViewerForm::OpenSceneArchive(const QString& file) {
  QString entry;
  if (!ChooseArchiveEntry(this, file, entry)) return;
  OpenSceneDirect(file, entry);
}

// The import's share of the bar: what follows it (swapping the scene in,
// the recent list) takes the next steps, and the bar leaves with the first
// frame, which makes the textures' GL objects.
constexpr double kImportShare = 0.9, kSwapStep = 0.95;

void TDXViewerForm::LoadStep(double fraction) {
  if (fraction >= 0) LoadProgress->setValue(static_cast<int>(fraction * kImportShare * 100));
  // The window paints and the Cancel button takes clicks while the load runs
  // (the commands that would start another load wait, see loading_).
  QApplication::processEvents();
  if (cancel_load_) throw TLoadCancelled{};
}

// A checkable View item whose state is remembered under `key` (1 checked);
// the caller connects what it does.
void TDXViewerForm::AddRememberedToggle(QMenu* menu, const QString& key, const char* text, const char* hint,
                                        QAction*& item, TVariantProfile*& profile) {
  item = new QAction(QString::fromUtf8(text), this);
  item->setObjectName(key + QStringLiteral("Item"));
  item->setStatusTip(QString::fromUtf8(hint));
  item->setCheckable(true);
  menu->addAction(item);
  profile = new TVariantProfile(this, key, FormRestorer);
  Guarded([item, profile] {
    const TVariant stored = profile->GetValue();
    item->setChecked(!stored.IsEmpty() && stored.AsInteger() == 1);
  });
}

bool TDXViewerForm::OpenSceneDirect(const QString& file, const QString& entry) {
  if (loading_) return false;
  const std::string path = file.toStdString(), name = entry.toStdString();
  if (qEnvironmentVariableIntValue("KESTRANE_FPS")) load_to_frame_.start();
  loading_ = true;
  cancel_load_ = false;
  LoadProgress->setValue(0);
  LoadProgress->show();
  LoadCancel->show();
  menuBar()->setEnabled(false);
  MainToolBar->setEnabled(false);
  progress_until_frame_ = false;
  const TScopeGuard end_load{[this] {
    loading_ = false;
    if (!progress_until_frame_) LoadProgress->hide();
    LoadCancel->hide();
    menuBar()->setEnabled(true);
    MainToolBar->setEnabled(true);
  }};

  // The new scene is built beside the shown one, which stays on screen (and
  // walkable) until the new one is whole. Its textures are only pixels until
  // drawn, so nothing here needs the display's context.
  auto fresh = std::make_unique<TModelViewerScene>(DXDraw);
  fresh->OnLoadProgress = [this](double f) { LoadStep(f); };
  // A map is shown as the game shows it: its sky and its things.
  fresh->WantMapScenery = true;
  fresh->ShowMapThings = ShowThingsItem->isChecked();
  TDoomMap map;
  TMapView view;
  bool is_map = false;
  try {
    LoadStep(0);
    if (entry.isEmpty()) {
      fresh->LoadFromFile(path);
    } else {
      fresh->LoadFromWad(path, name);
      // A game WAD's map: the scene keeps the map it imported.
      if (fresh->ImportedMap) {
        is_map = true;
        map = *fresh->ImportedMap;
        if (!ImportedMapStart(*fresh, view)) view = TMapView{};
      }
    }
    LoadStep(1);
  } catch (const TLoadCancelled&) {
    // The half-built scene goes; the shown one was never touched.
    if (DXDraw->context()) DXDraw->makeCurrent();
    fresh.reset();
    load_to_frame_.invalidate();
    return false;
  } catch (const std::exception&) {
    // The shown scene stays; the box names the file (and map) and the reason.
    load_to_frame_.invalidate();
    RethrowForFile(entry.isEmpty() ? path : path + " (" + name + ")");
  }
  fresh->OnLoadProgress = nullptr;
  LoadProgress->setValue(static_cast<int>(kSwapStep * 100));

  {
    QMutexLocker lock(&FrameLock);
    if (DXDraw->context()) DXDraw->makeCurrent();
    Scene.swap(fresh);
    fresh.reset();  // the old scene's textures belong to the display's context
    FloorObject = nullptr;
    ActorObject = nullptr;
  }
  shown_kind_ = is_map ? TShownKind::Map : TShownKind::SceneFile;
  // A scene file's floor limit is the floor record's default height (0) + 1,
  // not the last model's.
  FloorInfo = ViewerFloorInfo();
  walk_.reset();
  shown_map_ = std::move(map);
  if (is_map) walk_ = std::make_unique<TMapWalk>(shown_map_);
  walk_placed_ = false;
  start_view_ = view;
  SetWalkLimits(view);
  ShowMapNeighbours(file, entry);
  ShowLoadedScene(path, name);
  return true;
}

// The title, the camera at its start, the recent list and the first frame of
// a scene just shown (entry empty for a scene file).
void TDXViewerForm::ShowLoadedScene(const std::string& path, const std::string& entry) {
  SkinPanel->clear();
  map_status_updated_ = -1e9;
  const std::string shown = entry.empty() ? path : path + " (" + entry + ")";
  setWindowTitle(QString::fromStdString(Format(msg::kCaptionFmt, shown.c_str())));
  ResetPosition();
  Scene->RefreshView();
  RecentModels->Add(entry.empty() ? path : MakeEntryReference(path, entry), "");
  FillRecentMenu();
  UpdatePlaybackView();
  UpdatePacing();
  FocusDisplay();
  progress_until_frame_ = true;
  DXDraw->RequestFrame();
}

// The walk box of what is shown: the map's vertices or the scene file's
// bounding sphere, a margin beyond, and never less than a model's box.
void TDXViewerForm::SetWalkLimits(const TMapView& view) {
  if (shown_kind_ == TShownKind::Map) {
    double lo_x = 0, hi_x = 0, lo_z = 0, hi_z = 0;
    for (size_t i = 0; i < shown_map_.vertices.size(); ++i) {
      const D3DVECTOR p = MapToScene(shown_map_.vertices[i].x, shown_map_.vertices[i].y, 0, kMapImportScale);
      lo_x = i ? std::min<double>(lo_x, p.x) : p.x;
      hi_x = i ? std::max<double>(hi_x, p.x) : p.x;
      lo_z = i ? std::min<double>(lo_z, p.z) : p.z;
      hi_z = i ? std::max<double>(hi_z, p.z) : p.z;
    }
    // Never less than a model's box.
    walk_min_x_ = std::min(-200.0, lo_x - kWalkMargin);
    walk_max_x_ = std::max(200.0, hi_x + kWalkMargin);
    walk_min_z_ = std::min(-200.0, lo_z - kWalkMargin);
    walk_max_z_ = std::max(200.0, hi_z + kWalkMargin);
    last_map_floor_ = 0;
    FloorLimit(view.position.x, view.position.z);
  } else {
    // A scene file: its bounding sphere, and never less than a model's box.
    D3DVECTOR c;
    Scene->GetCenter(c);
    const double r = Scene->GetRadius() + kWalkMargin;
    walk_min_x_ = std::min(-200.0, c.x - r);
    walk_max_x_ = std::max(200.0, c.x + r);
    walk_min_z_ = std::min(-200.0, c.z - r);
    walk_max_z_ = std::max(200.0, c.z + r);
  }
}

// The movement tool bar has nothing to play; previous/next open the WAD's
// neighbouring maps.
void TDXViewerForm::ShowMapNeighbours(const QString& file, const QString& entry) {
  const bool is_map = shown_kind_ == TShownKind::Map;
  shown_wad_ = is_map ? file : QString();
  shown_wad_maps_.clear();
  if (is_map) {
    try {
      for (const TArchiveEntry& e : ArchiveSceneEntries(file.toStdString())) shown_wad_maps_ << e.Name;
    } catch (const std::exception& e) {
      // The map is shown; only its neighbours are not offered.
      LogMessage(file.toStdString() + ": no previous or next map: " + e.what());
    }
  }
  shown_map_index_ = static_cast<int>(shown_wad_maps_.indexOf(entry));
  MovementBoxAction->setVisible(true);
  PrevMap->setVisible(true);
  NextMap->setVisible(true);
  MovementBox->setEnabled(false);
  MovementBoxAction->setEnabled(false);
  PrevMap->setEnabled(shown_map_index_ > 0);
  NextMap->setEnabled(shown_map_index_ >= 0 && shown_map_index_ + 1 < shown_wad_maps_.size());
}

void TDXViewerForm::BackToModelScene() {
  if (shown_kind_ == TShownKind::Model) return;
  QMutexLocker lock(&FrameLock);
  if (DXDraw->context()) DXDraw->makeCurrent();
  Scene = std::make_unique<TModelViewerScene>(DXDraw);
  Scene->RefreshView();
  shown_kind_ = TShownKind::Model;
  shown_wad_.clear();
  shown_wad_maps_.clear();
  shown_map_index_ = -1;
  walk_.reset();
  shown_map_ = TDoomMap{};
  walk_min_x_ = walk_min_z_ = -200;
  walk_max_x_ = walk_max_z_ = 200;
  MovementBoxAction->setEnabled(true);
}

double TDXViewerForm::FloorLimit(double x, double z) {
  if (shown_kind_ != TShownKind::Map) return FloorInfo.Corner0.y + 1.0;
  // Between the map's sectors (inside a wall, outside the map) the last floor holds.
  const int sector = SectorAt(shown_map_, x * kMapImportScale, z * kMapImportScale);
  if (sector >= 0)
    last_map_floor_ = MapToScene(0, 0, shown_map_.sectors[static_cast<size_t>(sector)].floor, kMapImportScale).y;
  return last_map_floor_ + 1.0;
}

QString TDXViewerForm::MapStatusText() const {
  if (shown_kind_ != TShownKind::Map || !walk_) return QString();
  D3DVECTOR pos;
  Scene->GetPosition(pos);
  const double x = pos.x * kMapImportScale, y = pos.z * kMapImportScale, z = pos.y * kMapImportScale * 3.0 / 4.0;
  const int sector = walk_->Probe(x, y, z).sector;
  const std::string map = shown_map_.name;
  const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y)),
            iz = static_cast<int>(std::lround(z));
  return QString::fromStdString(sector >= 0 ? Format(msg::kMapStatusFmt, map.c_str(), ix, iy, iz, sector)
                                            : Format(msg::kMapStatusOutsideFmt, map.c_str(), ix, iy, iz));
}

void TDXViewerForm::UpdateMapStatus(bool now) {
  if (shown_kind_ != TShownKind::Map) return;
  // Four times a second while the camera moves, and where it comes to rest.
  const double t = Scene->SceneTime();
  if (!now && std::fabs(t - map_status_updated_) < kPlaybackViewPeriod && SomethingMoves()) return;
  map_status_updated_ = t;
  const QString text = MapStatusText();
  if (SkinPanel->text() != text) SkinPanel->setText(text);
}

bool TDXViewerForm::WalkingMap() const {
  return shown_kind_ == TShownKind::Map && walk_ && !WalkThroughWallsItem->isChecked();
}

D3DVECTOR TDXViewerForm::WalkCamera(const D3DVECTOR& pos, double dx, double dz, double dt) {
  constexpr double scale = kMapImportScale;
  if (!walk_placed_ || !VectorEqual(pos, walk_camera_)) {
    // Placed by something else (the start, Reset, the flight): the feet go
    // 41 under the eyes, never under the floor, and the walk goes on from there.
    walk_state_ = TWalkState{pos.x * scale, pos.z * scale, pos.y * scale * 3 / 4 - kWalkEyeHeight, 0};
    const TWalkSpot spot = walk_->Probe(walk_state_.x, walk_state_.y, walk_state_.z, walk_state_.x, walk_state_.y);
    if (spot.sector >= 0 && walk_state_.z < spot.floor) walk_state_.z = spot.floor;
    walk_placed_ = true;
  }
  walk_->Move(walk_state_, dx * scale, dz * scale);
  walk_->Fall(walk_state_, dt);
  walk_camera_ = MapToScene(walk_state_.x, walk_state_.y, walk_->EyeZ(walk_state_), kMapImportScale);
  return walk_camera_;
}

void TDXViewerForm::ShowThingsClick() {
  // The check mark has toggled; the shown map follows at once and the setting
  // is stored when the window goes (a map opened later gets it too).
  if (Scene) Scene->ShowMapThings = ShowThingsItem->isChecked();
  DXDraw->RequestFrame();
}

}  // namespace kestrane
