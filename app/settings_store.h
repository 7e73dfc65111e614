#pragma once
// The settings store: non-visual components, owned by the form they sit on,
// that keep settings in the registry stand-in below HKEY_CURRENT_USER. A key
// object names the application's key, a form restorer stores its form's place,
// and each variant profile stores one value. Keys and profiles take their
// registry names from their object names.
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "app/variant.h"
#include "core/exception.h"
#include "platform/registry/registry.h"

class QTimer;
class QWidget;

namespace kestrane {

class ERegistryError : public Exception {
 public:
  using Exception::Exception;
};

// The stored bytes of a variant (16 bytes for scalars, type 256 + characters +
// a zero byte for strings); raises "Type is not supported by the VariantProfile".
std::vector<uint8_t> EncodeVariant(const TVariant& v);
// The variant stored in bytes; anything unrecognised reads as empty.
TVariant DecodeVariant(const std::vector<uint8_t>& bytes);

class TRegistryEntry : public QObject {
  Q_OBJECT
 public:
  explicit TRegistryEntry(QObject* owner, const QString& name);
  virtual bool Exists() = 0;
  virtual void Delete() = 0;
  std::string Name() const { return objectName().toStdString(); }
};

class TCustomKey : public TRegistryEntry {
  Q_OBJECT
 public:
  explicit TCustomKey(QObject* owner, const QString& name = {});
  ~TCustomKey() override;

  bool Exists() override;
  void Delete() override;
  // Refuses to make this key an ancestor of itself; closes before re-parenting.
  virtual void SetParentKey(TCustomKey* key);
  virtual std::string KeyName() const;
  virtual void OpenKey();
  virtual void CloseKey();

  TCustomKey* ParentKey() const { return parent_key_; }
  std::string FullPath() const;
  HKEY Handle();
  bool IsOpen() const { return handle_ != 0; }
  // A key without a parent closes itself this long after its last opening.
  static constexpr int kAutoCloseMs = 5000;

 private:
  QPointer<TCustomKey> parent_key_;
  HKEY handle_ = 0;
  QTimer* auto_close_ = nullptr;
};

class TAppConfigKey : public TCustomKey {
  Q_OBJECT
 public:
  explicit TAppConfigKey(QObject* owner, const QString& name = QStringLiteral("AppConfigKey"));

  std::string KeyName() const override;
  const std::string& CompanyName() const { return company_; }
  const std::string& ApplicationName() const { return application_; }
  const std::string& ApplicationVersion() const { return version_; }
  // Empty names are refused with "Invalid value"; an accepted change closes the key first.
  void SetCompanyName(const std::string& v);
  void SetApplicationName(const std::string& v);
  void SetApplicationVersion(const std::string& v);

 private:
  void SetName(std::string& field, const std::string& v);
  std::string company_, application_, version_;
};

enum TRestoring { frSizeAndPosition, frSizeOnly, frPositionOnly };

// Stores its form's place ("SizeAndPosition": left, top, width, height as four
// int32) when the form closes and puts it back once the form is built.
// Left and top are the frame's position; width and height the client size,
// which is what a window manager lets a program set on Linux.
class TFormRestorer : public TCustomKey {
  Q_OBJECT
 public:
  TFormRestorer(QWidget* form, TCustomKey* parent_key, TRestoring restoring = frSizeAndPosition);

  std::string KeyName() const override;
  TRestoring Restoring = frSizeAndPosition;
  // The form has been built: watch its closes, then restore its place if stored.
  void FormLoaded();
  void SaveBounds();
  void RestoreBounds();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* form_;
  bool watching_ = false;
};

class TCustomProfile : public TRegistryEntry {
  Q_OBJECT
 public:
  TCustomProfile(QObject* owner, const QString& name, TCustomKey* key);
  TCustomKey* Key() const { return key_; }
  void SetKey(TCustomKey* key) { key_ = key; }
  bool Exists() override;
  void Delete() override;

 protected:
  // The key's open handle; raises "No key associated with the profile" when there is no key.
  HKEY KeyHandle();

 private:
  QPointer<TCustomKey> key_;
};

class TVariantProfile : public TCustomProfile {
  Q_OBJECT
 public:
  using TCustomProfile::TCustomProfile;
  virtual TVariant GetValue();
  virtual void SetValue(const TVariant& v);
};

}  // namespace kestrane
