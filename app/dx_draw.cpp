#include "app/dx_draw.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "platform/gl/gl_device.h"

namespace kestrane {

TQtDXDraw::TQtDXDraw(QWidget* parent) : QOpenGLWidget(parent) {
  setObjectName(QStringLiteral("DXDraw"));
  setFocusPolicy(Qt::StrongFocus);
  setUpdateBehavior(QOpenGLWidget::PartialUpdate);  // keeps the last frame for Copy and Save As
}

TQtDXDraw::~TQtDXDraw() {
  if (context()) {
    makeCurrent();
    DropDevice();
    doneCurrent();
  }
}

void TQtDXDraw::DropDevice() {
  mode_fbo_.reset();
  device_.reset();
}

void TQtDXDraw::initializeGL() {
  // The context may be made anew (a new top-level window); drop what belonged to the old one first.
  if (watched_context_ != context()) {
    watched_context_ = context();
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
      makeCurrent();
      if (device_ && OnFinalize) OnFinalize();
      DropDevice();
      doneCurrent();
    });
  }
  Initialize();
}

void TQtDXDraw::Initialize() {
  if (!context()) return;  // not shown yet: initializeGL does it
  makeCurrent();
  DropDevice();
  device_ = std::make_unique<TGLDevice>();
  device_->SetSurfaceSize(SurfaceWidth(), SurfaceHeight());
  if (OnInitialize) OnInitialize();
  if (OnInitializeSurface) OnInitializeSurface();
  update();
}

void TQtDXDraw::Finalize() {
  if (!device_) return;
  if (OnFinalize) OnFinalize();
  if (context()) makeCurrent();
  DropDevice();
}

void TQtDXDraw::resizeGL(int, int) {
  // The surface follows the control: set the device up again for its new size.
  if (device_ && !FullScreen) {
    device_->SetSurfaceSize(SurfaceWidth(), SurfaceHeight());
    if (OnInitializeSurface) OnInitializeSurface();
  }
}

int TQtDXDraw::SurfaceWidth() const {
  return FullScreen ? DisplayWidth : static_cast<int>(width() * devicePixelRatioF() + 0.5);
}
int TQtDXDraw::SurfaceHeight() const {
  return FullScreen ? DisplayHeight : static_cast<int>(height() * devicePixelRatioF() + 0.5);
}

bool TQtDXDraw::CanDraw() const { return device_ && painting_ && SurfaceWidth() > 0 && SurfaceHeight() > 0; }

IDirect3DDevice7* TQtDXDraw::D3DDevice7() const { return device_.get(); }

uint32_t TQtDXDraw::TargetFramebuffer() {
  if (!FullScreen) {
    mode_fbo_.reset();
    return defaultFramebufferObject();
  }
  if (!mode_fbo_ || mode_fbo_->width() != DisplayWidth || mode_fbo_->height() != DisplayHeight) {
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::Depth);
    mode_fbo_ = std::make_unique<QOpenGLFramebufferObject>(DisplayWidth, DisplayHeight, format);
  }
  return mode_fbo_->handle();
}

void TQtDXDraw::paintGL() {
  if (!device_) return;
  uint32_t target = TargetFramebuffer();
  device_->SetFramebuffer(target);
  device_->SetSurfaceSize(SurfaceWidth(), SurfaceHeight());
  painting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{painting_};
  if (OnPaint) OnPaint();
  ++frames_;
  if (FullScreen && mode_fbo_) {
    // The display's stretch option: the mode's picture over the whole screen.
    QOpenGLExtraFunctions* gl = context()->extraFunctions();
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, mode_fbo_->handle());
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
    const int w = static_cast<int>(width() * devicePixelRatioF() + 0.5);
    const int h = static_cast<int>(height() * devicePixelRatioF() + 0.5);
    gl->glBlitFramebuffer(0, 0, DisplayWidth, DisplayHeight, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  }
}

bool TQtDXDraw::CopySurface(TBitmap& out) {
  if (!device_ || !context()) return false;
  makeCurrent();
  const int w = SurfaceWidth(), h = SurfaceHeight();
  if (w <= 0 || h <= 0) return false;
  uint32_t source = FullScreen && mode_fbo_ ? mode_fbo_->handle() : defaultFramebufferObject();
  QOpenGLExtraFunctions* gl = context()->extraFunctions();
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, source);
  gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
  out.SetPixelFormat(pf24bit);
  out.SetSize(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = rgba.data() + static_cast<size_t>(h - 1 - y) * w * 4;  // GL rows are bottom-up
    uint8_t* dst = out.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 2];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 0];
    }
  }
  return true;
}

}  // namespace kestrane
