/*
 * Turns Qt key events into Windows virtual-key codes and folds the held keys and the joystick into
 * one state bitmask. The window feeds codes into KeyDown and KeyUp, which keep the set of held
 * keys. Update then reads that set through the Assigns table and polls the joystick, so State and
 * States only change after a call to Update.
 */
#include "app/viewer_input.h"

#include <QKeyEvent>

#include "platform/input/joystick.h"

namespace kestrane {

uint32_t VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  // Keypad keys are checked first because with Num Lock off they arrive as arrows or page keys.
  // For example, keypad 8 arrives as Key_Up with KeypadModifier and still gives VK_NUMPAD8.
  if (event.modifiers() & Qt::KeypadModifier) {
    switch (key) {
      case Qt::Key_8:
      case Qt::Key_Up: return VK_NUMPAD8;
      case Qt::Key_2:
      case Qt::Key_Down: return VK_NUMPAD2;
      case Qt::Key_4:
      case Qt::Key_Left: return VK_NUMPAD4;
      case Qt::Key_6:
      case Qt::Key_Right: return VK_NUMPAD6;
      case Qt::Key_9:
      case Qt::Key_PageUp: return VK_NUMPAD9;
      case Qt::Key_3:
      case Qt::Key_PageDown: return VK_NUMPAD3;
      case Qt::Key_Plus: return VK_ADD;
      case Qt::Key_Minus: return VK_SUBTRACT;
      case Qt::Key_Enter: return VK_RETURN;
      // Other keypad keys give 0 rather than falling through to the main keyboard's codes.
      default: return 0;
    }
  }
  switch (key) {
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Return: return VK_RETURN;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    default: return 0;
  }
}

bool TViewerInput::BoundKeyDown() const {
  for (const auto& row : Assigns)
    for (uint32_t vk : row)
      if (vk && keys_.count(vk)) return true;
  return false;
}

bool TViewerInput::IsBound(uint32_t vk) const {
  for (const auto& row : Assigns)
    for (uint32_t k : row)
      if (vk && k == vk) return true;
  return false;
}

TViewerInput::TViewerInput(QObject* owner) : QObject(owner), joystick_(std::make_unique<TJoystick>()) {}
TViewerInput::~TViewerInput() = default;

void TViewerInput::Update() {
  uint64_t s = 0;
  if (KeyboardEnabled && KeyboardBind) {
    // The row index is the bit number, so a key listed in Assigns[isLeft] sets bit 2.
    for (int row = 0; row < kInputStateCount; ++row)
      for (uint32_t vk : Assigns[row])
        if (vk && keys_.count(vk)) s |= uint64_t{1} << row;
  }
  if (JoystickEnabled && JoystickBind && joystick_) {
    TJoystickState j = joystick_->Poll();
    if (j.up) s |= uint64_t{1} << isUp;
    if (j.down) s |= uint64_t{1} << isDown;
    if (j.left) s |= uint64_t{1} << isLeft;
    if (j.right) s |= uint64_t{1} << isRight;
    // The joystick's button bits are shifted so that its first button lands on bit 4 (isButton1).
    s |= static_cast<uint64_t>(j.buttons) << isButton1;
  }
  // The whole mask is replaced, so a released key's bit clears at the next Update.
  states_ = s;
}

}  // namespace kestrane
