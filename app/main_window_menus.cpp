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

QString L(const char* s) { return QString::fromLatin1(s); }

}  // namespace

void TDXViewerForm::SetUpMenusAndToolBar() {
  // Menus.
  QStyle* st = style();
  auto action = [this](const QString& text, const QString& hint, QKeySequence key = {}) {
    auto* a = new QAction(text, this);
    a->setStatusTip(hint);
    a->setToolTip(hint);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->menuAction()->setStatusTip(QStringLiteral("File managment"));
  Open1 = action(QStringLiteral("&Open"), QStringLiteral("Open Quake model to preview"), QKeySequence(Qt::CTRL | Qt::Key_O));
  Open1->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  SaveAs1 = action(QStringLiteral("&Save As.."), QStringLiteral("Save current view as an image file on disk"),
                   QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAs1->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));
  Exit1 = action(QStringLiteral("E&xit"), QStringLiteral("Exit the program"), QKeySequence(Qt::CTRL | Qt::Key_X));
  file->addAction(Open1);
  OpenArchive1 = action(L(msg::kOpenFromArchive), L(msg::kOpenFromArchiveHint));
  OpenArchive1->setObjectName(QStringLiteral("OpenArchive1"));
  file->addAction(OpenArchive1);
  file->addAction(SaveAs1);
  file->addSeparator();
  file->addAction(Exit1);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->menuAction()->setStatusTip(QStringLiteral("Edit managment"));
  Copy1 = action(QStringLiteral("&Copy"), QStringLiteral("Copy current view to clipboard as bitmap"),
                 QKeySequence(Qt::CTRL | Qt::Key_C));
  Copy1->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
  edit->addAction(Copy1);
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->menuAction()->setStatusTip(QStringLiteral("View managment"));
  FullScreen1 = action(QStringLiteral("&Full Screen"), QStringLiteral("Full screen 3D preview of the model"));
  FullScreen1->setIcon(st->standardIcon(QStyle::SP_TitleBarMaxButton));
  ViewFloor1 = action(QStringLiteral("F&loor"), QStringLiteral("Show or hide the iconic floor"));
  ViewFloor1->setCheckable(true);
  view->addAction(FullScreen1);
  view->addAction(ViewFloor1);
  ShowThings1 = action(L(msg::kShowThings), L(msg::kShowThingsHint));
  ShowThings1->setCheckable(true);
  ShowThings1->setChecked(true);
  view->addAction(ShowThings1);
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->menuAction()->setStatusTip(QStringLiteral("Help managment"));
  Homepage1 = action(QStringLiteral("&Home page"),
                     QStringLiteral("Visit the application's home page to look for updates and news"),
                     QKeySequence(Qt::CTRL | Qt::Key_H));
  Contactme1 = action(QStringLiteral("&Contact me"), QStringLiteral("Contact the author"));
  QuickInfo1 = action(QStringLiteral("&Quick Info"), QStringLiteral("Quick information for the application"),
                      QKeySequence(Qt::Key_F1));
  QuickInfo1->setIcon(st->standardIcon(QStyle::SP_DialogHelpButton));
  About1 = action(QStringLiteral("&About"), QStringLiteral("Information and copyright notice"));
  About1->setIcon(st->standardIcon(QStyle::SP_MessageBoxInformation));
  help->addAction(Homepage1);
  help->addAction(Contactme1);
  help->addAction(QuickInfo1);
  help->addSeparator();
  help->addAction(About1);

  // Tool bar.
  ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  OpenButton = action(QStringLiteral("Open"), QStringLiteral("Open wad file to preview"));
  OpenButton->setIcon(Open1->icon());
  SaveButton = action(QStringLiteral("Save"), QStringLiteral("Save current view as an image file on disk"));
  SaveButton->setIcon(SaveAs1->icon());
  CopyButton = action(QStringLiteral("Copy"), QStringLiteral("Copy current view to clipboard as bitmap"));
  CopyButton->setIcon(Copy1->icon());
  ResetPositionButton = action(QStringLiteral("Reset position"), QStringLiteral("Reset position"));
  ResetPositionButton->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
  FullScreenButton = action(QStringLiteral("Full screen"), QStringLiteral("Full screen 3D preview of map"));
  FullScreenButton->setIcon(FullScreen1->icon());
  PrevMap = action(QStringLiteral("Previous"), QStringLiteral("Previews map"));
  PrevMap->setIcon(st->standardIcon(QStyle::SP_MediaSeekBackward));
  NextMap = action(QStringLiteral("Next"), QStringLiteral("Next map"));
  NextMap->setIcon(st->standardIcon(QStyle::SP_MediaSeekForward));
  DisplayModeBox = new QComboBox(this);
  DisplayModeBox->setObjectName(QStringLiteral("DisplayModeBox"));
  DisplayModeBox->setToolTip(QStringLiteral("Fullscreen display mode"));
  DisplayModeBox->setStatusTip(QStringLiteral("Fullscreen display mode"));
  DisplayModeBox->setFocusPolicy(Qt::ClickFocus);
  DisplayModeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setToolTip(QStringLiteral("Select map to preview"));
  ComboBox1->setStatusTip(QStringLiteral("Select map to preview"));
  ComboBox1->setMinimumContentsLength(10);
  ComboBox1->setFocusPolicy(Qt::ClickFocus);
  ToolBar1->addAction(OpenButton);
  ToolBar1->addAction(SaveButton);
  ToolBar1->addSeparator();
  ToolBar1->addAction(CopyButton);
  ToolBar1->addAction(ResetPositionButton);
  ToolBar1->addSeparator();
  DisplayModeAction = ToolBar1->addWidget(DisplayModeBox);
  ToolBar1->addAction(FullScreenButton);
  ToolBar1->addSeparator();
  ComboBox1Action = ToolBar1->addWidget(ComboBox1);
  ToolBar1->addAction(PrevMap);
  ToolBar1->addAction(NextMap);
  // The movement trio appears with the first confirmed Open.
  ComboBox1Action->setVisible(false);
  PrevMap->setVisible(false);
  NextMap->setVisible(false);
  ComboBox1->setEnabled(false);

  // Status bar: the hint panel.
  // Each panel takes a share of the bar and shortens its text to fit it
  // (the whole text is its tooltip), so none is drawn over another.
  StatusPanel = new TStatusLabel(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  statusBar()->addWidget(StatusPanel, 2);
  statusBar()->setSizeGripEnabled(true);
}

void TDXViewerForm::BindCommands() {
  auto bind = [this](QAction* a, void (TDXViewerForm::*fn)()) {
    // While a scene loads the commands wait (the load pumps the window's events).
    connect(a, &QAction::triggered, this, [this, fn] {
      if (!loading_) Guarded([this, fn] { (this->*fn)(); });
    });
  };
  bind(Open1, &TDXViewerForm::OpenClick);
  bind(OpenButton, &TDXViewerForm::OpenClick);
  bind(OpenArchive1, &TDXViewerForm::OpenArchiveClick);
  bind(SaveAs1, &TDXViewerForm::Save2Click);
  bind(SaveButton, &TDXViewerForm::Save2Click);
  bind(Copy1, &TDXViewerForm::CopyClick);
  bind(CopyButton, &TDXViewerForm::CopyClick);
  bind(ResetPositionButton, &TDXViewerForm::ResetPosition);
  bind(FullScreen1, &TDXViewerForm::ToggleFullScreen);
  bind(FullScreenButton, &TDXViewerForm::ToggleFullScreen);
  bind(ViewFloor1, &TDXViewerForm::ViewFloor1Click);
  bind(ShowThings1, &TDXViewerForm::ShowThings1Click);
  bind(Homepage1, &TDXViewerForm::Homepage1Click);
  bind(Contactme1, &TDXViewerForm::Contactme1Click);
  bind(QuickInfo1, &TDXViewerForm::QuickInfo1Click);
  bind(About1, &TDXViewerForm::About1Click);
  bind(PrevMap, &TDXViewerForm::PrevMapClick);
  bind(NextMap, &TDXViewerForm::NextMapClick);
  connect(Exit1, &QAction::triggered, this, &QWidget::close);
  connect(ComboBox1, &QComboBox::activated, this, [this] { Guarded([this] { ComboBox1Change(); }); });
  connect(DisplayModeBox, &QComboBox::activated, this, [this] { FocusDisplay(); });
  // ViewFloor1's own check toggle is the click; the handler only documents it.
}

// ---- status hints

void TDXViewerForm::SetHint(const QString& hint) {
  QString h = hint.trimmed();
  if (h.isEmpty()) h = L(msg::kAppTitle);
  StatusPanel->setText(QStringLiteral(" ") + h);
}

bool TDXViewerForm::event(QEvent* e) {
  if (e->type() == QEvent::StatusTip) {
    if (!DXDraw->FullScreen) SetHint(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  // FormShow: the display takes the keyboard (once the window is up).
  if (e->type() == QEvent::Show) QTimer::singleShot(0, this, [this] { FocusDisplay(); });
  return QMainWindow::event(e);
}

}  // namespace kestrane
