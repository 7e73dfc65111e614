/*
 * Settings are kept as registry keys and values below HKEY_CURRENT_USER. Key objects open their
 * handles only when asked, through their parent chain, and a key without a parent closes itself on
 * a timer. A form restorer is a key named after its form: it writes the form's bounds when the
 * form closes and, once FormLoaded is called, reads them back clamped to the desktop. Profiles
 * read and write one named value through their key's handle, packing variants with EncodeVariant
 * and DecodeVariant.
 */
#include "app/settings_store.h"

#include <QCloseEvent>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstring>

#include "app/error_box.h"
#include "app/settings_messages.h"
#include "core/strutil.h"

namespace kestrane {

// ---- value layouts

namespace {

// The types stored as their type word and eight bytes of value.
bool HoldsEightBytes(uint16_t type) {
  switch (type) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varBoolean:
    case varByte: return true;
    default: return false;
  }
}

}  // namespace

// Scalars take 16 bytes: the type word low byte first, six zero bytes, then the eight-byte value
// slot. For example, an Integer is written as its type in bytes 0–1 and its value from byte 8 on.
std::vector<uint8_t> EncodeVariant(const TVariant& v) {
  const uint16_t type = v.VarType();
  if (HoldsEightBytes(type)) {
    std::vector<uint8_t> out(16, 0);
    out[0] = static_cast<uint8_t>(type);
    out[1] = static_cast<uint8_t>(type >> 8);
    std::memcpy(out.data() + 8, v.Raw().data(), 8);
    return out;
  }
  // Apart from the eight-byte scalars, only strings can be stored; any other type is refused
  // before anything is written.
  if (type != varString) throw ERegistryError(msg::kTypeNotSupported);
  const std::string& s = v.Str();
  std::vector<uint8_t> out;
  out.reserve(s.size() + 3);
  // The bytes 0x00, 0x01 are the word 256, low byte first. "ab" becomes 00 01 61 62 00, five
  // bytes.
  out.push_back(0x00);
  out.push_back(0x01);
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
  return out;
}

TVariant DecodeVariant(const std::vector<uint8_t>& bytes) {
  // Fewer than two bytes cannot hold a type word, so they read as an empty variant.
  if (bytes.size() < 2) return {};
  const uint16_t type = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  if (type == varString) {
    size_t end = 2;
    while (end < bytes.size() && bytes[end] != 0) ++end;
    return TVariant::String(std::string(bytes.begin() + 2, bytes.begin() + static_cast<long>(end)));
  }
  // A scalar is accepted only at exactly 16 bytes; bytes 2 to 7 are not checked.
  if (!HoldsEightBytes(type) || bytes.size() != 16) return {};
  std::array<uint8_t, 8> raw{};
  std::memcpy(raw.data(), bytes.data() + 8, 8);
  return TVariant::OfType(type, raw);
}

// ---- TRegistryEntry

TRegistryEntry::TRegistryEntry(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

// ---- TCustomKey

TCustomKey::TCustomKey(QObject* owner, const QString& name) : TRegistryEntry(owner, name) {}

// The destructor may not throw, so a failed close is dropped here.
TCustomKey::~TCustomKey() {
  try {
    CloseKey();
  } catch (const ERegistryError&) {
    // A key that cannot be closed at the end is left to the registry.
  }
}

// A key without a parent is placed below the fixed lost-key root. Subclasses that override this,
// such as TAppConfigKey, are not moved there.
std::string TCustomKey::KeyName() const {
  if (parent_key_) return Name();
  return std::string(msg::kLostKeyRoot) + "\\" + Name();
}

// The path is relative to HKEY_CURRENT_USER and built through the virtual KeyName at each level.
// An app key with company A, application B and version 1, holding a restorer for form "Main",
// gives Software\A\B\1\Main.
std::string TCustomKey::FullPath() const {
  if (parent_key_) return parent_key_->FullPath() + "\\" + KeyName();
  return KeyName();
}

void TCustomKey::OpenKey() {
  if (!handle_) {
    // Asking the parent for its handle opens the parent first. This runs recursively up to the
    // root and restarts the root's close timer.
    HKEY parent = parent_key_ ? parent_key_->Handle() : HKEY_CURRENT_USER;
    HKEY h = 0;
    // RegCreateKey creates the key if it is missing, so opening never fails just because nothing
    // is stored yet.
    if (RegCreateKey(parent, KeyName(), &h) != ERROR_SUCCESS)
      throw ERegistryError(Format(msg::kCannotOpenKey, KeyName().c_str()));
    handle_ = h;
  }
  if (!parent_key_) {
    // Root keys do not stay open for the whole run: each opening restarts the count.
    if (!auto_close_) {
      auto_close_ = new QTimer(this);
      auto_close_->setSingleShot(true);
      connect(auto_close_, &QTimer::timeout, this, [this] { CloseKey(); });
    }
    // The timer restarts on every call, including each Handle() call on a key that is already
    // open. A root key therefore closes five seconds after its last use.
    auto_close_->start(kAutoCloseMs);
  }
}

void TCustomKey::CloseKey() {
  if (handle_) {
    // The handle is cleared before closing, so even a failed close leaves the key shut and the
    // next use reopens it.
    HKEY h = handle_;
    handle_ = 0;
    if (RegCloseKey(h) != ERROR_SUCCESS) throw ERegistryError(Format(msg::kCannotCloseKey, KeyName().c_str()));
  }
  if (auto_close_ && !parent_key_) {
    auto_close_->stop();
    // deleteLater rather than delete, because CloseKey may be running from this timer's own
    // timeout.
    auto_close_->deleteLater();
    auto_close_ = nullptr;
  }
}

HKEY TCustomKey::Handle() {
  OpenKey();
  return handle_;
}

bool TCustomKey::Exists() {
  HKEY h = 0;
  // Opened by full path without creating, so checking neither makes the key nor touches this
  // object's handle or timer.
  if (RegOpenKey(HKEY_CURRENT_USER, FullPath(), &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

void TCustomKey::Delete() {
  CloseKey();
  // The parent's handle may open, and so create, the parent key.
  HKEY parent = parent_key_ ? parent_key_->Handle() : HKEY_CURRENT_USER;
  if (RegDeleteKey(parent, KeyName()) != ERROR_SUCCESS)
    throw ERegistryError(Format(msg::kCannotDeleteKey, FullPath().c_str()));
}

void TCustomKey::SetParentKey(TCustomKey* key) {
  if (key == parent_key_) return;
  // Walks up from the new parent; meeting this key means the change would make a cycle. For
  // example, with A the parent of B, A.SetParentKey(B) is refused, and so is a key naming itself.
  for (TCustomKey* k = key; k; k = k->ParentKey())
    if (k == this) throw ERegistryError(msg::kCrossReference);
  // The open handle belongs to the old path, so it is closed before the parent changes.
  CloseKey();
  parent_key_ = key;
}

// ---- TAppConfigKey

TAppConfigKey::TAppConfigKey(QObject* owner, const QString& name)
    : TCustomKey(owner, name),
      company_(msg::kNoCompanyName),
      application_(msg::kNoApplicationName),
      version_(msg::kNoApplicationVersion) {}

// Three levels below Software, for example Software\A\B\1. With no parent this is also the full
// path, directly under HKEY_CURRENT_USER.
std::string TAppConfigKey::KeyName() const { return "Software\\" + company_ + "\\" + application_ + "\\" + version_; }

void TAppConfigKey::SetName(std::string& field, const std::string& v) {
  if (v.empty()) throw ERegistryError(msg::kInvalidValue);
  // Closing first makes the next open use the new path.
  CloseKey();
  field = v;
}
void TAppConfigKey::SetCompanyName(const std::string& v) { SetName(company_, v); }
void TAppConfigKey::SetApplicationName(const std::string& v) { SetName(application_, v); }
void TAppConfigKey::SetApplicationVersion(const std::string& v) { SetName(version_, v); }

// ---- TFormRestorer

TFormRestorer::TFormRestorer(QWidget* form, TCustomKey* parent_key, TRestoring restoring)
    : TCustomKey(form, QStringLiteral("FormRestorer")), Restoring(restoring), form_(form) {
  // A null parent equals the starting parent, so this returns at once and the key stays
  // parentless.
  SetParentKey(parent_key);
}

std::string TFormRestorer::KeyName() const { return form_ ? form_->objectName().toStdString() : Name(); }

void TFormRestorer::FormLoaded() {
  // The flag keeps repeated calls from installing the filter more than once.
  if (!watching_) {
    form_->installEventFilter(this);
    watching_ = true;
  }
  // Exists checks by path, so a form with nothing stored creates no key here.
  if (Exists()) RestoreBounds();
}

bool TFormRestorer::eventFilter(QObject* watched, QEvent* event) {
  // Saved on every close; the form's own close handling then runs as before.
  // An error may not escape into the event dispatch: it goes to the error box
  // and the window closes all the same.
  if (watched == form_ && event->type() == QEvent::Close) Guarded([this] { SaveBounds(); });
  // Returning false leaves the close event to the form.
  return false;
}

void TFormRestorer::SaveBounds() {
  // Four int32 values in machine order: left, top, width, height.
  const int32_t bounds[4] = {form_->x(), form_->y(), form_->width(), form_->height()};
  uint8_t bytes[16];
  std::memcpy(bytes, bounds, sizeof bytes);
  if (RegSetValueEx(Handle(), msg::kSizeAndPosition, REG_BINARY, bytes, sizeof bytes) != ERROR_SUCCESS)
    throw ERegistryError(msg::kErrorWritingValue);
}

void TFormRestorer::RestoreBounds() {
  uint8_t bytes[16];
  uint32_t size = 0;
  HKEY h = Handle();
  // The first query only reads the size. A missing value or one that is not 16 bytes is skipped
  // quietly.
  if (RegQueryValueEx(h, msg::kSizeAndPosition, nullptr, nullptr, &size) != ERROR_SUCCESS || size != 16) return;
  if (RegQueryValueEx(h, msg::kSizeAndPosition, nullptr, bytes, &size) != ERROR_SUCCESS || size != 16) return;
  int32_t b[4];
  std::memcpy(b, bytes, sizeof b);
  // The stored place is kept on the desktop: a damaged value (a size of two
  // thousand million pixels, a place far off every screen) must not make a
  // window the display cannot hold.
  const QRect desk = form_->screen() ? form_->screen()->virtualGeometry() : QRect(0, 0, 1024, 768);
  const bool sized = Restoring == frSizeAndPosition || Restoring == frSizeOnly;
  // The lower bound is capped at the desktop width so it never exceeds the upper bound. On a
  // 1920-wide desktop, a stored 5000 gives 1920, and a stored 10 with a minimum width of 200 gives
  // 200.
  const int width =
      sized ? std::clamp(b[2], std::min(form_->minimumWidth(), desk.width()), desk.width()) : form_->width();
  const int height =
      sized ? std::clamp(b[3], std::min(form_->minimumHeight(), desk.height()), desk.height()) : form_->height();
  if (Restoring == frSizeAndPosition || Restoring == frPositionOnly) {
    // The highest x still fits the window on the desktop, and max keeps it at or above left. With
    // a desktop spanning 0 to 1919 and a width of 800, a stored x of 3000 becomes 1120. With
    // PositionOnly, the form's current size is used.
    const int x =
        std::clamp(b[0], desk.left(), std::max(desk.left(), desk.right() + 1 - std::min(width, desk.width())));
    const int y =
        std::clamp(b[1], desk.top(), std::max(desk.top(), desk.bottom() + 1 - std::min(height, desk.height())));
    form_->move(x, y);
  }
  if (sized) form_->resize(width, height);
}

// ---- TCustomProfile

TCustomProfile::TCustomProfile(QObject* owner, const QString& name, TCustomKey* key)
    : TRegistryEntry(owner, name), key_(key) {}

HKEY TCustomProfile::KeyHandle() {
  // Going through the key's handle opens the key, and creates it if missing.
  if (!key_) throw ERegistryError(msg::kNoKeyForProfile);
  return key_->Handle();
}

bool TCustomProfile::Exists() {
  uint32_t size = 0;
  // Only the size is queried. Even when the value is absent, the key itself is opened, or created.
  return RegQueryValueEx(KeyHandle(), Name(), nullptr, nullptr, &size) == ERROR_SUCCESS;
}

void TCustomProfile::Delete() {
  if (RegDeleteValue(KeyHandle(), Name()) != ERROR_SUCCESS)
    throw ERegistryError(Format(msg::kCannotDeleteValue, Name().c_str(), key_->KeyName().c_str()));
}

// ---- TVariantProfile

TVariant TVariantProfile::GetValue() {
  HKEY h = KeyHandle();
  uint32_t size = 0;
  // A missing value reads as an empty variant rather than an error.
  if (RegQueryValueEx(h, Name(), nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  std::vector<uint8_t> bytes(size);
  uint32_t got = size;
  // A size different from the first query's, or a failed read, is an error. Undecodable bytes
  // still come back empty from DecodeVariant.
  if (RegQueryValueEx(h, Name(), nullptr, bytes.data(), &got) != ERROR_SUCCESS || got != size)
    throw ERegistryError(msg::kErrorReadingValue);
  return DecodeVariant(bytes);
}

void TVariantProfile::SetValue(const TVariant& v) {
  // Encoding first means an unsupported type throws before the registry is touched.
  std::vector<uint8_t> bytes = EncodeVariant(v);
  if (RegSetValueEx(KeyHandle(), Name(), REG_BINARY, bytes.data(), static_cast<uint32_t>(bytes.size())) !=
      ERROR_SUCCESS)
    throw ERegistryError(msg::kErrorWritingValue);
}

}  // namespace kestrane
