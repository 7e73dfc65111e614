// Picture codecs on 1024 x 1024 photo-like pictures made by ImageMagick at
// start-up (a plasma fractal with a fixed seed), each decoder beside the
// in-process peer decoding the same bytes in the same run: SDL2_image's
// IMG_Load_RW for PCX, TGA and BMP (it keeps the file's depth), giflib's
// DGifSlurp for GIF, libpng's own png_read_png for PNG (RGB); the run-length
// TGA beside SDL2_image too. Also PCX encoding and the M8 writer's quantiser
// on a 1024 x 768 picture (the fast search beside the linear one).
//
// Instructions per pixel: run one decode under callgrind with
//   valgrind --tool=callgrind --instr-atstart=no bench_images --count=NAME
// (NAME: pcx8, pcx8_sdl, pcx24, pcx24_sdl, tga, tga_sdl, tga_rle, tga_rle_sdl,
// png, png_libpng, gif, gif_giflib,
// pcx8_encode, pcx24_encode, m8_quantize, m8_quantize_linear); the program
// prints the pixel count, callgrind the instructions ("Collected").
#include <benchmark/benchmark.h>
#include <png.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "core/bitmap.h"
#include "core/stream.h"
#include "images/gif.h"
#include "images/m8.h"
#include "images/pcx.h"
#include "images/png.h"
#include "images/tga.h"

#ifdef KESTRANE_BENCH_PEERS
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <gif_lib.h>
#endif

namespace kestrane {
namespace {

struct Files {
  std::vector<uint8_t> pcx8, pcx24, tga, tga_rle, png, gif, bmp;
  TBitmap photo;     // 1024 x 1024, 24 bits
  TBitmap photo8;    // the same with 256 colours
  TBitmap photo768;  // 1024 x 768, 24 bits
};

// Makes a private directory under /tmp on the first call and returns that same path on every later
// call; mkdtemp fills in the six X's, and the function-local static keeps the result.
std::string Tmp() {
  static std::string d = [] {
    char t[] = "/tmp/kestrane_bench_XXXXXX";
    return std::string(mkdtemp(t));
  }();
  return d;
}

// Runs the command through the shell with its error output thrown away, and is true only when the
// shell's exit status is 0; for a pipeline that is the status of its last command.
bool Sh(const std::string& cmd) { return std::system((cmd + " 2>/dev/null").c_str()) == 0; }

// The benchmarks and the --count path all reach the pictures through here; the static lambda runs
// once, on first use, and later calls only return a reference.
const Files& TheFiles() {
  static Files f = [] {
    Files f;
    std::string d = Tmp();
    // A photo-like picture: ImageMagick's plasma fractal, fixed seed.
    if (!Sh("/usr/bin/convert -seed 4 -size 1024x1024 plasma:fractal -blur 0x1 -depth 8 " + d + "/photo.ppm") ||
        !Sh("/usr/bin/convert " + d + "/photo.ppm -colors 256 -type Palette pcx:" + d + "/p8.pcx") ||
        !Sh("/usr/bin/convert " + d + "/photo.ppm -type TrueColor pcx:" + d + "/p24.pcx") ||
        !Sh("/usr/bin/convert " + d + "/photo.ppm -compress none tga:" + d + "/p.tga") ||
        !Sh("/usr/bin/convert " + d + "/photo.ppm -type TrueColor -compress RLE tga:" + d + "/r.tga") ||
        !Sh("/usr/bin/convert " + d + "/photo.ppm PNG24:" + d + "/p.png") ||
        !Sh("/usr/bin/convert " + d + "/photo.ppm bmp3:" + d + "/p.bmp") ||
        !Sh("/usr/bin/convert " + d + "/photo.ppm -colors 256 ppm:- | pamtogif > " + d + "/p.gif") ||
        !Sh("/usr/bin/convert -seed 5 -size 1024x768 plasma:fractal -blur 0x1 -depth 8 " + d + "/p768.ppm")) {
      // A failed conversion ends the process with status 1, because no benchmark can run without
      // its pictures.
      std::fprintf(stderr, "bench_images: ImageMagick and netpbm are needed to make the pictures\n");
      std::exit(1);
    }
    // The encoded files are held as bytes in memory, and every decode reads them through a view
    // stream, so disk time never enters a measurement.
    f.pcx8 = ReadFileBytes(d + "/p8.pcx");
    f.pcx24 = ReadFileBytes(d + "/p24.pcx");
    f.tga = ReadFileBytes(d + "/p.tga");
    f.tga_rle = ReadFileBytes(d + "/r.tga");
    f.png = ReadFileBytes(d + "/p.png");
    f.gif = ReadFileBytes(d + "/p.gif");
    f.bmp = ReadFileBytes(d + "/p.bmp");
    // Parses the binary PPM header "P6 width height maxval", where %n stores how many characters
    // the scan used, ending just after maxval. The +1 skips the single whitespace byte between
    // maxval and the pixels. For "P6\n1024 1024\n255\n", n is 16 and the pixel data starts at byte
    // 17.
    auto read_ppm = [](const std::string& path, TBitmap& out) {
      std::vector<uint8_t> v = ReadFileBytes(path);
      int w = 0, h = 0, maxval = 0, n = 0;
      std::sscanf(reinterpret_cast<const char*>(v.data()), "P6 %d %d %d%n", &w, &h, &maxval, &n);
      out.FromRGB(w, h, v.data() + n + 1);
    };
    read_ppm(d + "/photo.ppm", f.photo);
    read_ppm(d + "/p768.ppm", f.photo768);
    // photo8 is p8.pcx decoded by the program's own reader, giving the paletted picture that the
    // 8-bit encode benchmark writes back out.
    TBUPcx p;
    TBytesViewStream s(f.pcx8.data(), f.pcx8.size());
    p.LoadFromStream(s);
    f.photo8 = *p.GetBitmap();
    // Everything needed is in memory by now, so the directory can go; Tmp still returns its path,
    // but nothing reads it after this.
    Sh("rm -rf " + d);
    return f;
  }();
  return f;
}

// The item count for the 1024 x 1024 pictures, used for the pixels-per-second rate; the quantiser
// entries pass 1024 * 768 instead.
constexpr int64_t kPixels = 1024 * 1024;

// ---- the operations, each once ----
void OursPcx(const std::vector<uint8_t>& v) {
  // Each of these helpers does one full decode from an in-memory stream and hands the pixels to
  // DoNotOptimize, so the compiler cannot drop the work as unused.
  TBUPcx p;
  TBytesViewStream s(v.data(), v.size());
  p.LoadFromStream(s);
  benchmark::DoNotOptimize(p.GetBitmap()->Bits());
}
void OursTga(const std::vector<uint8_t>& v) {
  TTGABitmap t;
  TBytesViewStream s(v.data(), v.size());
  t.LoadFromStream(s);
  benchmark::DoNotOptimize(t.Bits());
}
void OursPng(const std::vector<uint8_t>& v) {
  TPNGImage p;
  TBytesViewStream s(v.data(), v.size());
  p.LoadFromStream(s);
  benchmark::DoNotOptimize(p.Bits());
}
// libpng's own whole-picture read from memory, rows in blue, green, red as ours.
struct PngMem {
  // The vector is borrowed; pos is the next byte to hand to libpng, advanced by PngMemRead.
  const std::vector<uint8_t>* v;
  size_t pos;
};
// libpng's read callback: it copies exactly n bytes from pos, and calls png_error, which
// long-jumps back to LibpngReadPng's setjmp, when fewer than n remain.
void PngMemRead(png_structp png, png_bytep out, size_t n) {
  auto* m = static_cast<PngMem*>(png_get_io_ptr(png));
  if (n > m->v->size() - m->pos) png_error(png, "short");
  std::memcpy(out, m->v->data() + m->pos, n);
  m->pos += n;
}
void LibpngReadPng(const std::vector<uint8_t>& v) {
  PngMem m{&v, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // When libpng raises an error, control comes back here and the run is aborted instead of
  // reporting a timing.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_read_fn(png, &m, PngMemRead);
  // png_read_png decodes the whole picture into row buffers held by the info struct, and
  // png_destroy_read_struct frees them, so the peer's allocation is timed along with its decoding.
  png_read_png(png, info, PNG_TRANSFORM_BGR, nullptr);
  benchmark::DoNotOptimize(png_get_rows(png, info));
  png_destroy_read_struct(&png, &info, nullptr);
}
void OursBmp(const std::vector<uint8_t>& v) {
  TBitmap t;
  TBytesViewStream s(v.data(), v.size());
  t.LoadFromStream(s);
  benchmark::DoNotOptimize(t.Bits());
}
void OursGif(const std::vector<uint8_t>& v) {
  TGifBitmap g;
  TBytesViewStream s(v.data(), v.size());
  g.LoadFromStream(s);
  benchmark::DoNotOptimize(g.Bits());
}
void OursPcxEncode(const TBitmap& b) {
  TBUPcx p;
  p.Assign(b);
  TMemoryStream m;
  p.SaveToStream(m);
  // A fresh memory stream is made on each call, so growing it is part of the measured time.
  benchmark::DoNotOptimize(m.Memory());
}

#ifdef KESTRANE_BENCH_PEERS
// The 1 passed to IMG_LoadTyped_RW makes SDL_image close the RWops when it is done; the type
// string chooses the decoder, and a null surface aborts the run.
void SdlLoad(const std::vector<uint8_t>& v, const char* type) {
  SDL_RWops* rw = SDL_RWFromConstMem(v.data(), static_cast<int>(v.size()));
  SDL_Surface* s = IMG_LoadTyped_RW(rw, 1, type);
  if (!s) std::abort();
  benchmark::DoNotOptimize(s->pixels);
  SDL_FreeSurface(s);
}
struct GifMem {
  const std::vector<uint8_t>* v;
  size_t pos;
};
// giflib's read callback: near the end of the data it returns fewer bytes than asked for instead
// of failing, which leaves giflib to detect a short file.
int GifRead(GifFileType* g, GifByteType* buf, int n) {
  auto* m = static_cast<GifMem*>(g->UserData);
  size_t k = std::min<size_t>(n, m->v->size() - m->pos);
  std::memcpy(buf, m->v->data() + m->pos, k);
  m->pos += k;
  return static_cast<int>(k);
}
// DGifSlurp decodes every frame into SavedImages; a null handle or a failed slurp aborts, and only
// the first frame's raster goes to DoNotOptimize.
void GiflibLoad(const std::vector<uint8_t>& v) {
  GifMem m{&v, 0};
  int err = 0;
  GifFileType* g = DGifOpen(&m, GifRead, &err);
  if (!g || DGifSlurp(g) != GIF_OK) std::abort();
  benchmark::DoNotOptimize(g->SavedImages[0].RasterBits);
  DGifCloseFile(g, &err);
}
#endif

// ---- Google Benchmark ----
void Pixels(benchmark::State& st, int64_t n) { st.SetItemsProcessed(st.iterations() * n); }

// Each benchmark runs one operation per iteration on the shared pictures; Pixels sets the item
// count so the report shows pixels per second.
void BM_Pcx8Decode(benchmark::State& st) {
  for (auto _ : st) OursPcx(TheFiles().pcx8);
  Pixels(st, kPixels);
}
void BM_Pcx24Decode(benchmark::State& st) {
  for (auto _ : st) OursPcx(TheFiles().pcx24);
  Pixels(st, kPixels);
}
void BM_TgaDecode(benchmark::State& st) {
  for (auto _ : st) OursTga(TheFiles().tga);
  Pixels(st, kPixels);
}
void BM_TgaRleDecode(benchmark::State& st) {
  for (auto _ : st) OursTga(TheFiles().tga_rle);
  Pixels(st, kPixels);
}
void BM_PngDecode(benchmark::State& st) {
  for (auto _ : st) OursPng(TheFiles().png);
  Pixels(st, kPixels);
}
void BM_PngDecode_libpng(benchmark::State& st) {
  for (auto _ : st) LibpngReadPng(TheFiles().png);
  Pixels(st, kPixels);
}
void BM_BmpDecode(benchmark::State& st) {
  for (auto _ : st) OursBmp(TheFiles().bmp);
  Pixels(st, kPixels);
}
void BM_GifDecode(benchmark::State& st) {
  for (auto _ : st) OursGif(TheFiles().gif);
  Pixels(st, kPixels);
}
void BM_Pcx8Encode(benchmark::State& st) {
  for (auto _ : st) OursPcxEncode(TheFiles().photo8);
  Pixels(st, kPixels);
}
void BM_Pcx24Encode(benchmark::State& st) {
  for (auto _ : st) OursPcxEncode(TheFiles().photo);
  Pixels(st, kPixels);
}
void BM_M8Quantize(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(M8Quantize(TheFiles().photo768).indices.data());
  Pixels(st, 1024 * 768);
}
// Quantises the same picture as BM_M8Quantize, so the two rates compare directly.
void BM_M8QuantizeLinear(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(M8QuantizeReference(TheFiles().photo768).indices.data());
  Pixels(st, 1024 * 768);
}
BENCHMARK(BM_Pcx8Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcx24Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRleDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcx8Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcx24Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M8Quantize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_M8QuantizeLinear)->Unit(benchmark::kMillisecond);

#ifdef KESTRANE_BENCH_PEERS
// Compiled only when KESTRANE_BENCH_PEERS is defined; each peer reads the same byte vector as the
// matching benchmark above.
void BM_Pcx8Decode_SDL2image(benchmark::State& st) {
  for (auto _ : st) SdlLoad(TheFiles().pcx8, "PCX");
  Pixels(st, kPixels);
}
void BM_Pcx24Decode_SDL2image(benchmark::State& st) {
  for (auto _ : st) SdlLoad(TheFiles().pcx24, "PCX");
  Pixels(st, kPixels);
}
void BM_TgaDecode_SDL2image(benchmark::State& st) {
  for (auto _ : st) SdlLoad(TheFiles().tga, "TGA");
  Pixels(st, kPixels);
}
void BM_TgaRleDecode_SDL2image(benchmark::State& st) {
  for (auto _ : st) SdlLoad(TheFiles().tga_rle, "TGA");
  Pixels(st, kPixels);
}
void BM_BmpDecode_SDL2image(benchmark::State& st) {
  for (auto _ : st) SdlLoad(TheFiles().bmp, "BMP");
  Pixels(st, kPixels);
}
void BM_GifDecode_giflib(benchmark::State& st) {
  for (auto _ : st) GiflibLoad(TheFiles().gif);
  Pixels(st, kPixels);
}
BENCHMARK(BM_Pcx8Decode_SDL2image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pcx24Decode_SDL2image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecode_SDL2image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRleDecode_SDL2image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BmpDecode_SDL2image)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifDecode_giflib)->Unit(benchmark::kMillisecond);
#endif

// One run of a named operation inside callgrind's collection window.
int CountOne(const std::string& name) {
  // The pictures are built before callgrind's collection window opens (the run uses
  // --instr-atstart=no), so their cost is never counted.
  const Files& f = TheFiles();
  // Maps each --count name to its operation and to the pixel count printed for it; callgrind's
  // "Collected" total divided by that count gives instructions per pixel.
  std::map<std::string, std::pair<std::function<void()>, int64_t>> ops = {
      {"pcx8", {[&] { OursPcx(f.pcx8); }, kPixels}},
      {"pcx24", {[&] { OursPcx(f.pcx24); }, kPixels}},
      {"tga", {[&] { OursTga(f.tga); }, kPixels}},
      {"tga_rle", {[&] { OursTga(f.tga_rle); }, kPixels}},
      {"png", {[&] { OursPng(f.png); }, kPixels}},
      {"png_libpng", {[&] { LibpngReadPng(f.png); }, kPixels}},
      {"bmp", {[&] { OursBmp(f.bmp); }, kPixels}},
      {"gif", {[&] { OursGif(f.gif); }, kPixels}},
      {"pcx8_encode", {[&] { OursPcxEncode(f.photo8); }, kPixels}},
      {"pcx24_encode", {[&] { OursPcxEncode(f.photo); }, kPixels}},
      {"m8_quantize", {[&] { M8Quantize(f.photo768); }, 1024 * 768}},
      {"m8_quantize_linear", {[&] { M8QuantizeReference(f.photo768); }, 1024 * 768}},
#ifdef KESTRANE_BENCH_PEERS
      {"pcx8_sdl", {[&] { SdlLoad(f.pcx8, "PCX"); }, kPixels}},
      {"pcx24_sdl", {[&] { SdlLoad(f.pcx24, "PCX"); }, kPixels}},
      {"tga_sdl", {[&] { SdlLoad(f.tga, "TGA"); }, kPixels}},
      {"tga_rle_sdl", {[&] { SdlLoad(f.tga_rle, "TGA"); }, kPixels}},
      {"bmp_sdl", {[&] { SdlLoad(f.bmp, "BMP"); }, kPixels}},
      {"gif_giflib", {[&] { GiflibLoad(f.gif); }, kPixels}},
#endif
  };
  auto it = ops.find(name);
  if (it == ops.end()) {
    std::fprintf(stderr, "bench_images: unknown operation %s\n", name.c_str());
    return 2;
  }
  it->second.first();  // warm up (first-use costs outside the count)
  // Clears anything collected so far, so the counted window covers exactly the second run of the
  // operation.
  CALLGRIND_ZERO_STATS;
  CALLGRIND_START_INSTRUMENTATION;
  it->second.first();
  CALLGRIND_STOP_INSTRUMENTATION;
  // For the 1024 x 1024 operations this prints 1048576, and for the quantiser 786432.
  std::printf("%s pixels %lld\n", name.c_str(), static_cast<long long>(it->second.second));
  return 0;
}

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
  // --count= is checked before Google Benchmark sees argv, so that library never parses it; the
  // first match returns CountOne's status, which is 0, or 2 for an unknown name.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--count=", 8) == 0) return kestrane::CountOne(argv[i] + 8);
  kestrane::TheFiles();  // the pictures are made before any timing
  // Initialize removes the benchmark flags it recognises from argc and argv before the run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
