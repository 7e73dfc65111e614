// The settings store on a real SQLite file: value layouts byte for byte, the
// key paths, missing values, form places and the error messages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <filesystem>

#include "app/settings_messages.h"
#include "app/settings_store.h"
#include "tests/temp_dir.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh registry file in its own temporary directory and an application key named
// Orvane/Kestrane/1.1, owned by form_.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    // The variable must be set before RegistryReset, so the store reopens on this test's file
    // rather than one left by an earlier test.
    setenv("KESTRANE_REGISTRY", (dir_ + "/reg.sqlite3").c_str(), 1);
    RegistryReset();
    app_key_ = new TAppConfigKey(&form_, QStringLiteral("AppConfigKey1"));
    app_key_->SetCompanyName("Orvane");
    app_key_->SetApplicationName("Kestrane");
    app_key_->SetApplicationVersion("1.1");
  }
  void TearDown() override {
    // The key is deleted before the registry is reset, so anything it still has open is closed
    // against the file it opened.
    delete app_key_;
    RegistryReset();
  }
  // The raw bytes of a value, read past the store.
  static std::vector<uint8_t> Raw(const std::string& key, const std::string& value, long* rc = nullptr) {
    HKEY h = 0;
    std::vector<uint8_t> data;
    long r = RegOpenKey(HKEY_CURRENT_USER, key, &h);
    if (r == ERROR_SUCCESS) {
      uint32_t size = 0;
      r = RegQueryValueEx(h, value, nullptr, nullptr, &size);
      data.resize(size);
      if (r == ERROR_SUCCESS) r = RegQueryValueEx(h, value, nullptr, data.data(), &size);
      RegCloseKey(h);
    }
    if (rc) *rc = r;
    return data;
  }
  // The ASSERTs return from this void helper on failure, and that ends the calling test.
  static void PutRaw(const std::string& key, const std::string& value, const std::vector<uint8_t>& bytes) {
    HKEY h = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, key, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(h, value, REG_BINARY, bytes.data(), static_cast<uint32_t>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(h);
  }

  // Members are destroyed in reverse order, so form_ and the key parts go before the directory
  // holding the file.
  test::TempDir temp_{"settings"};  // removed after TearDown
  std::string dir_;
  QWidget form_;
  TAppConfigKey* app_key_ = nullptr;
};

// The application key's path followed by the form's object name; the restorer and the profiles in
// these tests write beneath it.
const std::string kFormKey = "Software\\Orvane\\Kestrane\\1.1\\DXViewerForm";

// Every non-string value takes 16 bytes: an 8-byte type field, then the value at the start of an
// 8-byte field, little-endian. A string is two leading bytes, its characters and a closing zero.
TEST_F(SettingsTest, ValueLayoutsByteForByte) {
  form_.setObjectName(QStringLiteral("DXViewerForm"));
  TFormRestorer restorer(&form_, app_key_);
  TVariantProfile p(&form_, QStringLiteral("V"), &restorer);
  struct Case {
    TVariant value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {TVariant(1), {0x03, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}},
      {TVariant(-2), {0x03, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
      {TVariant::Smallint(-1), {0x02, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
      {TVariant::Single(1.0f), {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}},
      {TVariant::Double(1.0), {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {TVariant::Currency(1.5), {0x06, 0, 0, 0, 0, 0, 0, 0, 0x98, 0x3A, 0, 0, 0, 0, 0, 0}},
      {TVariant::Date(2.0), {0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {TVariant::Boolean(true), {0x0B, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}},
      {TVariant::Byte(200), {0x11, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0}},
      {TVariant(""), {0x00, 0x01, 0x00}},
      {TVariant("ab"), {0x00, 0x01, 'a', 'b', 0x00}},
  };
  for (const Case& c : cases) {
    p.SetValue(c.value);
    // Each case is checked twice: the raw bytes in the file, then a read back through the profile.
    EXPECT_EQ(Raw(kFormKey, "V"), c.bytes) << "type " << c.value.VarType();
    EXPECT_EQ(p.GetValue(), c.value) << "type " << c.value.VarType();
  }
  EXPECT_EQ(TVariant::Currency(1.5).AsDouble(), 1.5);
  EXPECT_EQ(TVariant::Single(0.25f).AsDouble(), 0.25);
}

// The refused types throw before writing, so the value never comes into being.
TEST_F(SettingsTest, UnsupportedTypesAreRefused) {
  TVariantProfile p(&form_, QStringLiteral("V"), app_key_);
  for (uint16_t type : {varEmpty, varNull, varOleStr, varInt64, varLongWord}) {
    try {
      p.SetValue(TVariant::OfType(type));
      ADD_FAILURE() << type;
    } catch (const ERegistryError& e) {
      EXPECT_STREQ(e.what(), "Type is not supported by the VariantProfile");
    }
  }
  EXPECT_FALSE(p.Exists());  // nothing was written
}

// A value that is missing, too short, too long, cut off or of an unkept type reads as empty and
// raises no error.
TEST_F(SettingsTest, MissingAndStrangeValuesReadAsEmpty) {
  TVariantProfile p(&form_, QStringLiteral("ViewFloor"), app_key_);
  EXPECT_TRUE(p.GetValue().IsEmpty());
  EXPECT_FALSE(p.Exists());
  // Reading created the keys on the way.
  HKEY h = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Orvane\\Kestrane\\1.1", &h), ERROR_SUCCESS);
  RegCloseKey(h);
  const std::string key = "Software\\Orvane\\Kestrane\\1.1";
  const std::vector<std::vector<uint8_t>> strange = {
      {},                                                   // nothing at all
      {0x03},                                               // shorter than a type code
      {0x03, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},              // integer cut to 12 bytes
      {0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},  // Int64: not a kept type
      std::vector<uint8_t>(17, 0x03),                       // one byte too many
  };
  // Each odd layout is written raw over the last one. Exists is true while GetValue is empty, so a
  // reader cannot tell a damaged value from a missing one by its value alone.
  for (const auto& bytes : strange) {
    PutRaw(key, "ViewFloor", bytes);
    EXPECT_TRUE(p.GetValue().IsEmpty()) << bytes.size();
    EXPECT_TRUE(p.Exists());
  }
  // A string without its closing zero still reads up to its end.
  PutRaw(key, "ViewFloor", {0x00, 0x01, 'x', 'y'});
  EXPECT_EQ(p.GetValue(), TVariant("xy"));
  // The first delete removes the value. The second finds nothing and throws, naming the value,
  // then "::", then the key path.
  p.Delete();
  EXPECT_FALSE(p.Exists());
  try {
    p.Delete();
    ADD_FAILURE();
  } catch (const ERegistryError& e) {
    EXPECT_STREQ(e.what(), "Cannot delete value ViewFloor::Software\\Orvane\\Kestrane\\1.1");
  }
}

// Unset names fall back to fixed placeholder texts. A key without a parent goes under a lost-key
// folder, and a child's KeyName is only its own name while FullPath adds the parent's path.
TEST_F(SettingsTest, KeyNamesAndPaths) {
  EXPECT_EQ(app_key_->KeyName(), "Software\\Orvane\\Kestrane\\1.1");
  EXPECT_EQ(app_key_->FullPath(), "Software\\Orvane\\Kestrane\\1.1");
  TAppConfigKey fresh(&form_);
  EXPECT_EQ(fresh.KeyName(),
            "Software\\Someone forgot to specify company name\\Someone forgot to specify application "
            "name\\Someone forgot to specify application version");
  TCustomKey lost(&form_, QStringLiteral("Orphan"));
  EXPECT_EQ(lost.KeyName(), "Software\\!!!Keystow-LostKey!!!\\Orphan");
  TCustomKey child(&form_, QStringLiteral("Child"));
  child.SetParentKey(app_key_);
  EXPECT_EQ(child.KeyName(), "Child");
  EXPECT_EQ(child.FullPath(), "Software\\Orvane\\Kestrane\\1.1\\Child");
  EXPECT_FALSE(child.Exists());
  // Opening creates the key, so Exists turns true only after OpenKey.
  child.OpenKey();
  EXPECT_TRUE(child.Exists());
  child.Delete();
  EXPECT_FALSE(child.Exists());
  EXPECT_FALSE(child.IsOpen());
  // A parent that goes away leaves the key without one.
  {
    auto* gone = new TCustomKey(&form_, QStringLiteral("Gone"));
    child.SetParentKey(gone);
    delete gone;
  }
  // Deleting the parent object cleared the child's pointer to it, so the child does not keep a
  // dangling parent.
  EXPECT_EQ(child.ParentKey(), nullptr);
}

TEST_F(SettingsTest, ErrorsCarryTheirMessages) {
  auto message = [](auto&& f) -> std::string {
    try {
      f();
    } catch (const ERegistryError& e) {
      return e.what();
    }
    return "(no error)";
  };
  TCustomKey a(&form_, QStringLiteral("A")), b(&form_, QStringLiteral("B"));
  b.SetParentKey(&a);
  // A parent chain that would loop is refused, whether through another key or the key itself.
  EXPECT_EQ(message([&] { a.SetParentKey(&b); }), "Cross-references are not popular anymore");
  EXPECT_EQ(message([&] { a.SetParentKey(&a); }), "Cross-references are not popular anymore");
  EXPECT_EQ(message([&] { app_key_->SetCompanyName(""); }), "Invalid value");
  EXPECT_EQ(message([&] { app_key_->SetApplicationName(""); }), "Invalid value");
  EXPECT_EQ(message([&] { app_key_->SetApplicationVersion(""); }), "Invalid value");
  EXPECT_EQ(app_key_->CompanyName(), "Orvane");  // refused changes leave the name
  TVariantProfile orphan(&form_, QStringLiteral("P"), nullptr);
  EXPECT_EQ(message([&] { orphan.GetValue(); }), "No key associated with the profile");
  EXPECT_EQ(message([&] { orphan.SetValue(1); }), "No key associated with the profile");
  EXPECT_EQ(message([&] { orphan.Exists(); }), "No key associated with the profile");
  // A key that goes away leaves its profiles without one.
  {
    auto* k = new TCustomKey(&form_, QStringLiteral("K"));
    orphan.SetKey(k);
    delete k;
  }
  EXPECT_EQ(message([&] { orphan.GetValue(); }), "No key associated with the profile");
  // A key with a sub-key cannot be deleted.
  TCustomKey sub(&form_, QStringLiteral("Sub"));
  // Opening the sub-key creates it under B, and a key with a sub-key cannot be deleted.
  sub.SetParentKey(&b);
  sub.OpenKey();
  EXPECT_EQ(message([&] { b.Delete(); }), "Cannot delete key Software\\!!!Keystow-LostKey!!!\\A\\B");
  // A registry that cannot be opened.
  sub.CloseKey();
  b.CloseKey();
  a.CloseKey();
  setenv("KESTRANE_REGISTRY", "/proc/no-such-place/reg.sqlite3", 1);
  RegistryReset();
  EXPECT_EQ(message([&] { a.OpenKey(); }), "Cannot open key Software\\!!!Keystow-LostKey!!!\\A");
}

// Say kAutoCloseMs is 5000. The test waits 3500 and reopens, waits 2000 (still open), then waits
// 3500 more, 5500 past the reopening, by which point the root key has closed.
TEST_F(SettingsTest, RootKeysCloseThemselvesAfterFiveSeconds) {
  app_key_->OpenKey();
  EXPECT_TRUE(app_key_->IsOpen());
  TCustomKey child(&form_, QStringLiteral("C"));
  child.SetParentKey(app_key_);
  child.OpenKey();  // children stay open; only root keys time out
  QTest::qWait(TCustomKey::kAutoCloseMs - 1500);
  app_key_->OpenKey();  // each opening restarts the count
  QTest::qWait(2000);
  EXPECT_TRUE(app_key_->IsOpen());
  QTest::qWait(TCustomKey::kAutoCloseMs - 2000 + 500);
  EXPECT_FALSE(app_key_->IsOpen());
  EXPECT_TRUE(child.IsOpen());
  TVariantProfile p(&form_, QStringLiteral("X"), &child);
  p.SetValue(5);  // the child's handle still works
  EXPECT_EQ(p.GetValue().AsInteger(), 5);
}

// The inner form is closed inside its scope, and the restorer stores its place on close as four
// 32-bit integers: x, y, width, height.
TEST_F(SettingsTest, FormPlaceIsSavedOnCloseAndRestored) {
  form_.setObjectName(QStringLiteral("DXViewerForm"));
  {
    QWidget form;
    form.setObjectName(QStringLiteral("DXViewerForm"));
    form.move(215, 131);
    form.resize(573, 438);
    TFormRestorer restorer(&form, app_key_);
    restorer.FormLoaded();  // nothing stored yet: the designed place stays
    EXPECT_EQ(form.pos(), QPoint(215, 131));
    EXPECT_EQ(form.size(), QSize(573, 438));
    form.show();
    form.move(40, 50);
    form.resize(600, 420);
    form.close();
  }
  std::vector<uint8_t> raw = Raw(kFormKey, "SizeAndPosition");
  ASSERT_EQ(raw.size(), 16u);
  int32_t b[4];
  std::memcpy(b, raw.data(), 16);
  EXPECT_EQ(b[2], 600);
  EXPECT_EQ(b[3], 420);
  PutRaw(kFormKey, "SizeAndPosition", {10, 0, 0, 0, 20, 0, 0, 0, 0x2C, 1, 0, 0, 0xC8, 0, 0, 0});  // 10,20,300,200
  struct Case {
    TRestoring restoring;
    QPoint pos;
    QSize size;
  };
  // Each restoring mode takes only its share of the stored 10,20,300,200; the rest keeps the
  // designed 215,131 and 573x438.
  for (const Case& c : {Case{frSizeAndPosition, {10, 20}, {300, 200}}, Case{frPositionOnly, {10, 20}, {573, 438}},
                        Case{frSizeOnly, {215, 131}, {300, 200}}}) {
    QWidget form;
    form.setObjectName(QStringLiteral("DXViewerForm"));
    form.move(215, 131);
    form.resize(573, 438);
    TFormRestorer restorer(&form, app_key_, c.restoring);
    restorer.FormLoaded();
    EXPECT_EQ(form.pos(), c.pos) << c.restoring;
    EXPECT_EQ(form.size(), c.size) << c.restoring;
  }
  // A 12-byte place is ignored.
  PutRaw(kFormKey, "SizeAndPosition", {10, 0, 0, 0, 20, 0, 0, 0, 0x2C, 1, 0, 0});
  QWidget form;
  form.setObjectName(QStringLiteral("DXViewerForm"));
  form.move(215, 131);
  form.resize(573, 438);
  TFormRestorer restorer(&form, app_key_);
  restorer.FormLoaded();
  EXPECT_EQ(form.pos(), QPoint(215, 131));
  EXPECT_EQ(form.size(), QSize(573, 438));
}

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
  // Overwrite flag 0 keeps a platform the caller already chose. QApplication is needed for the
  // QWidgets and for the timers behind QTest::qWait.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
