#pragma once
// TMessageBox: the settings of one standard message box, declared once on a
// form and shown with one call. Shown through QMessageBox; the result is the
// Windows button identifier (IDOK 1 ... IDNO 7) the rest of the program tests for.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QMessageBox;

namespace kestrane {

enum TMbxButtons { mbxAbortRetryIgnore, mbxOK, mbxOKCancel, mbxRetryCancel, mbxYesNo, mbxYesNoCancel };
enum TMbxIcon {
  mbxIconExclamation,
  mbxIconWarning,
  mbxIconInformation,
  mbxIconAsterisk,
  mbxIconQuestion,
  mbxIconStop,
  mbxIconError,
  mbxIconHand,
  mbxNoIcon
};
enum TMbxDefaultButton { mbxDefButton1, mbxDefButton2, mbxDefButton3, mbxNoDefButton };
enum TMbxModality { mbxApplModal, mbxSystemModal, mbxTaskModal, mbxDefModality, mbxNoModality };
enum TMbxTextAlignment { mbxLeft, mbxRight };

// Windows button identifiers and message-box flags.
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
inline constexpr unsigned MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4,
                          MB_RETRYCANCEL = 5, MB_ICONSTOP = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
                          MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
                          MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000, MB_TOPMOST = 0x40000, MB_RIGHT = 0x80000;

class TMessageBox : public QObject {
  Q_OBJECT
 public:
  explicit TMessageBox(QObject* owner = nullptr);

  QString Caption;  // the application title at creation
  QString Text;
  TMbxButtons Buttons = mbxOKCancel;
  TMbxIcon Icon = mbxNoIcon;
  TMbxDefaultButton DefaultButton = mbxNoDefButton;
  TMbxModality Modality = mbxDefModality;
  TMbxTextAlignment TextAlignment = mbxLeft;
  bool OnTop = false;
  // May veto the showing by setting allow to false.
  std::function<void(TMessageBox& sender, bool& allow)> OnBeforeExecute;
  std::function<void(TMessageBox& sender)> OnAfterExecute;

  // The button pressed in the last showing; -1 when vetoed or never shown.
  int Result() const { return result_; }
  // The MessageBox flags the settings stand for (buttons, icon, default, modality, alignment, top).
  unsigned Flags() const;

  virtual int Execute();
  virtual int ExecuteText(const QString& text);
  // Text used as a printf format (%s, %d ...) with the arguments (numbers,
  // C strings, std::string or QString).
  template <class... A>
  int ExecuteFmt(const A&... args) {
    return ExecuteFormatted(Hold(args)...);
  }

  // The box of the showing in progress (for tests and for closing it from outside), or null.
  QMessageBox* ActiveBox() const { return active_; }

 private:
  static QByteArray Hold(const QString& s) { return s.toUtf8(); }
  static QByteArray Hold(const std::string& s) { return QByteArray::fromStdString(s); }
  static QByteArray Hold(const char* s) { return QByteArray(s); }
  template <class T>
  static T Hold(const T& v) {
    return v;
  }
  static const char* Pass(const QByteArray& b) { return b.constData(); }
  template <class T>
  static T Pass(const T& v) {
    return v;
  }
  template <class... H>
  int ExecuteFormatted(const H&... held) {
    QByteArray format = Text.toUtf8();
    return ExecuteText(FormatText(format.constData(), Pass(held)...));
  }
  static QString FormatText(const char* format, ...);

  int result_ = -1;
  QMessageBox* active_ = nullptr;
};

}  // namespace kestrane
