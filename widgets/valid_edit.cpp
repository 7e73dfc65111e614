/*
 * Implements number edits that check their text when the focus moves to another control of the
 * same window. Validate handles the empty case, the beep and OnInvalid, while each DoValidate
 * parses, stores the value, reprints the text and checks bounds. A failed check takes the focus
 * back. Reading Value revalidates and throws EConvertError; SetValue and the bound setters throw
 * ERangeError. TFloatEdit parses and prints with the system locale's decimal separator.
 */
#include "widgets/valid_edit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLocale>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/strutil.h"
#include "widgets/widgets_messages.h"

namespace kestrane {

namespace {
// Uses the first character of the locale's separator, or '.' when the locale gives none; parsing
// and printing both use it, so typed and shown text agree.
QChar DecimalPoint() {
  QString dp = QLocale::system().decimalPoint();
  return dp.isEmpty() ? QChar('.') : dp.at(0);
}
}  // namespace

// ---- TValidCustomEdit

TValidCustomEdit::TValidCustomEdit(QWidget* parent) : QLineEdit(parent) {}

// An empty text with AllowEmpty passes without DoValidate and leaves LastValid unchanged.
// OnInvalid may set can_leave to true to release the focus, while LastValid stays false.
bool TValidCustomEdit::Validate() {
  was_empty_ = text().isEmpty();
  if (was_empty_ && AllowEmpty) return true;
  last_valid_ = DoValidate();
  bool can_leave = last_valid_;
  if (!last_valid_) {
    if (BeepOnInvalid) QApplication::beep();
    can_leave = false;
    if (OnInvalid) OnInvalid(*this, can_leave);
  }
  return can_leave;
}

void TValidCustomEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Only a move to another control of the same window counts as leaving;
  // switching windows or opening a menu does not.
  Qt::FocusReason reason = event->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  if (!Validate()) {
    // Take the focus back once the move in progress has finished.
    QTimer::singleShot(0, this, [this] {
      // The visibility check keeps a hidden edit from taking the focus; the timer is tied to this,
      // so it does not fire after the edit is destroyed.
      if (isVisible()) setFocus(Qt::OtherFocusReason);
    });
  }
}

void TValidCustomEdit::ValidateForRead() {
  // An empty allowed text, or one let through by OnInvalid, raises nothing, and Value then returns
  // the last stored number.
  if (!Validate()) throw EConvertError(msg::kInvalidValidationText);
}

// ---- TIntegerEdit

TIntegerEdit::TIntegerEdit(QWidget* parent) : TValidCustomEdit(parent) { setText(QStringLiteral("0")); }

bool TIntegerEdit::ParseInteger(const QString& text, int32_t* value) {
  // Blanks around the number are the user's typing, not part of it.
  return TryStrToInt(text.trimmed().toStdString(), *value);
}

bool TIntegerEdit::DoValidate() {
  int32_t v = 0;
  if (!ParseInteger(text(), &v)) return false;
  // value_ is stored before the bounds check, so an out-of-range entry replaces it even though
  // validation fails.
  value_ = v;
  setText(QString::number(value_));
  if (UseBounds) return min_ <= value_ && value_ <= max_;
  return true;
}

int32_t TIntegerEdit::Value() {
  ValidateForRead();
  return value_;
}

void TIntegerEdit::SetValue(int32_t value) {
  // Bounds apply only while UseBounds is set; with the default bounds 0 and 0, only 0 passes.
  if (UseBounds && (value < min_ || value > max_)) throw ERangeError(msg::kValueOutOfBound);
  value_ = value;
  setText(QString::number(value_));
}

void TIntegerEdit::SetMinValue(int32_t value) {
  // The new bound is compared with the current value only, never with the other bound.
  if (UseBounds && value > value_) throw ERangeError(msg::kValueOutOfBound);
  min_ = value;
}

void TIntegerEdit::SetMaxValue(int32_t value) {
  if (UseBounds && value < value_) throw ERangeError(msg::kValueOutOfBound);
  max_ = value;
}

// ---- TFloatEdit

TFloatEdit::TFloatEdit(QWidget* parent) : TValidCustomEdit(parent) { ShowValue(); }

namespace {

// Mantissa digits and decimal exponent of |v| rounded to n significant digits.
void Decompose(long double v, int n, std::string* digits, int* exponent) {
  char buf[128];
  // With n-1 decimals, %Le gives n significant digits, and the exponent comes from the rounded
  // text. For example, 1234.5 with n 3 gives digits 123 and exponent 3, and 9.99 with n 2 prints
  // 1.0e+01.
  std::snprintf(buf, sizeof buf, "%.*Le", n - 1, std::fabs(v));
  std::string s(buf);
  size_t e = s.find('e');
  *exponent = std::atoi(s.c_str() + e + 1);
  digits->clear();
  for (size_t i = 0; i < e; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits->push_back(s[i]);
}

std::string ExponentText(int exponent, int min_digits, bool always_sign) {
  std::string e = std::to_string(std::abs(exponent));
  while (static_cast<int>(e.size()) < min_digits) e.insert(e.begin(), '0');
  if (exponent < 0) return "-" + e;
  return (always_sign ? "+" : "") + e;
}

}  // namespace

QString TFloatEdit::FormatValue(long double value, TFloatValueFormat format, int digits, int precision,
                                QChar decimal_point) {
  if (std::isnan(value)) return QStringLiteral("NAN");
  if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  // The setters store any number; the display limits are applied only here.
  if (digits < 1) digits = 1;
  if (digits > 18) digits = 18;
  if (precision < 0) precision = 0;
  const std::string dp = QString(decimal_point).toStdString();
  const std::string sign = value < 0 ? "-" : "";
  std::string out;
  // The mantissa point goes after the first digit. With trimming, 1200 at 3 digits gives digits
  // 120, then 12, and finally 1.2E3.
  auto scientific = [&](int min_exp_digits, bool always_sign, bool trim) {
    std::string d;
    int exp;
    Decompose(value, digits, &d, &exp);
    if (trim)
      while (d.size() > 1 && d.back() == '0') d.pop_back();
    std::string s = d.substr(0, 1);
    if (d.size() > 1) s += dp + d.substr(1);
    return sign + s + "E" + ExponentText(exp, min_exp_digits, always_sign);
  };
  // Zero skips Decompose: it shows as 0, or in fixed form as 0, the separator and precision zeros,
  // e.g. 0.00.
  if (value == 0)
    return QStringLiteral("0") +
           (format == fvFixed && precision > 0 ? QString(decimal_point) + QString(precision, '0') : QString());
  switch (format) {
    // The mantissa is untrimmed, e.g. 1234.5 with digits 3 and precision 2 gives 1.23E+03.
    case fvExponent: out = scientific(std::min(precision, 4), true, false); break;
    case fvFixed: {
      std::string d;
      int exp;
      Decompose(value, digits, &d, &exp);
      // A value with more integer digits than digits switches to exponent form, e.g. 12345 at 3
      // digits gives 1.23E+4.
      if (exp >= digits) {
        out = scientific(0, true, false);
        break;
      }
      char buf[128];
      // For example, 12.5 with precision 2 prints 12.50, and then the point is swapped for the
      // given separator.
      std::snprintf(buf, sizeof buf, "%.*Lf", precision, std::fabs(value));
      std::string s(buf);
      if (dp != ".") {
        size_t p = s.find('.');
        if (p != std::string::npos) s.replace(p, 1, dp);
      }
      out = sign + s;
      break;
    }
    case fvGeneral: {
      std::string d;
      int exp;
      Decompose(value, digits, &d, &exp);
      // Exponent form here is trimmed and carries no plus sign, e.g. 0.000001234 gives 1.234E-6.
      if (exp >= digits || std::fabs(value) < 0.00001L) {
        out = scientific(0, false, true);
        break;
      }
      while (d.size() > 1 && d.back() == '0') d.pop_back();
      std::string s;
      // Placement examples: 0.0123 has digits 123 and exp -2, giving 0.0123; 1200 has 12 and exp
      // 3, giving 1200; 12.5 has 125 and exp 1, giving 12.5.
      if (exp < 0) {
        s = "0" + dp + std::string(static_cast<size_t>(-exp - 1), '0') + d;
      } else if (static_cast<int>(d.size()) <= exp + 1) {
        s = d + std::string(static_cast<size_t>(exp + 1 - static_cast<int>(d.size())), '0');
      } else {
        s = d.substr(0, static_cast<size_t>(exp + 1)) + dp + d.substr(static_cast<size_t>(exp + 1));
      }
      out = sign + s;
      break;
    }
  }
  return QString::fromStdString(out);
}

// Only the given separator counts as a point, so 1.5 fails under a comma locale. Digits on either
// side suffice (.5 and 5. pass), while 1e with no digits after it fails.
bool TFloatEdit::ParseFloat(const QString& text, QChar decimal_point, long double* value) {
  std::string s = text.trimmed().toStdString();
  if (s.empty()) return false;
  // Accept [+-]digits[point digits][(e|E)[+-]digits] with the given decimal point.
  std::string c;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') c += s[i++];
  bool any = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) c += s[i++], any = true;
  const std::string dp = QString(decimal_point).toStdString();
  if (s.compare(i, dp.size(), dp) == 0) {
    i += dp.size();
    // The rebuilt text always uses '.', e.g. 1,5e3 becomes 1.5e3 and reads as 1500.
    c += '.';
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) c += s[i++], any = true;
  }
  if (!any) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    c += s[i++];
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) c += s[i++];
    bool exp_digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) c += s[i++], exp_digits = true;
    if (!exp_digits) return false;
  }
  if (i != s.size()) return false;
  errno = 0;
  long double v = std::strtold(c.c_str(), nullptr);
  // Only overflow to infinity is rejected; an underflowing value is accepted.
  if (errno == ERANGE && std::isinf(v)) return false;
  *value = v;
  return true;
}

void TFloatEdit::ShowValue() { setText(FormatValue(value_, format_, digits_, precision_, DecimalPoint())); }

bool TFloatEdit::DoValidate() {
  long double v = 0;
  if (!ParseFloat(text(), DecimalPoint(), &v)) return false;
  value_ = v;
  // The text is rewritten in the current format, so 1e3 shows as 1000 in general form.
  ShowValue();
  if (UseBounds) return min_ <= value_ && value_ <= max_;
  return true;
}

long double TFloatEdit::Value() {
  ValidateForRead();
  return value_;
}

void TFloatEdit::SetValue(long double value) {
  if (UseBounds && (value < min_ || value > max_)) throw ERangeError(msg::kValueOutOfBound);
  value_ = value;
  ShowValue();
}

void TFloatEdit::SetMinValue(long double value) {
  if (UseBounds && value > value_) throw ERangeError(msg::kValueOutOfBound);
  min_ = value;
}

void TFloatEdit::SetMaxValue(long double value) {
  if (UseBounds && value < value_) throw ERangeError(msg::kValueOutOfBound);
  max_ = value;
}

void TFloatEdit::SetDigits(int digits) {
  // Each display setter reformats the stored value at once, replacing any text typed but not yet
  // validated.
  digits_ = digits;
  ShowValue();
}
void TFloatEdit::SetPrecision(int precision) {
  precision_ = precision;
  ShowValue();
}
void TFloatEdit::SetFormat(TFloatValueFormat format) {
  format_ = format;
  ShowValue();
}

}  // namespace kestrane
