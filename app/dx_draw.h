#pragma once
// DXDraw: the viewer's drawing surface, a TDXDraw drawing through the OpenGL
// device. The GL surface is a QOpenGLWindow of its own, held in this widget:
// it renders straight into that window's back buffer, so a frame costs the
// scene's drawing and the buffer swap, with no composition pass over the
// whole top-level window (which, with software OpenGL, cost more than the scene).
// Frames are drawn in the window's paint, so a frame request is an update that
// Qt folds into the next paint; the main window's pacing decides how often.
// In full screen the scene renders at the chosen mode's size into an offscreen
// framebuffer (the surface) that is stretched over the screen. Copy and Save
// As read the surface; in a window they first draw the frame into it.
#include <QOpenGLWindow>
#include <QWidget>
#include <functional>
#include <memory>

#include "scene/device.h"

class QOpenGLFramebufferObject;

namespace kestrane {

class TGLDevice;
class TQtDXDraw;

// The GL window inside DXDraw.
class TDXDrawWindow : public QOpenGLWindow {
  Q_OBJECT
 public:
  explicit TDXDrawWindow(TQtDXDraw* owner);

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

 private:
  TQtDXDraw* owner_;
};

class TQtDXDraw : public QWidget, public TDXDraw {
  Q_OBJECT
 public:
  explicit TQtDXDraw(QWidget* parent = nullptr);
  ~TQtDXDraw() override;

  // The component's events.
  std::function<void()> OnInitialize, OnInitializeSurface, OnFinalize;
  // Runs in the paint, with the surface bound: draw one frame here.
  std::function<void()> OnPaint;

  // Options and the full-screen mode.
  bool FullScreen = false;  // doFullScreen
  int DisplayWidth = 640, DisplayHeight = 480, DisplayBitCount = 16;

  // Creates the device (once the GL window has its context) and fires
  // OnInitialize and OnInitializeSurface; Finalize fires OnFinalize and drops it.
  void Initialize();
  void Finalize();
  bool Initialized() const { return device_ != nullptr; }
  // Asks for one frame; frames asked for before the paint come as one.
  void RequestFrame();
  uint64_t FramesPainted() const { return frames_; }
  TDXDrawWindow* GLWindow() const { return window_; }
  QWidget* Container() const { return container_; }
  QOpenGLContext* context() const;
  void makeCurrent();
  void doneCurrent();
  // Keeps the keyboard (and with it Alt+Tab) in the program.
  void GrabKeyboard(bool on);
  void SetCursorShape(Qt::CursorShape shape);

  // TDXDraw
  int SurfaceWidth() const override;
  int SurfaceHeight() const override;
  bool CanDraw() const override;
  void Flip() override {}  // the window swaps its buffers after the paint
  bool ZBuffer() const override { return true; }
  IDirect3DDevice7* D3DDevice7() const override;
  bool CopySurface(TBitmap& out) override;

 private:
  friend class TDXDrawWindow;
  void GLInitialized();
  void GLResized();
  void GLPaint();
  void DropDevice();
  uint32_t SurfaceFramebuffer();
  void RenderInto(uint32_t framebuffer);
  int WindowPixelsW() const;
  int WindowPixelsH() const;

  TDXDrawWindow* window_;
  QWidget* container_;
  std::unique_ptr<TGLDevice> device_;
  std::unique_ptr<QOpenGLFramebufferObject> mode_fbo_;  // the surface
  bool painting_ = false;
  QObject* watched_context_ = nullptr;
  uint64_t frames_ = 0;
};

}  // namespace kestrane
