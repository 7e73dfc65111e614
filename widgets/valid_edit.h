#pragma once
// Single-line edits that hold a number and keep the focus while their text is
// not a valid one: TValidCustomEdit (the validating base), TIntegerEdit and
// TFloatEdit. Reading Value of an invalid text raises EConvertError.
#include <QLineEdit>
#include <cstdint>
#include <functional>

#include "core/exception.h"
#include "core/graphic.h"

namespace kestrane {

// EConvertError is the toolkit's conversion error (core/graphic.h).
class ERangeError : public Exception {
 public:
  using Exception::Exception;
};

class TValidCustomEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TValidCustomEdit(QWidget* parent = nullptr);

  bool AllowEmpty = true;
  bool BeepOnInvalid = true;
  // Called when the text is invalid; can_leave comes in false.
  std::function<void(TValidCustomEdit& sender, bool& can_leave)> OnInvalid;

  // True when the text may be left.
  bool Validate();
  bool LastWasEmpty() const { return was_empty_; }
  bool LastValid() const { return last_valid_; }

 protected:
  // The class's own check of a non-empty text.
  virtual bool DoValidate() = 0;
  void focusOutEvent(QFocusEvent* event) override;
  // Validate for a read of Value; raises "Invalid validation text".
  void ValidateForRead();

 private:
  bool was_empty_ = false;
  bool last_valid_ = true;
};

class TIntegerEdit : public TValidCustomEdit {
  Q_OBJECT
 public:
  explicit TIntegerEdit(QWidget* parent = nullptr);

  int32_t Value();
  void SetValue(int32_t value);
  int32_t MinValue() const { return min_; }
  int32_t MaxValue() const { return max_; }
  void SetMinValue(int32_t value);
  void SetMaxValue(int32_t value);
  bool UseBounds = false;

  // The integer a text stands for (decimal with optional sign, or $hex / 0x hex), if any.
  static bool ParseInteger(const QString& text, int32_t* value);

 protected:
  bool DoValidate() override;

 private:
  int32_t value_ = 0, min_ = 0, max_ = 0;
};

enum TFloatValueFormat { fvGeneral, fvExponent, fvFixed };

class TFloatEdit : public TValidCustomEdit {
  Q_OBJECT
 public:
  explicit TFloatEdit(QWidget* parent = nullptr);

  long double Value();
  void SetValue(long double value);
  long double MinValue() const { return min_; }
  long double MaxValue() const { return max_; }
  void SetMinValue(long double value);
  void SetMaxValue(long double value);
  bool UseBounds = false;
  int Digits() const { return digits_; }
  int Precision() const { return precision_; }
  TFloatValueFormat Format() const { return format_; }
  void SetDigits(int digits);
  void SetPrecision(int precision);
  void SetFormat(TFloatValueFormat format);

  // The value as shown: digits significant digits; precision digits after the
  // point (fixed) or in the exponent (exponent form); decimal separator given.
  static QString FormatValue(long double value, TFloatValueFormat format, int digits, int precision,
                             QChar decimal_point);
  static bool ParseFloat(const QString& text, QChar decimal_point, long double* value);

 protected:
  bool DoValidate() override;

 private:
  void ShowValue();
  long double value_ = 0, min_ = 0, max_ = 0;
  int digits_ = 10, precision_ = 2;
  TFloatValueFormat format_ = fvGeneral;
};

}  // namespace kestrane
