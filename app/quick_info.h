#pragma once
// TQuickInfoForm: the short help window (keys, joystick, where to look for updates).
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrane {

class TQuickInfoForm : public QDialog {
  Q_OBJECT
 public:
  TQuickInfoForm(const QString& home_page, QWidget* parent = nullptr);
  QPlainTextEdit* KeysText;
  QLabel *UpdatesLabel, *LinkLabel;
  QPushButton* OKButton;
  bool Visited() const { return visited_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QString address_;
  bool visited_ = false;
  bool pressed_ = false;
};

}  // namespace kestrane
