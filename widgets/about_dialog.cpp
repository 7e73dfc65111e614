/*
 * Builds the About dialog and fills it with system details. GatherSystemInfo reads an os-release
 * file, uname, the user's passwd entry and statvfs into a TSystemInfo. Any source that fails
 * leaves its fields empty, or zero for the disk space. TAboutBox only creates and lays out the
 * labels. TAboutDialog::Execute sets their texts from its own fields and from fresh system info,
 * then shows the box modally. active_ points at the box only while it is shown.
 */
#include "widgets/about_dialog.h"

#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTextStream>
#include <QVBoxLayout>
#include <memory>

#include "core/strutil.h"
#include "widgets/widgets_messages.h"

namespace kestrane {

namespace {

// One os-release value: KEY=value, the value possibly in single or double quotes.
QString OsReleaseValue(const QStringList& lines, const QString& key) {
  // Each line is trimmed and must begin with the key followed directly by '='. So "NAME" does not
  // match a "PRETTY_NAME=" line, and the first match wins.
  for (const QString& raw : lines) {
    QString line = raw.trimmed();
    if (!line.startsWith(key + '=')) continue;
    QString v = line.mid(key.size() + 1).trimmed();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      v = v.mid(1, v.size() - 2);
      v.replace(QStringLiteral("\\\""), QStringLiteral("\""));
      v.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return v;
  }
  // A key that no line has gives an empty string, which the callers treat as absent.
  return {};
}

}  // namespace

QString FormatDiskFree(unsigned long long free_bytes, const QString& where) {
  // The megabyte count is shown with %d as the program always has; a file
  // system beyond 2^31 MB would need more, so clamp rather than wrap.
  unsigned long long mb = free_bytes / 1000000ULL;
  // Megabytes are decimal (10^6 bytes), rounded down: 2,500,000,000 free bytes show as 2500.
  int shown = mb > 0x7FFFFFFFULL ? 0x7FFFFFFF : static_cast<int>(mb);
  return QString::fromStdString(Format(msg::kAboutFreeFmt, shown, where.toStdString().c_str()));
}

TSystemInfo GatherSystemInfo(const QString& os_release) {
  TSystemInfo info;
  QFile file(os_release);
  // An os-release file that cannot be opened leaves Name and Version empty.
  if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    info.Name = OsReleaseValue(lines, QStringLiteral("PRETTY_NAME"));
    if (info.Name.isEmpty()) info.Name = OsReleaseValue(lines, QStringLiteral("NAME"));
    QString version = OsReleaseValue(lines, QStringLiteral("VERSION"));
    if (version.isEmpty()) version = OsReleaseValue(lines, QStringLiteral("VERSION_ID"));
    // A version is shown only beside a name. The format is applied even when no version key was
    // found.
    if (!info.Name.isEmpty())
      info.Version = QString::fromStdString(Format(msg::kAboutVersionFmt, version.toStdString().c_str()));
  }
  struct utsname uts;
  // The kernel build line is filled only when os-release gave a name. It joins uname's release and
  // version with a space.
  if (uname(&uts) == 0 && !info.Name.isEmpty()) {
    QString build = QString::fromLocal8Bit(uts.release) + ' ' + QString::fromLocal8Bit(uts.version);
    info.Build = QString::fromStdString(Format(msg::kAboutBuildFmt, build.toStdString().c_str()));
  }
  // Without a passwd entry, User stays empty.
  if (const passwd* pw = getpwuid(getuid())) {
    // The full name is the first comma-separated field of the account's comment.
    QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(',', 0, 0).trimmed();
    // An empty comment field falls back to the login name.
    info.User = gecos.isEmpty() ? QString::fromLocal8Bit(pw->pw_name) : gecos;
  }
  struct statvfs fs;
  unsigned long long free_bytes = 0;
  // f_bavail counts the blocks an unprivileged user may use, in units of f_frsize. If statvfs
  // fails, free_bytes stays 0 and the dialog shows 0 MB.
  if (statvfs(".", &fs) == 0) free_bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
  info.DiskFree = FormatDiskFree(free_bytes, QStringLiteral("/"));
  return info;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  // These flags give a title bar and a close button only, with no minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Each label is parented to the dialog, so Qt deletes it with the dialog. It gets an object name
  // and mouse-selectable text.
  auto label = [this](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  ProgramIcon = label("ProgramIcon");
  ProductName = label("ProductName");
  QFont big = ProductName->font();
  big.setBold(true);
  // The product name is bold and 1.4 times the label's default point size.
  big.setPointSizeF(big.pointSizeF() * 1.4);
  ProductName->setFont(big);
  Version = label("Version");
  Copyright = label("Copyright");
  Comments = label("Comments");
  Comments->setWordWrap(true);
  OSName = label("OSName");
  OSVersion = label("OSVersion");
  OSBuild = label("OSBuild");
  OSBuild->setWordWrap(true);
  UserLabel = label("UserLabel");
  UserName = label("UserName");
  CompanyLabel = label("CompanyLabel");
  CompanyName = label("CompanyName");
  DiskFreeLabel = label("DiskFreeLabel");
  DiskFree = label("DiskFree");
  OKButton = new QPushButton(QString::fromLatin1(msg::kAboutOK), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  // OK accepts the dialog, the only way Execute returns true.
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  auto* panel = new QFrame(this);
  panel->setFrameShape(QFrame::StyledPanel);
  auto* pl = new QHBoxLayout(panel);
  pl->addWidget(ProgramIcon, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->addWidget(ProductName);
  names->addWidget(Version);
  names->addWidget(Copyright);
  pl->addLayout(names, 1);

  auto* grid = new QGridLayout;
  grid->addWidget(OSName, 0, 0, 1, 2);
  grid->addWidget(OSVersion, 1, 0, 1, 2);
  grid->addWidget(OSBuild, 2, 0, 1, 2);
  grid->addWidget(UserLabel, 3, 0);
  grid->addWidget(UserName, 3, 1);
  grid->addWidget(CompanyLabel, 4, 0);
  grid->addWidget(CompanyName, 4, 1);
  grid->addWidget(DiskFreeLabel, 5, 0);
  grid->addWidget(DiskFree, 5, 1);
  // Only the value column stretches, so the caption labels keep their natural width.
  grid->setColumnStretch(1, 1);

  auto* top = new QVBoxLayout(this);
  top->addWidget(panel);
  top->addWidget(Comments);
  top->addLayout(grid);
  top->addWidget(OKButton, 0, Qt::AlignHCenter);
  // The dialog takes its layout's size hint and cannot be resized.
  top->setSizeConstraint(QLayout::SetFixedSize);

  // While it is up, each activation of the program brings it to the front.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Only a visible box reacts, so the connection does nothing while the box is hidden.
    if (state == Qt::ApplicationActive && isVisible()) {
      raise();
      activateWindow();
    }
  });
}

bool TAboutDialog::Execute() {
  // The active window becomes the owner; with none, the box is a top-level window.
  QWidget* owner = QApplication::activeWindow();
  // The unique_ptr deletes the box when Execute returns, whether or not an owner exists.
  std::unique_ptr<TAboutBox> box(new TAboutBox(owner));
  box->ProductName->setText(ProductName);
  box->Version->setText(Version);
  box->Copyright->setText(Copyright);
  box->Comments->setText(Comments);
  box->setWindowTitle(ProductName);
  box->DiskFreeLabel->setText(QString::fromLatin1(msg::kAboutDiskFree));
  box->CompanyLabel->setText(QString::fromLatin1(msg::kAboutCompany));
  box->UserLabel->setText(QString::fromLatin1(msg::kAboutUser));
  // System details are read anew each time the dialog is shown.
  TSystemInfo info = GatherSystemInfo(OsReleasePath);
  box->OSName->setText(info.Name);
  box->OSVersion->setText(info.Version);
  box->OSBuild->setText(info.Build);
  box->UserName->setText(info.User);
  box->CompanyName->setText(info.Company);
  box->DiskFree->setText(info.DiskFree);
  QIcon icon = QApplication::windowIcon();
  // Without an application icon, the style's computer icon is shown at 32 × 32.
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  box->ProgramIcon->setPixmap(icon.pixmap(32, 32));
  active_ = box.get();
  int rc = box->exec();
  active_ = nullptr;
  // Closing the window or pressing Escape rejects the dialog and returns false.
  return rc == QDialog::Accepted;
}

}  // namespace kestrane
