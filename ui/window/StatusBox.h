#pragma once

#include <QString>
#include <QWidget>

namespace quellat::ui {

// The status box: a text box that the program writes whole texts into and never reads.
// It takes the focus in its turn but ignores typing. Setting the text costs next to
// nothing, which matters at one write per member of a batch run: the text is laid out
// only when the box is drawn.
class StatusBox : public QWidget {
  Q_OBJECT

 public:
  explicit StatusBox(QWidget* parent = nullptr);

  QString text() const { return text_; }
  // Replaces the whole text and asks for a repaint at the next chance.
  void setText(const QString& text);

  QSize sizeHint() const override;

 signals:
  void textChanged(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

}  // namespace quellat::ui
