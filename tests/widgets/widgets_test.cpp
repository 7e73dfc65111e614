// The message box, the number edits and the about dialog, shown for real and
// driven by key and mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "widgets/about_dialog.h"
#include "widgets/message_box.h"
#include "widgets/valid_edit.h"

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// PrintTo sits in Qt's namespace so googletest finds it for QString by argument-dependent lookup.
QT_END_NAMESPACE

namespace kestrane {
namespace {

// Runs f on the next modal window once it is up (polling, as the box appears
// only inside the call that shows it).
void WhenModal(std::function<void(QWidget*)> f) {
  // The timer has no parent; it is released through deleteLater once it has found a modal window.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, f] {
    // activeModalWidget is null until the Execute call under test has opened its window, so ticks
    // before that do nothing.
    if (QWidget* w = QApplication::activeModalWidget()) {
      // Stopped before f runs, so a later tick cannot call f again on the same window while f's
      // clicks process events.
      timer->stop();
      timer->deleteLater();
      f(w);
    }
  });
  // Polls every 20 ms. Call it before the blocking Execute, since its ticks are only handled
  // inside that call's event loop.
  timer->start(20);
}

// Clicks the box's button whose text is given.
void ClickButton(QWidget* box, const QString& text) {
  // Mnemonic ampersands are stripped before comparing, so "&Yes" matches "Yes"; the first matching
  // button is clicked.
  for (QAbstractButton* b : box->findChildren<QAbstractButton*>())
    if (b->text().remove('&') == text) {
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
  // A non-fatal failure: the caller goes on as if the click had happened.
  ADD_FAILURE() << "no button " << text.toStdString();
}

TEST(MessageBoxTest, FlagsFollowTheSettings) {
  TMessageBox m;
  EXPECT_EQ(m.Text, "Write your message here.");
  EXPECT_EQ(m.Caption, "Kestrane");  // the application title
  // Result is -1 before any Execute.
  EXPECT_EQ(m.Result(), -1);
  EXPECT_EQ(m.Flags(), MB_OKCANCEL);
  struct Case {
    TMbxButtons b;
    TMbxIcon i;
    TMbxDefaultButton d;
    TMbxModality mo;
    TMbxTextAlignment a;
    bool top;
    unsigned flags;
  };
  // Each row sets all six settings, so nothing carries over from the row before; the expected flag
  // words are compared exactly as written.
  const Case cases[] = {
      {mbxAbortRetryIgnore, mbxIconExclamation, mbxDefButton1, mbxApplModal, mbxLeft, false, 0x32},
      {mbxOK, mbxIconWarning, mbxNoDefButton, mbxDefModality, mbxLeft, false, 0x30},
      {mbxRetryCancel, mbxIconInformation, mbxDefButton2, mbxSystemModal, mbxLeft, false, 0x1145},
      {mbxYesNo, mbxIconAsterisk, mbxDefButton3, mbxTaskModal, mbxRight, false, 0x82244},
      {mbxYesNoCancel, mbxIconQuestion, mbxNoDefButton, mbxNoModality, mbxLeft, true, 0x40023},
      {mbxOK, mbxIconStop, mbxNoDefButton, mbxDefModality, mbxLeft, false, 0x10},
      {mbxOK, mbxIconError, mbxNoDefButton, mbxDefModality, mbxLeft, false, 0x10},
      {mbxOK, mbxIconHand, mbxNoDefButton, mbxDefModality, mbxLeft, false, 0x10},
  };
  for (const Case& c : cases) {
    m.Buttons = c.b;
    m.Icon = c.i;
    m.DefaultButton = c.d;
    m.Modality = c.mo;
    m.TextAlignment = c.a;
    m.OnTop = c.top;
    // Printed in hex on failure so the expected word reads in the same form as the table.
    EXPECT_EQ(m.Flags(), c.flags) << std::hex << c.flags;
  }
}

TEST(MessageBoxTest, ShowsTheBoxAndAnswersWindowsIdentifiers) {
  TMessageBox m;
  m.Caption = "Kestrane";
  m.Text = "You must provide a texture name as an existing file on disk";
  m.Buttons = mbxYesNo;
  m.Icon = mbxIconQuestion;
  int after = 0;
  m.OnAfterExecute = [&](TMessageBox&) { ++after; };
  QString seen_text, seen_title;
  QMessageBox::Icon seen_icon = QMessageBox::NoIcon;
  // Registered before Execute, which blocks; the lambda runs inside Execute's event loop and
  // records what the box shows.
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    // ASSERT_NE in this void lambda leaves only the lambda, not the test.
    ASSERT_NE(box, nullptr);
    seen_text = box->text();
    seen_title = box->windowTitle();
    seen_icon = box->icon();
    ClickButton(box, "Yes");
  });
  // Execute returns the identifier of the clicked button, and Result keeps it afterwards.
  EXPECT_EQ(m.Execute(), IDYES);
  EXPECT_EQ(m.Result(), 6);
  // OnAfterExecute runs once for each box that was shown.
  EXPECT_EQ(after, 1);
  EXPECT_EQ(seen_text, m.Text);
  EXPECT_EQ(seen_title, "Kestrane");
  EXPECT_EQ(seen_icon, QMessageBox::Question);
  WhenModal([](QWidget* w) { ClickButton(w, "No"); });
  EXPECT_EQ(m.Execute(), IDNO);

  struct Case {
    TMbxButtons buttons;
    const char* click;
    int id;
  };
  // m is reused: only Buttons changes per case, so the icon, text and handler from above stay.
  for (const Case& c : {Case{mbxAbortRetryIgnore, "Abort", IDABORT}, Case{mbxAbortRetryIgnore, "Retry", IDRETRY},
                        Case{mbxAbortRetryIgnore, "Ignore", IDIGNORE}, Case{mbxOKCancel, "Cancel", IDCANCEL},
                        Case{mbxOK, "OK", IDOK}, Case{mbxYesNoCancel, "Cancel", IDCANCEL}}) {
    m.Buttons = c.buttons;
    // Capturing c by reference works because Execute blocks until the click, while c is still
    // alive.
    WhenModal([&](QWidget* w) { ClickButton(w, c.click); });
    EXPECT_EQ(m.Execute(), c.id) << c.click;
  }
  // Escape answers Cancel where there is one, OK in a box with OK alone; the
  // second button is the default with mbxDefButton2 (Return presses it).
  m.Buttons = mbxOKCancel;
  // Escape goes to the focused box, the window WhenModal found.
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(m.Execute(), IDCANCEL);
  m.Buttons = mbxOK;
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_EQ(m.Execute(), IDOK);
  m.Buttons = mbxYesNo;
  m.DefaultButton = mbxDefButton2;
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
  EXPECT_EQ(m.Execute(), IDNO);
}

TEST(MessageBoxTest, VetoTextAndFormat) {
  TMessageBox m;
  m.Buttons = mbxOK;
  int after = 0;
  m.OnAfterExecute = [&](TMessageBox&) { ++after; };
  // Setting allow to false makes Execute return -1 without showing a box, so no WhenModal is
  // needed and OnAfterExecute is skipped.
  m.OnBeforeExecute = [](TMessageBox&, bool& allow) { allow = false; };
  EXPECT_EQ(m.Execute(), -1);
  EXPECT_EQ(m.Result(), -1);
  EXPECT_EQ(after, 0);
  // Cleared so the following Execute calls show their boxes.
  m.OnBeforeExecute = nullptr;

  m.Text = "Display mode cannot be changed (%dx%d %dbit) %s";
  QString shown;
  WhenModal([&](QWidget* w) {
    shown = qobject_cast<QMessageBox*>(w)->text();
    ClickButton(w, "OK");
  });
  // ExecuteText shows the given text in place of Text and puts Text back afterwards.
  m.ExecuteText("x");
  EXPECT_EQ(shown, "x");
  EXPECT_EQ(m.Text, "Display mode cannot be changed (%dx%d %dbit) %s");  // restored
  WhenModal([&](QWidget* w) {
    shown = qobject_cast<QMessageBox*>(w)->text();
    ClickButton(w, "OK");
  });
  // ExecuteFmt fills Text's %d and %s fields in order from its arguments: 640, 480, 16 and "now"
  // give the shown line, while Text keeps its pattern.
  EXPECT_EQ(m.ExecuteFmt(640, 480, 16, QStringLiteral("now")), IDOK);
  EXPECT_EQ(shown, "Display mode cannot be changed (640x480 16bit) now");
  EXPECT_EQ(m.Text, "Display mode cannot be changed (%dx%d %dbit) %s");
  // Two: one per shown box, none for the vetoed call.
  EXPECT_EQ(after, 2);
}

// A window with an edit under test and a second control to move the focus to.
struct EditForm {
  QWidget window;
  QLineEdit* other;
  // One call per form: each call installs a new layout on window and replaces other.
  template <class E>
  E* Add() {
    auto* layout = new QVBoxLayout(&window);
    auto* e = new E(&window);
    other = new QLineEdit(&window);
    layout->addWidget(e);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // Focus moves and Tab only work in an active window; a failed wait is reported but the test
    // goes on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    e->setFocus();
    // A short wait lets the focus change be processed before the caller types.
    QTest::qWait(20);
    return e;
  }
};

TEST(NumberEditTest, IntegerEditKeepsTheFocusOnBadText) {
  EditForm form;
  auto* e = form.Add<TIntegerEdit>();
  EXPECT_EQ(e->text(), "0");
  int invalid = 0;
  // can_leave arrives false; this handler only counts the calls.
  e->OnInvalid = [&](TValidCustomEdit&, bool& can_leave) {
    EXPECT_FALSE(can_leave);
    ++invalid;
  };
  e->selectAll();
  // Typed over the selected "0", so the text becomes "12a".
  QTest::keyClicks(e, "12a");
  // Tab tries to leave; the invalid text fires OnInvalid and the focus is put back.
  QTest::keyClick(e, Qt::Key_Tab);
  QTest::qWait(50);
  EXPECT_EQ(invalid, 1);
  EXPECT_TRUE(e->hasFocus());  // the focus came back
  EXPECT_FALSE(e->LastValid());
  // Value on invalid text throws EConvertError instead of returning a number.
  try {
    e->Value();
    ADD_FAILURE();
  } catch (const EConvertError& err) {
    EXPECT_STREQ(err.what(), "Invalid validation text");
  }
  // A handler may let the user leave anyway.
  e->OnInvalid = [](TValidCustomEdit&, bool& can_leave) { can_leave = true; };
  QTest::keyClick(e, Qt::Key_Tab);
  QTest::qWait(50);
  EXPECT_TRUE(form.other->hasFocus());
  e->OnInvalid = nullptr;

  e->setFocus();
  QTest::qWait(20);
  e->selectAll();
  // Leading zeros are accepted, and the text is rewritten as "7" on leaving.
  QTest::keyClicks(e, "007");
  QTest::keyClick(e, Qt::Key_Tab);
  QTest::qWait(50);
  EXPECT_TRUE(form.other->hasFocus());
  EXPECT_EQ(e->text(), "7");
  EXPECT_EQ(e->Value(), 7);

  // Bounds off (as in the open dialog): anything goes, also above MaxValue.
  e->SetMaxValue(65535);
  e->setText("70000");
  EXPECT_EQ(e->Value(), 70000);
  // Empty text: accepted, Value keeps the last valid number.
  e->setText("");
  EXPECT_TRUE(e->Validate());
  EXPECT_EQ(e->Value(), 70000);
  // With AllowEmpty off the empty text fails; BeepOnInvalid off keeps the check silent.
  e->AllowEmpty = false;
  e->BeepOnInvalid = false;
  EXPECT_FALSE(e->Validate());
}

TEST(NumberEditTest, IntegerBoundsAndParsing) {
  TIntegerEdit e;
  e.SetMaxValue(10);
  // With UseBounds on, the setters throw ERangeError when the value or a bound would leave the
  // range.
  e.UseBounds = true;
  e.BeepOnInvalid = false;
  // Returns the ERangeError text, or "" when f does not throw; other exceptions pass through.
  auto message = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const ERangeError& err) {
      return err.what();
    }
    return "";
  };
  EXPECT_EQ(message([&] { e.SetValue(11); }), "Value out of bound");
  EXPECT_EQ(message([&] { e.SetMinValue(1); }), "Value out of bound");  // above the current 0
  EXPECT_EQ(message([&] { e.SetMaxValue(-1); }), "Value out of bound");
  e.SetValue(10);
  // Out of range is refused but has already become the value.
  e.setText("12");
  EXPECT_FALSE(e.Validate());
  EXPECT_EQ(e.text(), "12");
  e.UseBounds = false;
  // Once bounds are off, Value gives the refused 12.
  EXPECT_EQ(e.Value(), 12);

  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Blanks around the number, a sign, and $ or 0x hex prefixes are accepted; 2147483648 is
  // INT32_MAX plus one and fails, as do a bare sign or prefix.
  for (const Case& c :
       {Case{"42", true, 42}, Case{" -5 ", true, -5}, Case{"+3", true, 3}, Case{"$FF", true, 255},
        Case{"0x10", true, 16}, Case{"2147483647", true, INT32_MAX}, Case{"-2147483648", true, INT32_MIN},
        Case{"2147483648", false, 0}, Case{"1.5", false, 0}, Case{"", false, 0}, Case{"-", false, 0},
        Case{"$", false, 0}, Case{"99999999999999999999", false, 0}}) {
    int32_t v = 0;
    EXPECT_EQ(TIntegerEdit::ParseInteger(c.text, &v), c.ok) << c.text;
    // After a failed parse v is not checked.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(NumberEditTest, FloatEditShowsAndParses) {
  TFloatEdit e;
  EXPECT_EQ(e.text(), "0");
  e.SetValue(2);
  EXPECT_EQ(e.text(), "2");
  e.SetValue(1.25L);
  EXPECT_EQ(e.text(), "1.25");
  e.setText("1.111111111111");
  // Value keeps the full parsed number while the shown text is reformatted.
  EXPECT_EQ(e.Value(), 1.111111111111L);
  EXPECT_EQ(e.text(), "1.111111111");  // ten significant digits
  // fvFixed shows Precision digits after the point, 2 until set, hence 1.11; SetPrecision(4) then
  // gives 1.1111.
  e.SetFormat(fvFixed);
  EXPECT_EQ(e.text(), "1.11");
  e.SetPrecision(4);
  EXPECT_EQ(e.text(), "1.1111");
  // In fvExponent the mantissa has Digits significant figures and the exponent Precision digits:
  // ten and four here.
  e.SetFormat(fvExponent);
  EXPECT_EQ(e.text(), "1.111111111E+0000");
  e.setText("abc");
  e.BeepOnInvalid = false;
  EXPECT_THROW(e.Value(), EConvertError);

  struct Case {
    long double v;
    TFloatValueFormat f;
    int digits, precision;
    const char* text;
  };
  // Arguments are value, format, digits, precision and separator; for example 1234.6 with 4 digits
  // and precision 2 in fvExponent gives 1.235E+03, and 123456 with 3 digits in fvGeneral becomes
  // 1.23E5.
  for (const Case& c : {Case{7.8L, fvGeneral, 10, 2, "7.8"}, Case{-0.5L, fvGeneral, 10, 2, "-0.5"},
                        Case{1e20L, fvGeneral, 10, 2, "1E20"}, Case{0.000001L, fvGeneral, 10, 2, "1E-6"},
                        Case{123456.0L, fvGeneral, 3, 2, "1.23E5"}, Case{100.0L, fvGeneral, 10, 2, "100"},
                        Case{2.0L, fvFixed, 10, 2, "2.00"}, Case{-1.005L, fvFixed, 10, 1, "-1.0"},
                        Case{1234.6L, fvExponent, 4, 2, "1.235E+03"}, Case{0.0L, fvFixed, 10, 3, "0.000"}}) {
    EXPECT_EQ(TFloatEdit::FormatValue(c.v, c.f, c.digits, c.precision, '.'), c.text) << c.text;
  }
  EXPECT_EQ(TFloatEdit::FormatValue(1.25L, fvGeneral, 10, 2, ','), "1,25");
  long double v = 0;
  EXPECT_TRUE(TFloatEdit::ParseFloat("1,5", ',', &v));
  EXPECT_EQ(v, 1.5L);
  // With ',' as the separator, a point is refused.
  EXPECT_FALSE(TFloatEdit::ParseFloat("1.5", ',', &v));
  for (const char* good : {"2", "-2.5", ".5", "5.", "1e3", "1E-3", " 3 "})
    EXPECT_TRUE(TFloatEdit::ParseFloat(good, '.', &v)) << good;
  // "1e99999" fails because it lies beyond the range of long double.
  for (const char* bad : {"", ".", "e3", "1e", "1.2.3", "abc", "1e99999"})
    EXPECT_FALSE(TFloatEdit::ParseFloat(bad, '.', &v)) << bad;
}

TEST(AboutDialogTest, SystemInformationOnLinux) {
  QTemporaryDir dir;
  QString path = dir.filePath("os-release");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n"
      "VERSION='12 (bookworm)'\n");
  f.close();
  // Name comes from PRETTY_NAME, and Version from VERSION with its single quotes removed and
  // "Version: " in front.
  TSystemInfo info = GatherSystemInfo(path);
  EXPECT_EQ(info.Name, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.Version, "Version: 12 (bookworm)");
  EXPECT_TRUE(info.Build.startsWith("Build: ")) << info.Build.toStdString();
  EXPECT_FALSE(info.User.isEmpty());
  EXPECT_TRUE(info.Company.isEmpty());
  EXPECT_TRUE(info.DiskFree.endsWith(" MB (/)")) << info.DiskFree.toStdString();
  // Bytes are divided by 1000000 and the remainder dropped: 1500000000 gives 1500, 999999 gives 0.
  EXPECT_EQ(FormatDiskFree(1500000000ULL, "/"), "1500 MB (/)");
  EXPECT_EQ(FormatDiskFree(999999ULL, "/"), "0 MB (/)");
  // No os-release: the system labels stay empty, the rest is shown.
  TSystemInfo none = GatherSystemInfo(dir.filePath("missing"));
  EXPECT_TRUE(none.Name.isEmpty());
  EXPECT_TRUE(none.Version.isEmpty());
  EXPECT_TRUE(none.Build.isEmpty());
  EXPECT_FALSE(none.DiskFree.isEmpty());
}

TEST(AboutDialogTest, ExecuteShowsTheWindowAndClosesWithOK) {
  TAboutDialog about;
  about.ProductName = "Kestrane";
  about.Version = "Version 1.1";
  about.Comments = "Kestrane for Linux";
  about.Copyright = "Copyright (C) Orvane";
  QStringList seen;
  // Read inside the callback because the box exists only while Execute runs.
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<TAboutBox*>(w);
    ASSERT_NE(box, nullptr);
    seen << box->windowTitle() << box->ProductName->text() << box->Version->text() << box->Copyright->text()
         << box->Comments->text() << box->DiskFreeLabel->text() << box->CompanyLabel->text() << box->UserLabel->text();
    EXPECT_TRUE(box->DiskFree->text().endsWith(" MB (/)"));
    EXPECT_FALSE(box->OSName->text().isEmpty());  // this machine has an os-release
    // OK makes Execute return true; Escape below closes the box with false.
    QTest::mouseClick(box->OKButton, Qt::LeftButton);
  });
  EXPECT_TRUE(about.Execute());
  // The title repeats ProductName, and the three captions are label widgets apart from their
  // values.
  EXPECT_EQ(seen, QStringList({"Kestrane", "Kestrane", "Version 1.1", "Copyright (C) Orvane", "Kestrane for Linux",
                               "Disk free space: ", "Company: ", "User: "}));
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_FALSE(about.Execute());
}

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
  // Listing the tests (at build time) needs no display.
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--gtest_list_tests") setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // QApplication must exist before any test makes a widget; setenv runs first so listing picks the
  // offscreen platform.
  QApplication app(argc, argv);
  // The display name is what the message box's Caption starts as, which the first test checks.
  QApplication::setApplicationDisplayName(QStringLiteral("Kestrane"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
