/*
 * Builds the fixed-size help dialog and makes its home-page label behave as a link. The label's
 * mouse events pass through this dialog's event filter: a left press on the label arms pressed_,
 * and the next left release opens address_ with the desktop's handler only if the pointer is still
 * inside the label. A successful open sets visited_ and recolours the label, and callers read
 * Visited after the dialog closes.
 */
#include "app/quick_info.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrane {

// address_ holds the page the link opens; the label shows the same text.
TQuickInfoForm::TQuickInfoForm(const QString& home_page, QWidget* parent) : QDialog(parent), address_(home_page) {
  setObjectName(QStringLiteral("QuickInfoForm"));
  setWindowTitle(QStringLiteral("Quick Info"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  KeysText = new QPlainTextEdit(this);
  KeysText->setReadOnly(true);
  // The program's own text first, then every control added since.
  KeysText->setPlainText(
      QStringLiteral("Use arrows to navigate.\nPageUp, PageDown to look up/down\n+, - to go "
                     "up/down\n\nAlso supports joystick.") +
      QStringLiteral("\n\nMore keys:\n"
                     "Keypad 8, 2, 4, 6: walk and turn; keypad 9, 3: look up/down; keypad +, - and = "
                     "too: go up/down\n"
                     "Home: fit the model to the view (Reset position undoes it); in a map or "
                     "scene, back to the start\n"
                     "In a map, walls and steps hold you as they hold the player, and + and - do "
                     "nothing (View > Walk through walls flies)\n"
                     "Space: pause or resume the animation\n"
                     "Comma, period: one frame back or forward\n"
                     "[ and ]: play slower or faster (x0.25 to x4)\n"
                     "Alt+Enter: full screen; Escape leaves it\n"
                     "Ctrl+O: open a model; Ctrl+Shift+O: open a scene or map; Ctrl+S: save the "
                     "view; Ctrl+C: copy it; F1: this window; Ctrl+H: the home page; Ctrl+X: exit\n\n"
                     "Mouse:\n"
                     "Left drag: turn and look up/down\n"
                     "Right or middle drag: slide sideways and up/down\n"
                     "Wheel: walk forward or back\n"
                     "Frame slider: drag to scrub the movement\n"
                     "Drop a model, a picture (its skin), a .wad or a .d3d file on the window to "
                     "open it."));
  UpdatesLabel = new QLabel(QStringLiteral("Check for updates at:"), this);
  LinkLabel = new QLabel(home_page, this);
  LinkLabel->setObjectName(QStringLiteral("LinkLabel"));
  LinkLabel->setCursor(Qt::PointingHandCursor);
  LinkLabel->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  // Sends the label's events through eventFilter below, which is how this plain label reacts to
  // clicks.
  LinkLabel->installEventFilter(this);
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(KeysText, 1);
  layout->addWidget(UpdatesLabel);
  layout->addWidget(LinkLabel);
  layout->addWidget(OKButton, 0, Qt::AlignHCenter);
  // The size is fixed before centring, because rect() must already have the final size for the
  // window to land centred on the primary screen.
  setFixedSize(351, 235);
  // With no primary screen the window stays where Qt places it.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

bool TQuickInfoForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == LinkLabel) {
    // A press only arms the link; nothing opens until the release.
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      pressed_ = true;
    } else if (e->type() == QEvent::MouseButtonRelease && pressed_ &&
               static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
      // pressed_ clears on every left release, inside or out, so each open needs its own press.
      pressed_ = false;
      // position() is in the label's coordinates, matching rect(), so dragging off the label
      // before releasing cancels the click as with a button.
      if (LinkLabel->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
        QDesktopServices::openUrl(QUrl(address_));
        visited_ = true;
        // The purple colour stays for the dialog's life once the page has been opened.
        LinkLabel->setStyleSheet(QStringLiteral("color: purple; text-decoration: underline;"));
      }
    }
  }
  // Every event, link clicks included, goes on to the base class's filter rather than being
  // swallowed here.
  return QDialog::eventFilter(watched, e);
}

}  // namespace kestrane
