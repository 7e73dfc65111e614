/*
 * Turns errors into what the user and the log see: RethrowForFile wraps the error in flight as an
 * EOpenFailed naming a file, ErrorDetail builds the box's detailed text from file and reason, and
 * ShowException shows a modal box and logs the same line.
 */
#include "app/error_box.h"

#include <QMessageBox>

#include "app/viewer_messages.h"
#include "core/hooks.h"
#include "core/tr.h"

namespace kestrane {

void RethrowForFile(const std::string& file) {
  try {
    // An EOpenFailed already in flight passes through unchanged and keeps its first file name.
    throw;
  } catch (const EOpenFailed&) {
    throw;
  } catch (const Exception& e) {
    throw EOpenFailed(e.what(), file, e.Reason());
  } catch (const std::exception& e) {
    throw EOpenFailed(e.what(), file, std::string());
  }
}

std::string ErrorDetail(const std::exception& e) {
  const auto* known = dynamic_cast<const Exception*>(&e);
  const std::string reason = known ? known->Reason() : std::string();
  const auto* open = dynamic_cast<const EOpenFailed*>(&e);
  const std::string file = open ? open->File() : std::string();
  if (file.empty()) return reason;
  // For example, file "a.md2" with reason "bad header" gives "a.md2: bad header"; an empty reason
  // gives just "a.md2".
  return reason.empty() ? file : file + ": " + reason;
}

void ShowException(const std::exception& e) {
  // An open modal dialog owns the box before the active window; both may be absent.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(msg::kAppTitle), QString::fromUtf8(Tr(e.what())),
                  QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("ErrorBox"));
  const std::string detail = ErrorDetail(e);
  if (!detail.empty()) box.setDetailedText(QString::fromStdString(detail));
  // The box goes away; the log keeps what it said and why.
  LogMessage(detail.empty() ? std::string(Tr(e.what())) : std::string(Tr(e.what())) + " (" + detail + ")");
  box.exec();
}

}  // namespace kestrane
