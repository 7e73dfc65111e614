#include "archives/doom_bsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "archives/game_wad.h"
#include "core/binary_reader.h"
#include "core/exception.h"

namespace kestrane {

namespace {

constexpr size_t kNodeSize = 28, kSubsectorSize = 4, kSegSize = 12;
constexpr double kPi = std::numbers::pi;

// The lumps that belong to a map after its marker (Doom, Hexen and the
// extended forms' names); the first other name ends the map.
bool IsMapLumpName(std::string_view n) {
  for (const char* m : {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES", "SECTORS", "REJECT",
                        "BLOCKMAP", "BEHAVIOR", "SCRIPTS"})
    if (n == m) return true;
  return false;
}

// An angle brought into (-pi, pi].
double Wrap(double a) {
  while (a > kPi) a -= 2 * kPi;
  while (a <= -kPi) a += 2 * kPi;
  return a;
}

// An angle brought into [0, 2 pi).
double Positive(double a) {
  while (a < 0) a += 2 * kPi;
  while (a >= 2 * kPi) a -= 2 * kPi;
  return a;
}

TBspOutcome Check(const TMapBsp& bsp) {
  const int32_t nodes = static_cast<int32_t>(bsp.nodes.size());
  const int32_t subsectors = static_cast<int32_t>(bsp.subsectors.size());
  const int32_t segs = static_cast<int32_t>(bsp.segs.size());
  auto child_ok = [&](int32_t c) { return (c & kBspSubsector) ? (c & ~kBspSubsector) < subsectors : c < nodes; };
  if (!child_ok(bsp.root)) return TBspOutcome::bspChildRange;
  for (const TBspNode& n : bsp.nodes)
    if (!child_ok(n.child[0]) || !child_ok(n.child[1])) return TBspOutcome::bspChildRange;
  // Every node reached from the root once at most: no cycle, no shared child,
  // so a visit of the tree ends after as many steps as there are nodes.
  std::vector<uint8_t> reached(static_cast<size_t>(nodes), 0);
  std::vector<int32_t> stack{bsp.root};
  while (!stack.empty()) {
    const int32_t c = stack.back();
    stack.pop_back();
    if (c & kBspSubsector) continue;
    if (reached[static_cast<size_t>(c)]) return TBspOutcome::bspCycle;
    reached[static_cast<size_t>(c)] = 1;
    stack.push_back(bsp.nodes[static_cast<size_t>(c)].child[0]);
    stack.push_back(bsp.nodes[static_cast<size_t>(c)].child[1]);
  }
  for (const TBspSubsector& s : bsp.subsectors)
    if (s.seg_count <= 0 || s.first_seg >= segs || s.seg_count > segs - s.first_seg)
      return TBspOutcome::bspSubsectorSegs;
  return TBspOutcome::bspOk;
}

}  // namespace

const char* BspOutcomeText(TBspOutcome outcome) {
  switch (outcome) {
    case TBspOutcome::bspOk: return "the tree holds";
    case TBspOutcome::bspMissing: return "NODES, SSECTORS or SEGS missing or empty";
    case TBspOutcome::bspExtended: return "nodes in an extended form";
    case TBspOutcome::bspChildRange: return "a node's child outside NODES or SSECTORS";
    case TBspOutcome::bspCycle: return "a node reached twice from the root";
    case TBspOutcome::bspSubsectorSegs: return "a subsector's segs outside SEGS";
    case TBspOutcome::bspSegVertex: return "a seg names a vertex outside VERTEXES";
    case TBspOutcome::bspSegLine: return "a seg names a line or side that is not there";
  }
  return "?";
}

TBspOutcome ReadMapBsp(const std::vector<uint8_t>& nodes, const std::vector<uint8_t>& ssectors,
                       const std::vector<uint8_t>& segs, const TDoomMap& map, TMapBsp& bsp) {
  bsp = TMapBsp{};
  if (nodes.size() >= 4 && (std::string_view(reinterpret_cast<const char*>(nodes.data()), 4) == "XNOD" ||
                            std::string_view(reinterpret_cast<const char*>(nodes.data()), 4) == "ZNOD" ||
                            std::string_view(reinterpret_cast<const char*>(nodes.data()), 4) == "XGLN"))
    return TBspOutcome::bspExtended;
  // Record counts come from the bytes there; a partial record at the end is
  // left out, as the game leaves it.
  const size_t node_count = nodes.size() / kNodeSize, sub_count = ssectors.size() / kSubsectorSize,
               seg_count = segs.size() / kSegSize;
  if (sub_count == 0 || seg_count == 0) return TBspOutcome::bspMissing;
  // A map of one subsector needs no node; more subsectors without nodes
  // cannot be ordered.
  if (node_count == 0 && sub_count > 1) return TBspOutcome::bspMissing;

  TMapBsp out;
  const int32_t vertex_count = static_cast<int32_t>(map.vertices.size());
  const int32_t line_count = static_cast<int32_t>(map.lines.size());
  out.segs.reserve(seg_count);
  for (size_t i = 0; i < seg_count; ++i) {
    BinaryReader r(segs.data() + i * kSegSize, kSegSize);
    const int32_t v1 = r.U16(), v2 = r.U16();
    r.Skip(2);  // angle
    const int32_t line = r.U16(), side = r.I16();
    if (v1 >= vertex_count || v2 >= vertex_count) return TBspOutcome::bspSegVertex;
    if (line >= line_count || (side != 0 && side != 1)) return TBspOutcome::bspSegLine;
    const TMapLine& l = map.lines[static_cast<size_t>(line)];
    if ((side == 0 ? l.right : l.left) < 0) return TBspOutcome::bspSegLine;
    TBspSeg s;
    s.x1 = map.vertices[static_cast<size_t>(v1)].x;
    s.y1 = map.vertices[static_cast<size_t>(v1)].y;
    s.x2 = map.vertices[static_cast<size_t>(v2)].x;
    s.y2 = map.vertices[static_cast<size_t>(v2)].y;
    s.line = line;
    s.side = side;
    out.segs.push_back(s);
  }
  out.subsectors.reserve(sub_count);
  for (size_t i = 0; i < sub_count; ++i) {
    BinaryReader r(ssectors.data() + i * kSubsectorSize, kSubsectorSize);
    TBspSubsector s;
    s.seg_count = r.U16();
    s.first_seg = r.U16();
    out.subsectors.push_back(s);
  }
  out.nodes.reserve(node_count);
  for (size_t i = 0; i < node_count; ++i) {
    BinaryReader r(nodes.data() + i * kNodeSize, kNodeSize);
    TBspNode n;
    n.x = r.I16();
    n.y = r.I16();
    n.dx = r.I16();
    n.dy = r.I16();
    for (TBspBox& b : n.box) {
      b.top = r.I16();
      b.bottom = r.I16();
      b.left = r.I16();
      b.right = r.I16();
    }
    n.child[0] = r.U16();
    n.child[1] = r.U16();
    out.nodes.push_back(n);
  }
  out.root = node_count == 0 ? kBspSubsector : static_cast<int32_t>(node_count - 1);
  const TBspOutcome outcome = Check(out);
  if (outcome != TBspOutcome::bspOk) return outcome;
  for (TBspSubsector& s : out.subsectors) {
    const TBspSeg& g = out.segs[static_cast<size_t>(s.first_seg)];
    const TMapLine& l = map.lines[static_cast<size_t>(g.line)];
    const int32_t side = g.side == 0 ? l.right : l.left;
    s.sector = map.sides[static_cast<size_t>(side)].sector;
  }
  bsp = std::move(out);
  return TBspOutcome::bspOk;
}

TBspOutcome ReadMapBsp(TGameWad& wad, const std::string& map_name, const TDoomMap& map, TMapBsp& bsp) {
  bsp = TMapBsp{};
  const int marker = wad.FindNormal(map_name);
  if (marker < 0) return TBspOutcome::bspMissing;
  int nodes = -1, ssectors = -1, segs = -1;
  for (int i = marker + 1; i < wad.Count(); ++i) {
    const std::string n = LumpName(wad.Lump(i).name);
    if (!IsMapLumpName(n)) break;
    if (n == "NODES" && nodes < 0) nodes = i;
    if (n == "SSECTORS" && ssectors < 0) ssectors = i;
    if (n == "SEGS" && segs < 0) segs = i;
  }
  if (nodes < 0 || ssectors < 0 || segs < 0) return TBspOutcome::bspMissing;
  // A lump that cannot be read is one that is not there: the map itself was
  // read, and is drawn whole.
  try {
    return ReadMapBsp(wad.ReadLump(nodes), wad.ReadLump(ssectors), wad.ReadLump(segs), map, bsp);
  } catch (const Exception&) {
    bsp = TMapBsp{};
    return TBspOutcome::bspMissing;
  }
}

// ---------------------------------------------------------------------------
// Visibility

TBspVisibility::TBspVisibility(TMapBsp bsp, const TDoomMap& map) : bsp_(std::move(bsp)), sectors_(map.sectors) {
  line_count_ = static_cast<int32_t>(map.lines.size());
  sector_count_ = static_cast<int32_t>(map.sectors.size());
  lines_.resize(map.lines.size());
  for (size_t i = 0; i < map.lines.size(); ++i) {
    const TMapLine& l = map.lines[i];
    const int32_t sides[2] = {l.right, l.left};
    for (int k = 0; k < 2; ++k)
      if (sides[k] >= 0 && sides[k] < static_cast<int32_t>(map.sides.size()))
        lines_[i].front_sector[k] = map.sides[static_cast<size_t>(sides[k])].sector;
  }
  line_seen_.assign(map.lines.size(), 0);
  sector_seen_.assign(map.sectors.size(), 0);
  line_rank_.assign(map.lines.size(), 0);
  sector_rank_.assign(map.sectors.size(), 0);
  line_in_tree_.assign(map.lines.size(), 0);
  sector_in_tree_.assign(map.sectors.size(), 0);
  for (const TBspSeg& s : bsp_.segs)
    if (s.line >= 0 && s.line < line_count_) line_in_tree_[static_cast<size_t>(s.line)] = 1;
  for (const TBspSubsector& s : bsp_.subsectors)
    if (s.sector >= 0 && s.sector < sector_count_) sector_in_tree_[static_cast<size_t>(s.sector)] = 1;
}

bool TBspVisibility::Hidden(double from, double to) const {
  // The interval starting at or before from must reach to.
  auto it = hidden_.upper_bound(from);
  if (it == hidden_.begin()) return false;
  --it;
  return it->second >= to;
}

void TBspVisibility::Hide(double from, double to) {
  auto it = hidden_.upper_bound(from);
  if (it != hidden_.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= from) {
      from = prev->first;
      to = std::max(to, prev->second);
      it = hidden_.erase(prev);
    }
  }
  while (it != hidden_.end() && it->first <= to) {
    to = std::max(to, it->second);
    it = hidden_.erase(it);
  }
  hidden_.emplace(from, to);
}

int TBspVisibility::ClipToView(double start, double span, double out[2][2]) const {
  const double half = eye_.half_width;
  int n = 0;
  if (half >= kPi) {
    // Every direction: an interval past pi goes on from -pi.
    const double end = start + span;
    out[n][0] = start, out[n][1] = std::min(end, kPi), ++n;
    if (end > kPi) out[n][0] = -kPi, out[n][1] = end - 2 * kPi, ++n;
    return n;
  }
  for (double shift : {0.0, -2 * kPi}) {
    const double a = std::max(start + shift, -half), b = std::min(start + span + shift, half);
    if (a <= b) out[n][0] = a, out[n][1] = b, ++n;
  }
  return n;
}

bool TBspVisibility::BoxVisible(const TBspBox& box) const {
  const double x = eye_.x, y = eye_.y;
  if (x >= box.left && x <= box.right && y >= box.bottom && y <= box.top) return true;
  // The box's silhouette from the eye: the two corners farthest apart in angle.
  const double cx[4] = {box.left, box.right, box.right, box.left}, cy[4] = {box.bottom, box.bottom, box.top, box.top};
  const double mid = std::atan2((box.top + box.bottom) / 2 - y, (box.left + box.right) / 2 - x);
  double lo = 0, hi = 0;
  for (int i = 0; i < 4; ++i) {
    const double a = Wrap(std::atan2(cy[i] - y, cx[i] - x) - mid);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
  }
  if (hi - lo >= kPi) return true;
  double parts[2][2];
  const int n = ClipToView(Wrap(mid + lo - eye_.angle), hi - lo, parts);
  for (int i = 0; i < n; ++i)
    if (!Hidden(parts[i][0], parts[i][1])) return true;
  return false;
}

void TBspVisibility::VisitSubsector(int32_t index) {
  const TBspSubsector& sub = bsp_.subsectors[static_cast<size_t>(index)];
  const int32_t rank = subsectors_visited_++;
  if (sub.sector >= 0 && sub.sector < sector_count_ && sector_seen_[static_cast<size_t>(sub.sector)] != stamp_) {
    sector_seen_[static_cast<size_t>(sub.sector)] = stamp_;
    sector_rank_[static_cast<size_t>(sub.sector)] = rank;
  }
  for (int32_t k = 0; k < sub.seg_count; ++k) {
    const TBspSeg& s = bsp_.segs[static_cast<size_t>(sub.first_seg + k)];
    const double a1 = std::atan2(s.y1 - eye_.y, s.x1 - eye_.x), a2 = std::atan2(s.y2 - eye_.y, s.x2 - eye_.x);
    // The front of a seg sees its first vertex on the left: from the second
    // vertex counter-clockwise to the first, less than half a turn.
    const double span = Positive(a1 - a2);
    if (span >= kPi || span == 0) continue;
    double parts[2][2];
    const int n = ClipToView(Wrap(a2 - eye_.angle), span, parts);
    bool seen = false;
    for (int i = 0; i < n; ++i) seen = seen || !Hidden(parts[i][0], parts[i][1]);
    if (!seen) continue;
    if (line_seen_[static_cast<size_t>(s.line)] != stamp_) {
      line_seen_[static_cast<size_t>(s.line)] = stamp_;
      line_rank_[static_cast<size_t>(s.line)] = rank;
    }
    // One-sided lines and closed doors hide what lies behind them.
    const TLineInfo& l = lines_[static_cast<size_t>(s.line)];
    const int32_t front = l.front_sector[s.side], back = l.front_sector[s.side ^ 1];
    bool solid = back < 0 || front < 0;
    if (!solid) {
      const TMapSector& f = sectors_[static_cast<size_t>(front)];
      const TMapSector& b = sectors_[static_cast<size_t>(back)];
      solid = b.ceiling <= f.floor || b.floor >= f.ceiling;
    }
    if (solid)
      for (int i = 0; i < n; ++i) Hide(parts[i][0], parts[i][1]);
  }
}

void TBspVisibility::Visit(const TBspEye& eye) {
  eye_ = eye;
  eye_.angle = Wrap(eye.angle);
  if (!(eye_.half_width < kPi)) eye_.half_width = kPi;  // NaN too
  if (++stamp_ == 0) {
    // The stamps went round: clear the marks once.
    std::fill(line_seen_.begin(), line_seen_.end(), 0);
    std::fill(sector_seen_.begin(), sector_seen_.end(), 0);
    stamp_ = 1;
  }
  hidden_.clear();
  subsectors_visited_ = 0;
  // Front to back without recursion (a hostile tree may be 32,000 deep): the
  // back child's box is checked when it is taken off the stack, after the
  // front has hidden what it hides.
  steps_.assign(1, TStep{bsp_.root, nullptr});
  while (!steps_.empty()) {
    const TStep step = steps_.back();
    steps_.pop_back();
    if (step.box && !BoxVisible(*step.box)) continue;
    if (step.child & kBspSubsector) {
      VisitSubsector(step.child & ~kBspSubsector);
      continue;
    }
    const TBspNode& n = bsp_.nodes[static_cast<size_t>(step.child)];
    // The side of the partition the eye is on comes first, as the game has it.
    int side;
    if (n.dx == 0 && n.dy == 0)
      side = 0;
    else
      side = (eye_.y - n.y) * n.dx >= n.dy * (eye_.x - n.x) ? 1 : 0;
    steps_.push_back({n.child[side ^ 1], &n.box[side ^ 1]});
    steps_.push_back({n.child[side], &n.box[side]});
  }
}

}  // namespace kestrane
