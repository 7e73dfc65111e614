// The main window's menus, tool bar and status bar: every action with its
// text, hint, shortcut and icon, the movement trio and the display-mode list
// on the tool bar, the hint panel fed by status tips, and the binding of
// each action to its command.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include "app/dx_draw.h"
#include "app/error_box.h"
#include "app/main_window.h"
#include "app/status_label.h"
#include "app/viewer_messages.h"

namespace kestrane {

namespace {

// Latin-1 conversion for the message constants.
QString L(const char* s) { return QString::fromLatin1(s); }

// A menu or tool bar command with its hint (status tip and tooltip) and key.
QAction* NewAction(QObject* owner, const QString& text, const QString& hint, QKeySequence key = {}) {
  // The action is parented to owner, which owns and deletes it. The hint is both the status tip,
  // which event() routes to the hint panel, and the tooltip.
  auto* a = new QAction(text, owner);
  a->setStatusTip(hint);
  a->setToolTip(hint);
  // An empty sequence leaves the action without a shortcut.
  if (!key.isEmpty()) a->setShortcut(key);
  return a;
}

}  // namespace

void TDXViewerForm::SetUpMenusAndToolBar() {
  // Order matters. SetUpToolBar copies the icons of OpenItem, SaveAsItem, CopyItem and
  // FullScreenItem, so the menus must exist first, and StatusPanel must exist before event()
  // receives a status tip.
  SetUpMenus();
  SetUpToolBar();
  SetUpHintPanel();
}

void TDXViewerForm::SetUpMenus() {
  QStyle* st = style();
  // Wraps NewAction with the window as owner for every menu action.
  auto action = [this](const QString& text, const QString& hint, QKeySequence key = {}) {
    return NewAction(this, text, hint, key);
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  // A menu title's status tip reaches the hint panel the same way an action's does.
  file->menuAction()->setStatusTip(QStringLiteral("File managment"));
  OpenItem = action(QStringLiteral("&Open"), QStringLiteral("Open Quake model to preview"),
                    QKeySequence(Qt::CTRL | Qt::Key_O));
  OpenItem->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  SaveAsItem = action(QStringLiteral("&Save As.."), QStringLiteral("Save current view as an image file on disk"),
                      QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAsItem->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  // Ctrl+X closes the program; BindCommands connects ExitItem straight to close.
  ExitItem = action(QStringLiteral("E&xit"), QStringLiteral("Exit the program"), QKeySequence(Qt::CTRL | Qt::Key_X));
  file->addAction(OpenItem);
  OpenArchiveItem = action(L(msg::kOpenFromArchive), L(msg::kOpenFromArchiveHint));
  // The object name lets the action be found with findChild.
  OpenArchiveItem->setObjectName(QStringLiteral("OpenArchiveItem"));
  file->addAction(OpenArchiveItem);
  file->addAction(SaveAsItem);
  file->addSeparator();
  file->addAction(ExitItem);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->menuAction()->setStatusTip(QStringLiteral("Edit managment"));
  CopyItem = action(QStringLiteral("&Copy"), QStringLiteral("Copy current view to clipboard as bitmap"),
                    QKeySequence(Qt::CTRL | Qt::Key_C));
  CopyItem->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
  edit->addAction(CopyItem);
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->menuAction()->setStatusTip(QStringLiteral("View managment"));
  FullScreenItem = action(QStringLiteral("&Full Screen"), QStringLiteral("Full screen 3D preview of the model"));
  FullScreenItem->setIcon(st->standardIcon(QStyle::SP_TitleBarMaxButton));
  ViewFloorItem = action(QStringLiteral("F&loor"), QStringLiteral("Show or hide the iconic floor"));
  // A checkable action flips its own check mark before triggered fires, so ViewFloorClick already
  // sees the new state.
  ViewFloorItem->setCheckable(true);
  view->addAction(FullScreenItem);
  view->addAction(ViewFloorItem);
  ShowThingsItem = action(L(msg::kShowThings), L(msg::kShowThingsHint));
  ShowThingsItem->setCheckable(true);
  // Things start shown, while the floor starts unchecked.
  ShowThingsItem->setChecked(true);
  view->addAction(ShowThingsItem);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->menuAction()->setStatusTip(QStringLiteral("Help managment"));
  HomepageItem = action(QStringLiteral("&Home page"),
                        QStringLiteral("Visit the application's home page to look for updates and news"),
                        QKeySequence(Qt::CTRL | Qt::Key_H));
  ContactMeItem = action(QStringLiteral("&Contact me"), QStringLiteral("Contact the author"));
  QuickInfoItem = action(QStringLiteral("&Quick Info"), QStringLiteral("Quick information for the application"),
                         QKeySequence(Qt::Key_F1));
  QuickInfoItem->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
  AboutItem = action(QStringLiteral("&About"), QStringLiteral("Information and copyright notice"));
  AboutItem->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
  help->addAction(HomepageItem);
  help->addAction(ContactMeItem);
  help->addAction(QuickInfoItem);
  help->addSeparator();
  help->addAction(AboutItem);
}

// The tool bar: open, save, copy, reset position, the display-mode list and
// full screen, and the movement trio (the list with previous and next map).
void TDXViewerForm::SetUpToolBar() {
  QStyle* st = style();
  auto action = [this](const QString& text, const QString& hint) { return NewAction(this, text, hint); };
  // Kept in MainToolBar because ToggleFullScreen hides and shows it.
  MainToolBar = addToolBar(QStringLiteral("ToolBar1"));  // the title the window's bar menu shows
  MainToolBar->setObjectName(QStringLiteral("MainToolBar"));
  MainToolBar->setMovable(false);
  // The tool bar buttons are separate actions from the menu items; BindCommands connects each pair
  // to the same handler.
  OpenButton = action(QStringLiteral("Open"), QStringLiteral("Open wad file to preview"));
  OpenButton->setIcon(OpenItem->icon());
  SaveButton = action(QStringLiteral("Save"), QStringLiteral("Save current view as an image file on disk"));
  SaveButton->setIcon(SaveAsItem->icon());
  CopyButton = action(QStringLiteral("Copy"), QStringLiteral("Copy current view to clipboard as bitmap"));
  CopyButton->setIcon(CopyItem->icon());
  ResetPositionButton = action(QStringLiteral("Reset position"), QStringLiteral("Reset position"));
  ResetPositionButton->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
  FullScreenButton = action(QStringLiteral("Full screen"), QStringLiteral("Full screen 3D preview of map"));
  FullScreenButton->setIcon(FullScreenItem->icon());
  PrevMap = action(QStringLiteral("Previous"), QStringLiteral("Previews map"));
  PrevMap->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
  NextMap = action(QStringLiteral("Next"), QStringLiteral("Next map"));
  NextMap->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
  DisplayModeBox = new QComboBox(this);
  DisplayModeBox->setObjectName(QStringLiteral("DisplayModeBox"));
  DisplayModeBox->setToolTip(QStringLiteral("Fullscreen display mode"));
  DisplayModeBox->setStatusTip(QStringLiteral("Fullscreen display mode"));
  // Click focus only: Tab never lands on the lists, which leaves keyboard input with the display.
  DisplayModeBox->setFocusPolicy(Qt::ClickFocus);
  // The box widens to fit its longest mode text.
  DisplayModeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  MovementBox = new QComboBox(this);
  MovementBox->setObjectName(QStringLiteral("MovementBox"));
  MovementBox->setToolTip(QStringLiteral("Select map to preview"));
  MovementBox->setStatusTip(QStringLiteral("Select map to preview"));
  // Reserves room for ten characters before any map is listed.
  MovementBox->setMinimumContentsLength(10);
  MovementBox->setFocusPolicy(Qt::ClickFocus);
  MainToolBar->addAction(OpenButton);
  MainToolBar->addAction(SaveButton);
  MainToolBar->addSeparator();
  MainToolBar->addAction(CopyButton);
  MainToolBar->addAction(ResetPositionButton);
  MainToolBar->addSeparator();
  // A widget on a tool bar is shown and hidden through the action that addWidget returns, which is
  // why DisplayModeAction and MovementBoxAction are kept.
  DisplayModeAction = MainToolBar->addWidget(DisplayModeBox);
  MainToolBar->addAction(FullScreenButton);
  MainToolBar->addSeparator();
  MovementBoxAction = MainToolBar->addWidget(MovementBox);
  MainToolBar->addAction(PrevMap);
  MainToolBar->addAction(NextMap);
  // The movement trio appears with the first confirmed Open.
  MovementBoxAction->setVisible(false);
  PrevMap->setVisible(false);
  NextMap->setVisible(false);
  MovementBox->setEnabled(false);
}

// Status bar: the hint panel.
void TDXViewerForm::SetUpHintPanel() {
  // Each panel takes a share of the bar and shortens its text to fit it
  // (the whole text is its tooltip), so none is drawn over another.
  StatusPanel = new TStatusLabel(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  // Stretch factor 2 gives the panel its share of the bar's width.
  statusBar()->addWidget(StatusPanel, 2);
  statusBar()->setSizeGripEnabled(true);
}

void TDXViewerForm::BindCommands() {
  // Takes a member-function pointer, so one lambda shape serves every command.
  auto bind = [this](QAction* a, void (TDXViewerForm::*fn)()) {
    // While a scene loads the commands wait (the load pumps the window's events).
    connect(a, &QAction::triggered, this, [this, fn] {
      // loading_ is checked when the action fires, not when it is bound, so triggers during a load
      // are dropped rather than queued.
      if (!loading_) Guarded([this, fn] { (this->*fn)(); });
    });
  };
  bind(OpenItem, &TDXViewerForm::OpenClick);
  bind(OpenButton, &TDXViewerForm::OpenClick);
  bind(OpenArchiveItem, &TDXViewerForm::OpenArchiveClick);
  bind(SaveAsItem, &TDXViewerForm::SaveAsClick);
  bind(SaveButton, &TDXViewerForm::SaveAsClick);
  bind(CopyItem, &TDXViewerForm::CopyClick);
  bind(CopyButton, &TDXViewerForm::CopyClick);
  bind(ResetPositionButton, &TDXViewerForm::ResetPosition);
  bind(FullScreenItem, &TDXViewerForm::ToggleFullScreen);
  bind(FullScreenButton, &TDXViewerForm::ToggleFullScreen);
  bind(ViewFloorItem, &TDXViewerForm::ViewFloorClick);
  bind(ShowThingsItem, &TDXViewerForm::ShowThingsClick);
  bind(HomepageItem, &TDXViewerForm::HomepageClick);
  bind(ContactMeItem, &TDXViewerForm::ContactMeClick);
  bind(QuickInfoItem, &TDXViewerForm::QuickInfoClick);
  bind(AboutItem, &TDXViewerForm::AboutClick);
  bind(PrevMap, &TDXViewerForm::PrevMapClick);
  bind(NextMap, &TDXViewerForm::NextMapClick);
  // Exit skips the loading_ check and Guarded, so the window closes even while a scene loads.
  connect(ExitItem, &QAction::triggered, this, &QWidget::close);
  // activated fires only on a user's choice and not when code sets the index, so filling the list
  // does not run MovementBoxChange.
  connect(MovementBox, &QComboBox::activated, this, [this] { Guarded([this] { MovementBoxChange(); }); });
  // Picking a mode only hands the keyboard back to the display; ToggleFullScreen reads the chosen
  // row when full screen starts.
  connect(DisplayModeBox, &QComboBox::activated, this, [this] { FocusDisplay(); });
  // ViewFloorItem's own check toggle is the click; the handler only documents it.
}

// ---- status hints

void TDXViewerForm::SetHint(const QString& hint) {
  // An empty tip, or one of only spaces, shows the program title instead.
  QString h = hint.trimmed();
  if (h.isEmpty()) h = L(msg::kAppTitle);
  // The leading space keeps the text off the panel's edge.
  StatusPanel->setText(QStringLiteral(" ") + h);
}

bool TDXViewerForm::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    // Tips are dropped in full screen, where the status bar is hidden. Returning true in both
    // cases keeps QMainWindow from also showing them as status bar messages.
    if (!DXDraw->FullScreen) SetHint(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  // FormShow: the display takes the keyboard (once the window is up).
  if (e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { FocusDisplay(); });
  return QMainWindow::event(e);
}

}  // namespace kestrane
