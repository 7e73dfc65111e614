// kestrane-tool convert: reads a picture by its extension and writes it by
// the output's extension with the program's own writers.
#include <cstdio>

#include "core/bitmap.h"
#include "core/strutil.h"
#include "images/pcx.h"
#include "tools/picture_io.h"
#include "tools/tool.h"

namespace kestrane::tool {

namespace {

int RunConvert(const CLI::App& command) {
  const std::vector<std::string> args = Operands(command);
  if (args.size() != 2) throw UsageError{args.size() < 2 ? "missing IN or OUT" : "too many arguments"};
  const std::string& in = args[0];
  const std::string& out = args[1];
  std::unique_ptr<TGraphic> writer = CreateWriter(out);
  if (!writer) {
    std::string ext = ExtractFileExt(out);
    return Fail("No picture writer for the file extension (" + (ext.empty() ? std::string(".") : ext) + ")");
  }
  // The picture as read, in its own pixel format, given to the writer.
  writer->Assign(LoadPictureOrEntry(in));
  // No display here: the PCX screen size is 0.
  TBUPcx::SetScreenSize(0, 0);
  // Written in memory first, so a failing writer leaves no partial file.
  TMemoryStream m;
  writer->SaveToStream(m);
  m.SaveToFile(out);
  return kExitOk;
}

RunFn Setup(CLI::App& command) {
  command.description(
      "Reads IN by its extension (or the entry \"->ARCHIVE::NAME\" as picture-info does)\n"
      "and writes OUT by its extension with the program's own writers: " +
      WritableFormatList({"BMP", "PPM", "M8", "TGA", "PNG", "JPG", "PCX", "WZ1", "WZ2", "BMZ"}, "M8",
                         {{"JPG", "JPG/JPEG (quality 90)"}}) +
      ". No options.");
  return [&command] { return RunConvert(command); };
}

}  // namespace

KESTRANE_TOOL_COMMAND(convert, "convert", "convert IN OUT", "", Setup);

}  // namespace kestrane::tool
