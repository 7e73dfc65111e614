#pragma once
// TDXViewerForm: the main window. It owns the one scene, the display control,
// the frame pacers, the input states, the menus, tool bar and status bar, the
// settings, and the two records the scene is built from (actor and floor).
#include <QElapsedTimer>
#include <QMainWindow>
#include <QRecursiveMutex>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/playback_clock.h"
#include "archives/doom_map.h"
#include "archives/map_walk.h"
#include "scene/actor.h"
#include "scene/doom_map_import.h"
#include "scene/quadrangle.h"
#include "scene/scene.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QToolBar;
class QToolButton;

namespace kestrane {

class TAboutDialog;
class TAppConfigKey;
class TFormRestorer;
class TMessageBox;
class TQtDXDraw;
class TRecentModels;
class TThreadComponent;
class TVariantProfile;
class TViewerInput;

// The camera's pitch limits: looking up stops at pi/4, looking down at pi/5.
inline constexpr float kMaxPitchUp = 0.7853982f;
inline constexpr float kMaxPitchDown = 0.62831855f;

// One full-screen display mode.
struct TD3DSceneDisplayParam {
  TD3DSceneDisplayParam(int32_t w, int32_t h, int32_t bits) : Width(w), Height(h), BitCount(bits) {}
  int32_t Width, Height, BitCount;
};

// The viewer's scene: the engine's scene plus a sky dome that is drawn only
// once a sky texture is set (the viewer never sets one).
class TModelViewerScene : public TD3DScene {
 public:
  explicit TModelViewerScene(TDXDraw* dxdraw);
  void DrawObjects() override;
  std::vector<D3DLVERTEX> SkyVertices;  // 320 lit vertices, one triangle strip
  TDirect3DTexture2* SkyTexture = nullptr;
  std::string SkyTextureName;
};

// The 320 vertices of the sky dome strip.
std::vector<D3DLVERTEX> BuildSkyDome();

// "usual" resolutions up to the screen's size, each at 16 and 32 bits.
std::vector<TD3DSceneDisplayParam> UsualDisplayModes(int screen_width, int screen_height);

// Copies an existing file to the backup name of its extension (view.tga -> view.~tga).
void BackupFile(const std::string& name);

class TDXViewerForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TDXViewerForm(QWidget* parent = nullptr);
  ~TDXViewerForm() override;

  // Commands.
  void OpenClick();
  // File > "Open scene or map...": a scene file, or an entry of an archive
  // (a game WAD's map, a scene of the program's own archive) chosen from a list.
  void OpenSceneClick();
  // Loads the scene file (entry empty) or the archive's entry in place of the
  // shown scene, with progress and a Cancel button in the status bar; the
  // shown scene stays until the new one is whole. False when cancelled.
  bool OpenSceneDirect(const QString& file, const QString& entry);
  // A .wad or scene archive: the list of its entries first, then the load.
  void OpenSceneArchive(const QString& file);
  // File > "Open from archive...": a PAK or PK3, then one of its models.
  void OpenArchiveClick();
  // The list of the archive's models; the chosen one opens with its skin.
  void OpenModelArchive(const QString& file);
  void MovementBoxChange();
  void PrevMapClick();
  void NextMapClick();
  void ResetPosition();
  void SaveAsClick();
  void CopyClick();
  void ToggleFullScreen();
  void ViewFloorClick();
  // View > "Show things": a map's sprites on or off, at once and remembered.
  void ShowThingsClick();
  void HomepageClick();
  void ContactMeClick();
  void QuickInfoClick();
  void AboutClick();
  // Opens a model as if confirmed in the open dialog with the viewer's
  // default record and the first movement; an empty skin is looked for
  // (FindModelSkin). The command line, drag and drop and File > Recent open so.
  void OpenModelDirect(const QString& model, const QString& skin);
  // Fills the movement selector from an accepted open and rebuilds the scene.
  void TakeMovements(const QStringList& names, int index);
  // A confirmed model: its movements shown, a skin looked for when none was given, the recent list.
  void ShowOpenedModel(const QStringList& names, int index);
  // Saves the current view to name as the picture kind of its extension (filter
  // index 1-4 names the extension added when name has none). False when the
  // kind is unknown (the message box was shown).
  bool SaveViewAs(QString name, int filter_index);

  // What the window shows: a model (with its floor), a scene file or a map.
  enum class TShownKind { Model, SceneFile, Map };
  TShownKind ShownKind() const { return shown_kind_; }
  // The camera's limits: x and z within the walk box (+-200 for models, the
  // scene's or map's bounds and a margin otherwise), y at least the floor
  // limit at (x, z) (the floor record's height + 1, or for a map the floor of
  // the sector under the point + 1).
  double WalkMinX() const { return walk_min_x_; }
  double WalkMaxX() const { return walk_max_x_; }
  double WalkMinZ() const { return walk_min_z_; }
  double WalkMaxZ() const { return walk_max_z_; }
  double FloorLimit(double x, double z);
  bool Loading() const { return loading_; }
  // A map is walked as a player walks it (lines hold the camera, eyes 41
  // over the floor) unless View > "Walk through walls" is checked.
  bool WalkingMap() const;
  // Moves the walking camera by (dx, dz) scene units from pos and lets it
  // fall for dt seconds; the camera position that results.
  D3DVECTOR WalkCamera(const D3DVECTOR& pos, double dx, double dz, double dt);
  // The map's walk state (map units), for the tests.
  const TWalkState& MapWalkState() const { return walk_state_; }
  const TDoomMap& ShownMap() const { return shown_map_; }
  // Map mode's status text: the map, the camera in map units (x, y on the
  // map, z its eyes' height) and the sector under it.
  QString MapStatusText() const;

  // Playback on the actor's clock (viewer_controls.cpp).
  void TogglePause();          // Space
  void StepFrame(int step);    // comma, period: one frame back or forward, paused
  void ChangeSpeed(int step);  // [ and ]: x0.25 .. x4
  void SeekFrame(int frame);   // the frame slider
  // View > "Fit model to view" (Home): the model's bounding sphere fills the view.
  void FitModelToView();
  // Mouse: a left drag turns, a right or middle drag slides, the wheel walks.
  void MouseDrag(Qt::MouseButtons buttons, QPointF delta);
  void MouseWheel(double notches);
  // Moves the camera to v, also when v is the position it held before the present one.
  void PlaceCamera(const D3DVECTOR& v);
  // How far one wheel notch walks: a fifth of the shown model's radius.
  double WheelStep() const;
  // The projection's zoom Fit left (1 after Reset position).
  float ViewZoom() const { return view_zoom_; }
  void SetViewZoom(float zoom);
  // Dropped files: a model opens (with a dropped picture as its skin), a
  // picture alone becomes the shown model's skin. True when something was used.
  bool DropFiles(const QStringList& files);
  static bool CanDrop(const QMimeData* data);
  void OpenRecent(int index);
  void FillRecentMenu();
  TD3DActor* Actor() const { return ActorObject; }
  // The playback status text: movement, frame, range, speed, pause.
  QString PlaybackText() const;

  // Frame loop.
  void FrameStep();
  void UpdateCamera(double t);
  void RebuildScene();
  void ApplyMovement();
  void FocusDisplay();

  bool SystemKeysLocked() const { return keys_locked_; }

  // The window's controls, which the commands and the GUI tests reach by name.
  TQtDXDraw* DXDraw;
  QTimer* DXTimer;
  TThreadComponent* DrawThread;
  TViewerInput* DXInput;
  QToolBar* MainToolBar;
  QComboBox *DisplayModeBox, *MovementBox;
  QAction* OpenSceneItem;
  QAction* WalkThroughWallsItem;
  QAction* PixelatedTexturesItem = nullptr;
  QProgressBar* LoadProgress;
  QPushButton* LoadCancel;
  QAction *OpenItem, *OpenArchiveItem, *SaveAsItem, *ExitItem, *CopyItem, *FullScreenItem, *ViewFloorItem,
      *HomepageItem, *ContactMeItem, *QuickInfoItem, *AboutItem;
  QAction *FitToViewItem, *PauseAction, *StepBackAction, *StepForwardAction, *SlowerAction, *FasterAction;
  QMenu* RecentMenu;
  QWidget* PlaybackBar;
  QToolButton* PlayButton;
  QSlider* FrameSlider;
  QLabel *PlaybackPanel, *SkinPanel;
  // Over the display while nothing is open: how to open something.
  QLabel* EmptyHint;
  TRecentModels* RecentModels;
  QAction *OpenButton, *SaveButton, *CopyButton, *ResetPositionButton, *FullScreenButton, *PrevMap, *NextMap;
  QAction *DisplayModeAction, *MovementBoxAction;
  QLabel* StatusPanel;
  TMessageBox *FileTypeMessageBox, *ClipboardErrorMessageBox;
  TAboutDialog* AboutDialog;
  TAppConfigKey* AppConfigKey;
  TFormRestorer* FormRestorer;
  TVariantProfile* ShowThings = nullptr;
  QAction* ShowThingsItem = nullptr;
  TVariantProfile *ViewFloor, *SceneWidth, *SceneHeight, *SceneBitCount, *HomePage, *ContactUser, *ContactDomain;
  std::vector<std::unique_ptr<TD3DSceneDisplayParam>> DisplayModes;  // one per DisplayModeBox item

  QString HomePageAddress();
  QString ContactAddress();
  // Frames requested per second by the pacers (the display's refresh rate).
  double FrameRate() const { return frame_rate_; }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The GUI tests read the scene and the records through it (viewer_test_access.h).
  friend class TViewerFormTestAccess;

  // The scene and the records it is built from; the frame loop's clock and lock.
  std::unique_ptr<TModelViewerScene> Scene;
  double LastTime = 0;
  bool Busy = false;
  QRecursiveMutex FrameLock;
  TD3DActorInfo ActorInfo;
  TD3DQuadrangleInfo FloorInfo;
  TD3DObject* FloorObject = nullptr;
  TD3DActor* ActorObject = nullptr;
  TPlaybackClock Playback;
  // What became of the skin at the last rebuild, as the status bar says it.
  QString SkinStatus;

  void FormCreate();
  void FormDestroy();
  // FormCreate's parts: the message boxes and about dialog the commands show
  // (main_window_commands.cpp); the menus, tool bar and status bar, and the
  // actions bound to their commands (main_window_menus.cpp).
  void SetUpCommandDialogs();
  void SetUpMenusAndToolBar();
  void SetUpMenus();
  void SetUpToolBar();
  void SetUpHintPanel();
  void AddRememberedToggle(QMenu* menu, const QString& key, const char* text, const char* hint, QAction*& item,
                           TVariantProfile*& profile);
  void BindCommands();
  // FormCreate's other steps, in the order it takes them.
  void SetUpSettings();
  void LoadViewSwitches();
  void SetUpDisplay();
  void SetUpPacers();
  void SetUpInput();
  void StartFrameRateReport();
  void DXDrawInitialize();
  void DXDrawInitializeSurface();
  void DXDrawFinalize();
  void DXTimerTimer();
  void DrawThreadExecute();
  void ApplicationActivate();
  void ApplicationDeactivate();
  void SetHint(const QString& hint);
  void LockSystemKeys();
  void UnlockSystemKeys();
  void RequestFrame();
  // Holds the pacers while nothing moves (paused or still, no key, button or
  // joystick held) and lets them run again when something does.
  void UpdatePacing();
  bool SomethingMoves() const;
  void UpdatePlaybackView();
  // The controls around the display (viewer_controls.cpp), in this order.
  void SetUpControls();
  void SetUpPlaybackBar();
  void SetUpEmptyHint();
  void SetUpStatusPanels();
  void SetUpPlaybackKeys();
  void SetUpFitToView();
  void SetUpRecentMenu();
  void LookForSkin();
  // The skin panel's text after a rebuild; problem is the reason the skin
  // could not be read (empty when it was or when there was none).
  void SetSkinStatus(const QString& problem);
  bool MouseEvent(QEvent* e);
  // The shown scene becomes a model's again (after a scene file or a map).
  void BackToModelScene();
  void SetUpSceneControls();
  void LoadStep(double fraction);
  // OpenSceneDirect's steps once the new scene is shown.
  void SetWalkLimits(const TMapView& view);
  void ShowMapNeighbours(const QString& file, const QString& entry);
  void ShowLoadedScene(const std::string& path, const std::string& entry);
  void UpdateMapStatus(bool now);

  TShownKind shown_kind_ = TShownKind::Model;
  TDoomMap shown_map_;
  // The walk over shown_map_ (none unless a map is shown), where its body
  // stands, and the camera position it last placed (a camera moved by
  // anything else starts the walk again from where it is).
  std::unique_ptr<TMapWalk> walk_;
  TWalkState walk_state_;
  D3DVECTOR walk_camera_{0, 0, 0};
  bool walk_placed_ = false;
  TVariantProfile* WalkThroughWalls = nullptr;
  TVariantProfile* PixelatedTextures = nullptr;
  // The WAD and its maps in order, for previous/next; the shown one's index.
  QString shown_wad_;
  QStringList shown_wad_maps_;
  int shown_map_index_ = -1;
  // Scene time of the map status's last update.
  double map_status_updated_ = -1e9;
  // The progress bar stays up (at the last step) until the new scene's first frame.
  bool progress_until_frame_ = false;
  TMapView start_view_;
  float last_map_floor_ = 0;
  float view_zoom_ = 1;
  double walk_min_x_ = -200, walk_max_x_ = 200, walk_min_z_ = -200, walk_max_z_ = 200;
  bool loading_ = false, cancel_load_ = false;
  // With KESTRANE_FPS set: from the start of a scene's load to its first frame drawn.
  QElapsedTimer load_to_frame_;

  bool keys_locked_ = false;
  uint32_t inhibit_cookie_ = 0;
  bool inhibited_ = false;
  QByteArray placement_;
  double frame_rate_ = 60;
  QElapsedTimer frame_clock_;
  qint64 last_request_ns_ = -1;
  bool destroyed_ = false;
  bool parked_ = false;
  bool playback_dirty_ = false;
  bool skin_found_ = false;
  bool resume_after_scrub_ = false;
  static constexpr double kPlaybackViewPeriod = 0.25;
  double view_updated_ = -1e9;  // scene time of the last playback view update
  Qt::MouseButtons drag_buttons_;
  QPointF drag_from_;
  int shown_paused_ = -1;
  QString shown_playback_;
};

}  // namespace kestrane
