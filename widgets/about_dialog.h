#pragma once
// TAboutDialog: shows the modal about window TAboutBox with the product panel,
// a comment line, the operating system's name, version and build, the user and
// company, and the free space of the current folder's file system.
#include <QDialog>
#include <QObject>
#include <QString>

class QLabel;
class QPushButton;

namespace kestrane {

// What the about window shows of the machine.
struct TSystemInfo {
  QString Name;      // os-release PRETTY_NAME (else NAME)
  QString Version;   // "Version: %s" with os-release VERSION (else VERSION_ID)
  QString Build;     // "Build: %s" with the kernel's release and version
  QString User;      // the account's full name (else its login name)
  QString Company;   // no such thing on Linux: empty
  QString DiskFree;  // "%d MB (%s)": free megabytes (10^6 bytes) of the current folder, "/"
};

// Reads os-release from the given file (nothing when it cannot be read, so
// name and version stay empty), the kernel through uname, the user from the
// password database and the free space through statvfs of the current folder.
TSystemInfo GatherSystemInfo(const QString& os_release = QStringLiteral("/etc/os-release"));
// "%d MB (%s)" of free bytes and the place they were measured ("/" on Linux).
QString FormatDiskFree(unsigned long long free_bytes, const QString& where);

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QLabel *ProgramIcon, *ProductName, *Version, *Copyright, *Comments;
  QLabel *OSName, *OSVersion, *OSBuild;
  QLabel *UserLabel, *UserName, *CompanyLabel, *CompanyName, *DiskFreeLabel, *DiskFree;
  QPushButton* OKButton;
};

class TAboutDialog : public QObject {
  Q_OBJECT
 public:
  explicit TAboutDialog(QObject* owner = nullptr) : QObject(owner) {}

  QString ProductName, Version, Copyright, Comments;
  // Where os-release is read (tests point it elsewhere).
  QString OsReleasePath = QStringLiteral("/etc/os-release");

  // Shows the window modally; true when it was closed with OK.
  virtual bool Execute();
  // The window of the showing in progress, or null.
  TAboutBox* ActiveBox() const { return active_; }

 private:
  TAboutBox* active_ = nullptr;
};

}  // namespace kestrane
