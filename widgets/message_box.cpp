/*
 * Carries out TMessageBox's settings in two steps. Flags packs the enum settings into Windows
 * MessageBox bits. Execute reads those bits back, the button set from the low four bits and the
 * icon from the next four, to build and run a QMessageBox. It then maps the clicked button to its
 * identifier and keeps it for Result. ExecuteText and the formatted path swap Text in for one
 * showing only.
 */
#include "widgets/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <cstdarg>

#include "core/scope_guard.h"
#include "core/strutil.h"
#include "widgets/widgets_messages.h"

namespace kestrane {

// Caption is read from the application only when one exists, so a box created before the
// application object keeps an empty caption.
TMessageBox::TMessageBox(QObject* owner) : QObject(owner), Text(msg::kMessageBoxDefaultText) {
  if (QCoreApplication::instance()) Caption = QGuiApplication::applicationDisplayName();
}

// Worked example: mbxYesNoCancel, mbxIconQuestion and mbxDefButton2 give 3 | 0x20 | 0x100 = 0x123.
// mbxDefButton1 and mbxNoDefButton add no bit, and neither do mbxApplModal, mbxDefModality or
// mbxNoModality.
unsigned TMessageBox::Flags() const {
  unsigned flags = 0;
  switch (Buttons) {
    case mbxAbortRetryIgnore: flags = MB_ABORTRETRYIGNORE; break;
    case mbxOKCancel: flags = MB_OKCANCEL; break;
    case mbxRetryCancel: flags = MB_RETRYCANCEL; break;
    case mbxYesNo: flags = MB_YESNO; break;
    case mbxYesNoCancel: flags = MB_YESNOCANCEL; break;
    case mbxOK: flags = MB_OK; break;
  }
  switch (Icon) {
    case mbxIconExclamation:
    case mbxIconWarning: flags |= MB_ICONEXCLAMATION; break;
    case mbxIconInformation:
    case mbxIconAsterisk: flags |= MB_ICONINFORMATION; break;
    case mbxIconQuestion: flags |= MB_ICONQUESTION; break;
    case mbxIconStop:
    case mbxIconError:
    case mbxIconHand: flags |= MB_ICONSTOP; break;
    case mbxNoIcon: break;
  }
  if (DefaultButton == mbxDefButton2) flags |= MB_DEFBUTTON2;
  if (DefaultButton == mbxDefButton3) flags |= MB_DEFBUTTON3;
  if (Modality == mbxSystemModal) flags |= MB_SYSTEMMODAL;
  if (Modality == mbxTaskModal) flags |= MB_TASKMODAL;
  if (TextAlignment == mbxRight) flags |= MB_RIGHT;
  if (OnTop) flags |= MB_TOPMOST;
  return flags;
}

// A veto from OnBeforeExecute returns -1 at once, keeps -1 as the result and skips OnAfterExecute.
int TMessageBox::Execute() {
  bool allow = true;
  if (OnBeforeExecute) OnBeforeExecute(*this, allow);
  if (!allow) {
    result_ = -1;
    return -1;
  }
  const unsigned flags = Flags();

  // The owner: the window holding the keyboard focus, none for task-modal boxes
  // and the desktop (no owner) for boxes without modality.
  QWidget* owner = nullptr;
  if (Modality != mbxTaskModal && Modality != mbxNoModality) {
    if (QWidget* focus = QApplication::focusWidget()) owner = focus->window();
    if (!owner) owner = QApplication::activeWindow();
  }

  QMessageBox box(owner);
  box.setWindowTitle(Caption);
  box.setText(Text);
  box.setTextFormat(Qt::PlainText);
  // Flags has already folded the icon aliases into four values, so this switch needs only those
  // four.
  switch (flags & 0xF0) {
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }

  // Buttons in the Windows order, each with the identifier it answers.
  struct Btn {
    QMessageBox::StandardButton qt;
    int id;
  };
  std::vector<Btn> buttons;
  // MB_OK is 0, so any unmatched value falls to the single OK button.
  switch (flags & 0xF) {
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  std::vector<QAbstractButton*> made;
  for (const Btn& b : buttons) made.push_back(box.addButton(b.qt));
  // mbxDefButton1 and no default both leave index 0. A later default applies only if the set has
  // that many buttons, so mbxDefButton3 with OK/Cancel keeps the first.
  size_t def = 0;
  if ((flags & MB_DEFBUTTON2) && made.size() > 1) def = 1;
  if ((flags & MB_DEFBUTTON3) && made.size() > 2) def = 2;
  if (auto* push = qobject_cast<QPushButton*>(made[def])) box.setDefaultButton(push);
  // Escape answers Cancel where there is one, OK in a box with OK alone.
  if (flags & 0xF) {
    // Abort/Retry/Ignore and Yes/No have no Cancel, so no escape button is set for them.
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].id == IDCANCEL) box.setEscapeButton(made[i]);
  } else {
    box.setEscapeButton(made[0]);
  }
  if (flags & MB_RIGHT) {
    // The label is looked up by QMessageBox's internal object name; if it is not found, right
    // alignment is simply not applied.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
      label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  }
  // System-modal only adds stay-on-top; the box is application-modal whatever Modality says.
  if (flags & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.setWindowModality(Qt::ApplicationModal);

  // active_ points at this stack object only while exec runs, so ActiveBox can reach the box from
  // outside during the showing.
  active_ = &box;
  box.exec();
  active_ = nullptr;
  int result = IDCANCEL;  // closed without a button
  QAbstractButton* clicked = box.clickedButton();
  // The clicked button is matched by pointer and answers with the identifier at the same index,
  // e.g. No in a Yes/No/Cancel box gives IDNO.
  for (size_t i = 0; i < made.size(); ++i)
    if (made[i] == clicked) result = buttons[i].id;
  result_ = result;
  if (OnAfterExecute) OnAfterExecute(*this);
  return result;
}

int TMessageBox::ExecuteText(const QString& text) {
  QString saved = Text;
  Text = text;
  // The guard puts the declared Text back even when Execute throws, so a one-off text never
  // sticks.
  const TScopeGuard restore{[this, &saved] { Text = saved; }};
  return Execute();
}

// By the time ExecuteFmt gets here, Hold and Pass have turned string arguments into const char*,
// so plain C varargs are enough.
QString TMessageBox::FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  return QString::fromStdString(text);
}

}  // namespace kestrane
