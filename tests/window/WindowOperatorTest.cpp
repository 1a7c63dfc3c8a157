#include "ui/window/WindowOperator.h"

#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "tests/window/ModalDriver.h"
#include "ui/window/MessageBoxes.h"
#include "ui/window/ProgressStrip.h"
#include "ui/window/StatusBox.h"

namespace quellat::ui {
namespace {

using testing::ModalDriver;
using Button = QMessageBox::StandardButton;

const std::string kTwoLines = "first line\nsecond <b>line</b>";

}  // namespace

class WindowOperatorTest : public QObject {
  Q_OBJECT

 private slots:
  void messageBoxesFollowTheStyle();
  void messagesGiveTheButtonCode();
  void promptGivesTheTypedTextOrNothing();
  void statusWriteReplacesTheTextAndPaints();
  void yieldHandlesEventsAtMostOncePerInterval();
  void fileTestSeesFilesOnly();

 private:
  QWidget window_;
  StatusBox statusBox_{&window_};
  ProgressStrip progressStrip_{&window_};
};

void WindowOperatorTest::messageBoxesFollowTheStyle() {
  struct Case {
    const char* name;
    int style;
    std::optional<std::string> title;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    Button defaultButton;
    QString shownTitle;
  };
  const std::vector<Case> cases = {
      {"About", 0, std::nullopt, Button::Ok, QMessageBox::NoIcon, Button::Ok, "QUELLAT6"},
      {"start-up refusal", 16, "Oops...", Button::Ok, QMessageBox::Critical, Button::Ok, "Oops..."},
      {"invalid date", 16, std::nullopt, Button::Ok, QMessageBox::Critical, Button::Ok, "QUELLAT6"},
      {"notice", 64, "Select...", Button::Ok, QMessageBox::Information, Button::Ok, "Select..."},
      {"Verify", 276, "Verify...", Button::Yes | Button::No, QMessageBox::Critical, Button::No, "Verify..."},
      {"zero the account", 292, "Info...", Button::Yes | Button::No, QMessageBox::Question, Button::No,
       "Info..."},
      {"Yes/No, Yes default", 36, std::nullopt, Button::Yes | Button::No, QMessageBox::Question, Button::Yes,
       "QUELLAT6"},
  };
  for (const Case& c : cases) {
    auto box = BuildMessageBox(&window_, kTwoLines, c.style, c.title);
    const QByteArray name = c.name;
    QVERIFY2(box->standardButtons() == c.buttons, name);
    QVERIFY2(box->icon() == c.icon, name);
    QVERIFY2(box->standardButton(box->defaultButton()) == c.defaultButton, name);
    QCOMPARE(box->windowTitle(), c.shownTitle);
    QCOMPARE(box->text(), QString::fromStdString(kTwoLines));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    if (c.buttons.testFlag(Button::No))
      QVERIFY2(box->standardButton(box->escapeButton()) == Button::No, name);
  }
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                           BuildMessageBox(&window_, "", 1, std::nullopt));  // OK and Cancel
}

void WindowOperatorTest::messagesGiveTheButtonCode() {
  struct Case {
    const char* name;
    int style;
    ModalDriver::Step answer;
    int code;
  };
  const std::vector<Case> cases = {
      {"ENTER on Verify chooses No", 276, testing::PressEnter(), 7},
      {"ENTER on the zero question chooses No", 292, testing::PressEnter(), 7},
      {"ENTER without 256 chooses Yes", 36, testing::PressEnter(), 6},
      {"Yes", 276, testing::Press(Button::Yes), 6},
      {"No", 292, testing::Press(Button::No), 7},
      {"ENTER on OK only", 0, testing::PressEnter(), 1},
      {"OK", 16, testing::Press(Button::Ok), 1},
  };
  WindowOperator op(window_, statusBox_, progressStrip_);
  for (const Case& c : cases) {
    ModalDriver driver({c.answer});
    QVERIFY2(op.Message(kTwoLines, c.style, "Title") == c.code, c.name);
    QVERIFY2(driver.AllStepsTaken() && driver.unexpected == 0, c.name);
  }
}

void WindowOperatorTest::promptGivesTheTypedTextOrNothing() {
  struct Case {
    const char* name;
    ModalDriver::Step answer;
    std::string result;
  };
  const std::vector<Case> cases = {
      {"OK", testing::TypeAndClick("20050400", "OK"), "20050400"},
      {"ENTER", testing::TypeAndEnter("20051031"), "20051031"},
      {"Cancel after typing", testing::TypeAndClick("20050400", "Cancel"), ""},
      {"OK on nothing typed", testing::TypeAndClick("", "OK"), ""},
  };
  WindowOperator op(window_, statusBox_, progressStrip_);
  for (const Case& c : cases) {
    QString label, openingText;
    ModalDriver driver({[&](QWidget& dialog) {
      auto* prompt = qobject_cast<QInputDialog*>(&dialog);
      QVERIFY(prompt);
      label = prompt->labelText();
      openingText = prompt->findChild<QLineEdit*>()->text();
      c.answer(dialog);
    }});
    QCOMPARE(op.Prompt(kTwoLines, "Select Starting Date", ""), c.result);
    QVERIFY2(driver.unexpected == 0, c.name);
    QCOMPARE(driver.titles, QStringList{"Select Starting Date"});
    QCOMPARE(label, QString::fromStdString(kTwoLines));
    QCOMPARE(openingText, QString());
  }
}

void WindowOperatorTest::statusWriteReplacesTheTextAndPaints() {
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  window_.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window_));
  QCoreApplication::processEvents();
  statusBox_.installEventFilter(&counter);

  WindowOperator paced(window_, statusBox_, progressStrip_, std::chrono::milliseconds(300));
  paced.WriteStatus("# 1234.5", true);
  QCOMPARE(statusBox_.text(), "# 1234.5");
  QCOMPARE(counter.paints, 1);  // at once, with no event handled
  paced.WriteStatus("# 1235", true);
  QCOMPARE(statusBox_.text(), "# 1235");
  QCOMPARE(counter.paints, 1);  // drawn just now: left to the next yield
  QTest::qSleep(350);
  paced.Yield();
  QCOMPARE(counter.paints, 2);
  paced.WriteStatus("Click GO", false);
  QCOMPARE(statusBox_.text(), "Click GO");
  QCOMPARE(counter.paints, 2);

  WindowOperator everyTime(window_, statusBox_, progressStrip_, std::chrono::milliseconds(0));
  everyTime.WriteStatus("# 1", true);
  everyTime.WriteStatus("# 2", true);
  QCOMPARE(counter.paints, 4);
  statusBox_.removeEventFilter(&counter);
  window_.hide();
}

void WindowOperatorTest::yieldHandlesEventsAtMostOncePerInterval() {
  bool handled = false;
  auto post = [&] {
    handled = false;
    QMetaObject::invokeMethod(
        this, [&] { handled = true; }, Qt::QueuedConnection);
  };

  WindowOperator throttled(window_, statusBox_, progressStrip_, std::chrono::milliseconds(300));
  post();
  throttled.Yield();
  QVERIFY2(handled, "the first yield handles what waits");
  post();
  throttled.Yield();
  QVERIFY2(!handled, "a yield within the interval returns at once");
  QTest::qSleep(350);
  throttled.Yield();
  QVERIFY2(handled, "a yield after the interval handles what waited");

  WindowOperator everyTime(window_, statusBox_, progressStrip_, std::chrono::milliseconds(0));
  for (int i = 0; i < 2; ++i) {
    post();
    everyTime.Yield();
    QVERIFY(handled);
  }
}

void WindowOperatorTest::fileTestSeesFilesOnly() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString previous = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir.path()));
  QFile file("mstr2bak.mdb");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  QVERIFY(QDir().mkdir("daily.mdb"));

  WindowOperator op(window_, statusBox_, progressStrip_);
  const bool file_ = op.FileExists("mstr2bak.mdb");
  const bool folder = op.FileExists("daily.mdb");
  const bool missing = op.FileExists("master2.mdb");
  QVERIFY(QDir::setCurrent(previous));
  QVERIFY(file_);
  QVERIFY(!folder);
  QVERIFY(!missing);
}

}  // namespace quellat::ui

QTEST_MAIN(quellat::ui::WindowOperatorTest)
#include "WindowOperatorTest.moc"
