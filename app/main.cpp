// kestrane [MODEL [SKIN]], kestrane WAD [MAP], kestrane SCENE.d3d: the viewer.
#include <QApplication>
#include <QCommandLineParser>
#include <QSurfaceFormat>
#include <QTimer>
#include <cstdio>

#include "app/error_box.h"
#include "app/main_window.h"
#include "app/open_scene_dialog.h"
#include "app/viewer_messages.h"
#include "core/hooks.h"
#include "core/version.h"
#include "images/picture_formats.h"

int main(int argc, char** argv) {
  // The picture classes register by extension before anything loads a skin.
  kestrane::RegisterPictureFormats();

  // One 3.3 core context for the display, paced by the vertical blank.
  QSurfaceFormat format;
  format.setVersion(3, 3);
  format.setProfile(QSurfaceFormat::CoreProfile);
  format.setDepthBufferSize(24);
  format.setSwapInterval(1);
  QSurfaceFormat::setDefaultFormat(format);

  // The command line is read before the GUI starts, so --help and --version
  // work without a display.
  QStringList args;
  {
    QCoreApplication cli(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRANE_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Kestrane: a viewer for Quake II MD2 models.\n"
                       "Opens MODEL with the skin picture SKIN, as if confirmed in the Open dialog.\n"
                       "A .wad file opens its map MAP (without MAP, the list of its maps), and a .d3d scene\n"
                       "file opens as in Open scene or map."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("MODEL"), QStringLiteral("Model file (.md2, .vrt or .x) to open."),
                                 QStringLiteral("[MODEL"));
    parser.addPositionalArgument(QStringLiteral("SKIN"), QStringLiteral("Skin picture for the model."),
                                 QStringLiteral("[SKIN]]"));
    parser.process(cli);
    args = parser.positionalArguments();
    if (args.size() > 2) {
      std::fprintf(stderr, "kestrane: too many arguments\n%s", qPrintable(parser.helpText()));
      return 2;
    }
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrane"));
  // No application display name: Qt would append it to every window title,
  // and the titles are the program's own ("Kestrane - MODEL", "Open MD2 Model").
  QApplication::setApplicationVersion(QStringLiteral(KESTRANE_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("kestrane"));

  // The message pump long readers call keeps the window painting.
  kestrane::SetMessagePump([] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });

  kestrane::TDXViewerForm form;
  form.show();
  if (!args.isEmpty()) {
    const QString model = args.value(0), skin = args.value(1);
    QTimer::singleShot(0, &form, [&form, model, skin] {
      kestrane::Guarded([&] {
        if (kestrane::IsSceneArchiveName(model)) {
          if (skin.isEmpty())
            form.OpenSceneArchive(model);
          else
            form.OpenSceneDirect(model, skin);
        } else if (kestrane::IsSceneFileName(model)) {
          form.OpenSceneDirect(model, QString());
        } else {
          form.OpenModelDirect(model, skin);
        }
      });
    });
  }
  return app.exec();
}
