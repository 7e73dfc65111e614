#include "app/error_box.h"

#include <QMessageBox>

#include "app/viewer_messages.h"

namespace kestrane {

void ShowException(const std::exception& e) {
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  QMessageBox box(QMessageBox::Critical, QString::fromLatin1(msg::kAppTitle), QString::fromUtf8(e.what()),
                  QMessageBox::Ok, owner);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

}  // namespace kestrane
