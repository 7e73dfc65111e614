#pragma once
// DXInput: the input states the camera reads. The keyboard's states come from
// Qt key events mapped to Windows virtual-key codes and looked up in the key
// table (Assigns); the joystick's from SDL2. States are only read while the
// window is active.
#include <QObject>
#include <array>
#include <cstdint>
#include <memory>
#include <set>

class QKeyEvent;

namespace kestrane {

class TJoystick;

// The state set: up, down, left, right, then buttons 1 to 32.
enum TDXInputState { isUp = 0, isDown, isLeft, isRight, isButton1, isButton2, isButton3, isButton4 };
inline constexpr int kInputStateCount = 36;

// Windows virtual-key codes the viewer's table uses.
inline constexpr uint32_t VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_NUMPAD2 = 0x62,
                          VK_NUMPAD3 = 0x63, VK_NUMPAD4 = 0x64, VK_NUMPAD6 = 0x66, VK_NUMPAD8 = 0x68, VK_NUMPAD9 = 0x69,
                          VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_ESCAPE = 0x1B, VK_RETURN = 0x0D, VK_PRIOR = 0x21,
                          VK_NEXT = 0x22, VK_OEM_PLUS = 0xBB, VK_OEM_MINUS = 0xBD;

// The virtual-key code of a key event (0 for keys the program never binds).
// Keys of the numeric keypad give their VK_NUMPAD codes whatever Num Lock says;
// the main keyboard's = and + give VK_OEM_PLUS, - and _ VK_OEM_MINUS.
uint32_t VirtualKeyOf(const QKeyEvent& event);

class TViewerInput : public QObject {
  Q_OBJECT
 public:
  explicit TViewerInput(QObject* owner = nullptr);
  ~TViewerInput() override;

  bool KeyboardEnabled = true, KeyboardBind = true;
  bool MouseEnabled = false, MouseBind = false;
  bool JoystickEnabled = true, JoystickBind = true;
  // The keyboard's key table: per state, three key codes (0 = none).
  std::array<std::array<uint32_t, 3>, kInputStateCount> Assigns{};

  void KeyDown(uint32_t vk) {
    if (vk) keys_.insert(vk);
  }
  void KeyUp(uint32_t vk) { keys_.erase(vk); }
  void ReleaseAllKeys() { keys_.clear(); }
  bool IsKeyDown(uint32_t vk) const { return keys_.count(vk) != 0; }
  // Whether a key of the table is down (the camera would move).
  bool BoundKeyDown() const;
  // Whether the key table binds vk.
  bool IsBound(uint32_t vk) const;

  // Reads the devices into the state set.
  void Update();
  uint64_t States() const { return states_; }
  bool State(int s) const { return (states_ >> s) & 1; }
  TJoystick* Joystick() const { return joystick_.get(); }

 private:
  std::set<uint32_t> keys_;
  uint64_t states_ = 0;
  std::unique_ptr<TJoystick> joystick_;
};

}  // namespace kestrane
