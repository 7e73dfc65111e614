/*
 * Reads Doom-family game WADs: DetectWadKind classifies a file from its header and directory
 * without keeping anything, while TGameWad reads the header and directory once at construction and
 * afterwards serves name look-ups and lump reads from its own stream. Lump names are compared
 * either exactly as stored or in the normal form LumpName and NormalLumpName produce, so "e1m1/x"
 * and "E1M1-X" find the same lump.
 */
#include "archives/game_wad.h"

#include <cstring>

#include "archives/archive_messages.h"
#include "core/binary_reader.h"
#include "core/paths.h"
#include "core/strutil.h"
#include "core/tr.h"

namespace kestrane {

namespace {

// Each directory entry is a 4-byte offset, a 4-byte size and an 8-byte name.
constexpr int kGameDirEntry = 16;

bool AllowedNameByte(uint8_t c) {
  // Zero is allowed so that names padded with zeros pass; all eight bytes are checked, including
  // those after the first zero.
  return c == 0 || c == '%' || c == '-' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '[' ||
         c == '\\' || c == ']' || c == '_';
}

std::string RawName(const uint8_t* p) {
  size_t n = 0;
  while (n < 8 && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

std::string LumpName(std::string_view raw) { return NormalLumpName(raw.substr(0, 8)); }

std::string NormalLumpName(std::string_view name) {
  std::string s;
  // find returns npos for a name without a zero, and substr then keeps the whole name.
  for (char c : name.substr(0, name.find('\0'))) {
    c = AsciiUpper(c);
    s.push_back(c == '/' || c == '[' || c == '\\' || c == ']' ? '-' : c);
  }
  return s;
}

TWadKind DetectWadKind(TStream& stream, const std::string& name) {
  try {
    stream.SetPosition(0);
    char tag[4];
    stream.ReadBuffer(tag, 4);
    if (std::memcmp(tag, "PWAD", 4) != 0 && std::memcmp(tag, "IWAD", 4) != 0) return TWadKind::NotWad;
    // The 32-bit fields are widened to 64 bits, so kGameDirEntry * c + o cannot overflow for any
    // header values.
    int64_t c = stream.ReadInt32();
    int64_t o = stream.ReadInt32();
    int64_t size = stream.GetSize();
    // Example: 10 entries at offset 1000 need a file of at least 1160 bytes; a smaller one is
    // taken for the program's own archive, which shares the tag.
    if (c <= 0 || size < kGameDirEntry * c + o) return TWadKind::OwnArchive;
    if (o < 0) return TWadKind::NotWad;  // no directory can stand before the file's start
    std::vector<uint8_t> dir(static_cast<size_t>(c * kGameDirEntry));
    stream.SetPosition(o);
    stream.ReadBuffer(dir.data(), static_cast<int64_t>(dir.size()));
    BinaryReader r(dir.data(), dir.size());
    bool scripts = false, strife = false, behavior = false, mape1 = false, mdoom = false;
    for (int64_t i = 0; i < c; ++i) {
      int64_t off = r.I32();
      int64_t len = r.I32();
      const uint8_t* nm = r.Current();
      r.Skip(8);
      for (int k = 0; k < 8; ++k)
        if (!AllowedNameByte(nm[k])) return TWadKind::NotWad;
      if (off < 0 || len < 0 || off + len > size) return TWadKind::NotWad;
      std::string n = RawName(nm);
      scripts |= n == "SCRIPTS";
      strife |= n == "D_STRIFE";
      behavior |= n == "BEHAVIOR";
      mape1 |= n == "MAPE1";
      mdoom |= n == "M_DOOM";
    }
    // The first lump found decides nothing; only presence counts, tested in this fixed precedence.
    if (scripts) return TWadKind::WithScripts;
    if (strife) return TWadKind::Strife;
    if (behavior) return TWadKind::Hexen;
    if (mape1) return TWadKind::Heretic;
    if (mdoom) return TWadKind::Doom;
    return TWadKind::OtherGame;
  } catch (const EStreamError&) {
    // A read past the end of a short or damaged file surfaces as the "unsuitable type" message
    // rather than a stream error.
    throw Exception(Format(Tr(msg::kFileWrongType), name.c_str()));
  }
}

TWadKind DetectWadKind(const std::string& file_name) {
  TFileStream f(ResolvePath(file_name), fmOpenRead | fmShareDenyWrite);
  return DetectWadKind(f, file_name);
}

TGameWad::TGameWad(const std::string& file_name)
    : TGameWad(std::make_unique<TFileStream>(ResolvePath(file_name), fmOpenRead | fmShareDenyWrite), file_name) {}

TGameWad::TGameWad(std::unique_ptr<TStream> stream, const std::string& name) : stream_(std::move(stream)) {
  ReadDirectory(name);
}

void TGameWad::ReadDirectory(const std::string& name) {
  auto wrong = [&]() { return Exception(Format(Tr(msg::kFileWrongType), name.c_str())); };
  file_size_ = stream_->GetSize();
  stream_->SetPosition(0);
  uint8_t head[12];
  // Read rather than ReadBuffer, so a file under 12 bytes gives the program's own message.
  if (stream_->Read(head, 12) != 12) throw wrong();
  if (std::memcmp(head, "PWAD", 4) != 0 && std::memcmp(head, "IWAD", 4) != 0) throw wrong();
  BinaryReader h(head, 12);
  h.Skip(4);
  int64_t c = h.I32();
  int64_t o = h.I32();
  // The directory must lie inside the file: a count the file cannot hold is
  // refused before anything is allocated for it.
  if (c < 0 || o < 0 || o > file_size_ || c > (file_size_ - o) / kGameDirEntry) throw wrong();
  std::vector<uint8_t> dir(static_cast<size_t>(c * kGameDirEntry));
  stream_->SetPosition(o);
  stream_->ReadBuffer(dir.data(), static_cast<int64_t>(dir.size()));
  BinaryReader r(dir.data(), dir.size());
  lumps_.reserve(static_cast<size_t>(c));
  for (int64_t i = 0; i < c; ++i) {
    TGameLump l;
    int64_t off = r.I32();
    int64_t len = r.I32();
    l.name = r.Name(8);
    // A lump outside the file keeps its place (markers matter) but reads as empty.
    if (off < 0 || len < 0 || off + len > file_size_) off = len = 0;
    l.offset = static_cast<int32_t>(off);
    l.size = static_cast<int32_t>(len);
    lumps_.push_back(std::move(l));
  }
}

int TGameWad::FindFirst(std::string_view name, int from) const {
  // A negative from starts at the first lump; callers can pass the previous index + 1 to find
  // later duplicates.
  for (int i = std::max(0, from); i < Count(); ++i)
    if (lumps_[static_cast<size_t>(i)].name == name) return i;
  return -1;
}

int TGameWad::FindNormal(std::string_view name, int from) const {
  const std::string want = NormalLumpName(name);
  for (int i = std::max(0, from); i < Count(); ++i)
    if (LumpName(lumps_[static_cast<size_t>(i)].name) == want) return i;
  return -1;
}

std::vector<uint8_t> TGameWad::ReadLump(int index) {
  // Lump uses at(), so an index out of range throws std::out_of_range instead of reading.
  const TGameLump& l = Lump(index);
  std::vector<uint8_t> out(static_cast<size_t>(l.size));
  // An empty lump, including one zeroed for lying outside the file, returns an empty vector
  // without touching the stream.
  if (l.size > 0) {
    stream_->SetPosition(l.offset);
    stream_->ReadBuffer(out.data(), l.size);
  }
  return out;
}

}  // namespace kestrane
