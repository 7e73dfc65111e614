// Data blobs and the zlib layer.
#include "core/blob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "tests/temp_dir.h"

using namespace kestrane;

namespace {

// One recorded OnProgress call. Percent is widened to int so the expectations compare it as a
// number, and sender lets tests check that the blob names itself.
struct Event {
  TBinary* sender;
  TZProgressStage stage;
  int percent;
};

// Deterministic test bytes. i % 97 gives a repeating ramp that deflate can shrink, and XOR with
// the generator's low two bits varies it; e.g. i = 100 gives 3 XOR (0 to 3). The same seed always
// gives the same bytes, so a loaded copy can be compared with a fresh call.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i % 97) ^ (rng() & 3));
  return v;
}

// Serialises into a fresh memory stream and hands back its bytes. With compressed set, the tests
// below read a 4-byte count at offset 0 and the zlib stream from offset 4.
std::vector<uint8_t> Save(const TBinary& b, bool compressed) {
  TMemoryStream m;
  b.SaveToStream(m, compressed);
  return m.TakeBytes();
}

// Clear comes first so earlier contents never survive into the next fill; an empty vector writes
// nothing.
void Fill(TBinary& b, const std::vector<uint8_t>& bytes) {
  b.Clear();
  if (!bytes.empty()) b.Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// memcpy avoids an unaligned read; the four bytes are taken in host byte order.
int32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  int32_t x;
  std::memcpy(&x, v.data() + at, 4);
  return x;
}

}  // namespace

TEST(Blob, NewBlobIsEmptyAtDefaultLevel) {
  TBinary b;
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.CompressionLevel, clDefault);
  EXPECT_FALSE(b.Modified);
}

TEST(Blob, RoundTripCompressedAtEveryLevel) {
  auto data = Pattern(150000);
  for (TCompressionLevel lvl : {clNone, clFastest, clDefault, clMax}) {
    TBinary a;
    a.CompressionLevel = lvl;
    Fill(a, data);
    auto bytes = Save(a, true);
    // The count prefix is the uncompressed size at every level, clNone included.
    EXPECT_EQ(Le32(bytes, 0), 150000);
    // After a save ProcessedSize is the uncompressed byte count; after a load it is the zlib
    // stream's length, as checked below.
    EXPECT_EQ(a.ProcessedSize(), 150000);
    TMemoryStream in(bytes);
    TBinary b;
    b.LoadFromStream(in, true);
    ASSERT_EQ(b.Size(), 150000);
    EXPECT_EQ(std::memcmp(b.Memory(), data.data(), data.size()), 0);
    EXPECT_EQ(in.GetPosition(), static_cast<int64_t>(bytes.size())) << "left just after the zlib stream";
    EXPECT_EQ(b.ProcessedSize(), static_cast<int32_t>(bytes.size() - 4)) << "the zlib stream's length";
  }
}

TEST(Blob, ZlibHeaderShowsTheLevel) {
  TBinary b;
  Fill(b, Pattern(1000));
  b.CompressionLevel = clMax;
  auto hi = Save(b, true);
  // The first zlib header byte stays 0x78 while the second carries the level flags, so clMax gives
  // 0xDA and clFastest 0x01.
  EXPECT_EQ(hi[4], 0x78);
  EXPECT_EQ(hi[5], 0xDA);
  b.CompressionLevel = clFastest;
  auto lo = Save(b, true);
  EXPECT_EQ(lo[4], 0x78);
  EXPECT_EQ(lo[5], 0x01);
}

TEST(Blob, EmptyBlobCompressedIsZeroThenAnEmptyZlibStream) {
  TBinary b;
  std::vector<Event> ev;
  b.OnProgress = [&](TBinary* s, TZProgressStage st, uint8_t p) { ev.push_back({s, st, p}); };
  auto bytes = Save(b, true);
  // Checked before bytes[4] is indexed, so a short output fails here instead of reading past the
  // vector.
  ASSERT_GE(bytes.size(), 4u + 8u);
  EXPECT_EQ(Le32(bytes, 0), 0);
  EXPECT_EQ(bytes.size(), 12u);  // 2 header bytes, 2 bytes of empty final block, 4 Adler-32
  EXPECT_EQ(bytes[4], 0x78);
  EXPECT_EQ(b.ProcessedSize(), 0);
  // Even saving an empty blob raises a start and a finished event, the last at 100 percent.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].stage, zpsFinished);
  EXPECT_EQ(ev[1].percent, 100);

  TBinary c;
  std::vector<Event> ev2;
  c.OnProgress = [&](TBinary* s, TZProgressStage st, uint8_t p) { ev2.push_back({s, st, p}); };
  TMemoryStream in(bytes);
  c.LoadFromStream(in, true);
  // Loading reads only the zero count and stops, leaving the 8 zlib bytes unread.
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_TRUE(ev2.empty()) << "no progress events for an empty blob";
  EXPECT_EQ(c.ProcessedSize(), 4) << "the stream's position after N";
  EXPECT_EQ(in.GetPosition(), 4) << "no zlib stream is read for N <= 0";
}

TEST(Blob, NegativeCountIsEmpty) {
  // The all-0xFF count reads as -1. The trailing bytes are never used, and the two bytes put in by
  // Fill must be cleared.
  std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  TMemoryStream in(bytes);
  TBinary b;
  Fill(b, {9, 9});
  b.LoadFromStream(in, true);
  EXPECT_TRUE(b.IsEmpty());
}

TEST(Blob, TwoHundredThousandBytesRaiseFourUnderWayEvents) {
  TBinary a;
  Fill(a, Pattern(200000));
  auto bytes = Save(a, true);
  TBinary b;
  std::vector<Event> ev;
  b.OnProgress = [&](TBinary* s, TZProgressStage st, uint8_t p) { ev.push_back({s, st, p}); };
  TMemoryStream in(bytes);
  b.LoadFromStream(in, true);
  // Six events: starting at 0, four running steps, then finished. The running values fit
  // 65,536-byte steps over 200,000 bytes, e.g. 196,608 * 100 / 200,000 = 98.3 gives 98. Finished
  // reports 0 here but 100 on the empty save above.
  ASSERT_EQ(ev.size(), 6u);
  EXPECT_EQ(ev[0].stage, zpsStarting);
  EXPECT_EQ(ev[0].percent, 0);
  std::vector<int> under;
  for (auto& e : ev) {
    EXPECT_EQ(e.sender, &b);
    if (e.stage == zpsRunning) under.push_back(e.percent);
  }
  EXPECT_EQ(under, (std::vector<int>{33, 66, 98, 100}));
  EXPECT_EQ(ev[5].stage, zpsFinished);
  EXPECT_EQ(ev[5].percent, 0);
}

TEST(Blob, ProgressRoundsHalvesToEven) {
  // ProgressPercent(done, total) is 100 * done / total rounded to nearest, with halves going to
  // the even neighbour, so 0.5 and 2.5 round down while 1.5 rounds up.
  EXPECT_EQ(ProgressPercent(1, 200), 0);           // 0.5 -> 0
  EXPECT_EQ(ProgressPercent(3, 200), 2);           // 1.5 -> 2
  EXPECT_EQ(ProgressPercent(5, 200), 2);           // 2.5 -> 2
  EXPECT_EQ(ProgressPercent(131070, 200000), 66);  // 65.535
  EXPECT_EQ(ProgressPercent(7, 7), 100);
}

TEST(Blob, UncompressedLoadAndSave) {
  auto data = Pattern(70000);
  TMemoryStream src(data);
  TBinary b;
  std::vector<Event> ev;
  b.OnProgress = [&](TBinary* s, TZProgressStage st, uint8_t p) { ev.push_back({s, st, p}); };
  // Without compression the load takes every byte left in src, 70,000 here, with no count prefix.
  b.LoadFromStream(src, false);
  EXPECT_EQ(b.Size(), 70000);
  EXPECT_EQ(b.ProcessedSize(), 70000);
  ASSERT_EQ(ev.size(), 4u);  // start, 94 %, 100 %, finished
  // 94 fits a first step of 65,536 bytes: 65,536 * 100 / 70,000 = 93.6, rounded up.
  EXPECT_EQ(ev[1].percent, 94);
  EXPECT_EQ(ev[2].percent, 100);
  EXPECT_EQ(ev[3].stage, zpsFinished);

  TMemoryStream out;
  // Two bytes already in out show that the save appends at the current position: size and position
  // both end at 70,002.
  out.WriteBuffer("XY", 2);
  ev.clear();
  b.SaveToStream(out, false);
  EXPECT_EQ(out.GetSize(), 70002);
  EXPECT_EQ(out.GetPosition(), 70002);
  EXPECT_EQ(std::memcmp(out.Memory() + 2, data.data(), data.size()), 0);
  // The uncompressed save raises only a start and a finished event, the last at 100.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].percent, 100);
}

TEST(Blob, TruncatedZlibStreamFailsWithDecompressionError) {
  TBinary a;
  Fill(a, Pattern(50000));
  auto bytes = Save(a, true);
  // Halving cuts inside the zlib stream, so the failure comes from inflating, not from a short
  // read of the count.
  bytes.resize(bytes.size() / 2);
  TMemoryStream in(bytes);
  TBinary b;
  EXPECT_THROW(b.LoadFromStream(in, true), EDecompressionError);
}

TEST(Blob, CountBeyondTheStreamFailsWithDecompressionError) {
  TBinary a;
  Fill(a, Pattern(1000));
  auto bytes = Save(a, true);
  int32_t more = 5000;
  // The count now claims 5,000 bytes while the stream inflates to 1,000, and that mismatch is an
  // EDecompressionError.
  std::memcpy(bytes.data(), &more, 4);
  TMemoryStream in(bytes);
  TBinary b;
  EXPECT_THROW(b.LoadFromStream(in, true), EDecompressionError);
}

TEST(Blob, HugeCountOnTinyStreamAllocatesNothingLarge) {
  // N = 2 GiB - 1 before 10 bytes: refused by the zlib layer, never allocated.
  std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0x7F, 0x78, 0x9C, 0x03, 0x00, 0, 0, 0, 1};
  TMemoryStream in(bytes);
  TBinary b;
  EXPECT_THROW(b.LoadFromStream(in, true), EDecompressionError);
}

TEST(Blob, CorruptDataRaises) {
  std::vector<uint8_t> bytes = {10, 0, 0, 0, 0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  TMemoryStream in(bytes);
  TBinary b;
  EXPECT_THROW(b.LoadFromStream(in, true), EDecompressionError);
}

TEST(Blob, ShortCountRaisesReadError) {
  // Two bytes cannot hold the 4-byte count, so this fails as a stream read error before any zlib
  // work.
  std::vector<uint8_t> bytes = {1, 0};
  TMemoryStream in(bytes);
  TBinary b;
  EXPECT_THROW(b.LoadFromStream(in, true), EReadError);
}

TEST(Blob, BlobsBackToBackLeaveTheStreamAfterEach) {
  TMemoryStream m;
  TBinary a, b;
  Fill(a, Pattern(3000, 1));
  Fill(b, Pattern(70000, 2));
  a.SaveToStream(m, true);
  int64_t first = m.GetPosition();
  b.SaveToStream(m, true);
  m.SetPosition(0);
  TBinary x, y;
  x.LoadFromStream(m, true);
  // Each load stops right after its own zlib stream, so a second blob saved behind it is read from
  // the right place.
  EXPECT_EQ(m.GetPosition(), first);
  y.LoadFromStream(m, true);
  EXPECT_EQ(m.GetPosition(), m.GetSize());
  EXPECT_EQ(x.Size(), 3000);
  EXPECT_EQ(y.Size(), 70000);
}

TEST(Blob, EqualsRules) {
  TBinary a, b;
  // Equals compares contents and CompressionLevel; two empty blobs are equal, and nullptr never
  // is.
  EXPECT_TRUE(a.Equals(&b)) << "both empty";
  EXPECT_FALSE(a.Equals(nullptr));
  Fill(a, {1, 2, 3});
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_FALSE(b.Equals(&a));
  Fill(b, {1, 2, 3});
  EXPECT_TRUE(a.Equals(&b));
  b.CompressionLevel = clMax;
  Fill(a, Pattern(2000));
  Fill(b, Pattern(2000));
  EXPECT_FALSE(a.Equals(&b)) << "same bytes, different level";
}

TEST(Blob, AssignCopiesBytesAndLevel) {
  TBinary a, b;
  Fill(a, {5, 6, 7});
  a.CompressionLevel = clFastest;
  // Assign copies both the bytes and the level from its source.
  b.Assign(&a);
  EXPECT_EQ(b.Size(), 3);
  EXPECT_EQ(b.CompressionLevel, clFastest);
  EXPECT_EQ(b.Memory()[2], 7);
  b.CompressionLevel = clMax;
  b.Assign(nullptr);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.CompressionLevel, clMax) << "Assign from nothing keeps the level";
}

TEST(Blob, ChangedSetsModifiedAndRaisesOnChange) {
  TBinary a;
  int calls = 0;
  a.OnChange = [&](TBinary* s) {
    EXPECT_EQ(s, &a);
    ++calls;
  };
  // Writing through Stream() in Fill does not mark the blob; only an explicit Changed sets
  // Modified and calls OnChange with the blob as sender.
  Fill(a, {1});
  EXPECT_EQ(calls, 0) << "nothing calls Changed by itself";
  a.Changed();
  EXPECT_TRUE(a.Modified);
  EXPECT_EQ(calls, 1);
}

TEST(Blob, ShouldStoreDataRule) {
  TBinary a, anc;
  // With no ancestor, data is stored only when the blob is non-empty; with one, only when the
  // bytes differ from it.
  EXPECT_FALSE(a.ShouldStoreData(nullptr));
  Fill(a, {1});
  EXPECT_TRUE(a.ShouldStoreData(nullptr));
  Fill(anc, {1});
  EXPECT_FALSE(a.ShouldStoreData(&anc));
  Fill(anc, {2});
  EXPECT_TRUE(a.ShouldStoreData(&anc));
  EXPECT_TRUE(a.ShouldStoreData(nullptr, true));
}

TEST(Blob, FilesRoundTrip) {
  const test::TempDir dir("blob");
  std::string path = dir.File("b.bin");
  TBinary a;
  Fill(a, Pattern(12345));
  a.SaveToFile(path, true);
  TBinary b;
  b.LoadFromFile(path, true);
  EXPECT_TRUE(a.Equals(&b));
  // Uncompressed files hold the raw bytes alone, so the file is exactly 12,345 bytes with no count
  // prefix.
  a.SaveToFile(path, false);
  EXPECT_EQ(std::filesystem::file_size(path), 12345u);
  b.LoadFromFile(path, false);
  EXPECT_EQ(b.Size(), 12345);
}

TEST(BinaryData, ForwardsToItsBlobAndSetsHandlers) {
  TBinaryData d;
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_EQ(d.GetCompressionLevel(), clDefault);
  int events = 0;
  // The handler set on the wrapper receives the wrapped TBinary, not the wrapper, as sender.
  d.SetOnProgress([&](TBinary* s, TZProgressStage, uint8_t) {
    EXPECT_EQ(s, d.GetBinary());
    ++events;
  });
  auto data = Pattern(1000);
  TMemoryStream src(data);
  d.LoadFromStream(src, false);
  EXPECT_EQ(d.Size(), 1000);
  EXPECT_GT(events, 0);
  d.SetCompressionLevel(clMax);
  TMemoryStream out;
  d.SaveToStream(out, true);
  // Byte 5 is the second zlib header byte after the 4-byte count, so 0xDA shows that the level set
  // on the wrapper reached the save.
  EXPECT_EQ(out.Memory()[5], 0xDA);
  EXPECT_EQ(d.ProcessedSize(), 1000);
  TBinary other;
  Fill(other, {1, 2});
  // After SetBinary, both Size and Stream report the other blob's two bytes.
  d.SetBinary(&other);
  EXPECT_EQ(d.Size(), 2);
  EXPECT_EQ(d.Stream()->GetSize(), 2);
  d.Clear();
  EXPECT_TRUE(d.IsEmpty());
}

TEST(Blob, HelpersRoundTrip) {
  auto data = Pattern(4096);
  auto blob = CompressBlob(data.data(), data.size(), clMax);
  EXPECT_EQ(DecompressBlob(blob.data(), blob.size()), data);
}

TEST(ZlibStreams, CompressionStreamCountsAndDecompressionStreamReads) {
  auto data = Pattern(300000);
  TMemoryStream dest;
  {
    TCompressionStream z(clDefault, dest);
    z.WriteBuffer(data.data(), 100000);
    z.WriteBuffer(data.data() + 100000, 200000);
    // TotalIn sums the input across both writes.
    EXPECT_EQ(z.TotalIn(), 300000);
  }  // finished by the destructor
  dest.WriteBuffer("tail", 4);
  dest.SetPosition(0);
  TDecompressionStream d(dest);
  std::vector<uint8_t> back(300000);
  d.ReadExact(back.data(), 300000);
  EXPECT_EQ(back, data);
  uint8_t extra;
  // At the stream end Read returns 0 instead of throwing, and AtStreamEnd becomes true.
  EXPECT_EQ(d.Read(&extra, 1), 0);
  EXPECT_TRUE(d.AtStreamEnd());
  // After Close, dest stands just past the zlib stream, so the tail written behind it is read
  // next.
  d.Close();
  char tail[4];
  dest.ReadBuffer(tail, 4);
  EXPECT_EQ(std::memcmp(tail, "tail", 4), 0);
}
