#pragma once
// A status bar panel that shares the bar with others: it takes what room the
// bar gives it, draws its text cut short with "..." when that room is too
// small, and then shows the whole text (and its own tip, if any) as its tooltip.
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>

namespace kestrane {

class TStatusLabel : public QLabel {
 public:
  explicit TStatusLabel(QWidget* parent = nullptr) : QLabel(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  // Whether the text is drawn cut short.
  bool Elided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }
  QSize minimumSizeHint() const override {
    return QSize(fontMetrics().averageCharWidth() * 6, QLabel::minimumSizeHint().height());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      const QString tip =
          Elided() ? (toolTip().isEmpty() ? text() : text() + QStringLiteral("\n") + toolTip()) : toolTip();
      if (tip.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
      return true;
    }
    return QLabel::event(e);
  }
};

}  // namespace kestrane
