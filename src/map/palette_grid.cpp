// The grid of the palette search: for every cell, the entries that can be
// nearest to some point of it.
//
// Every test below is on the side of keeping an entry. The distances a
// search computes differ from the exact ones by a few units in the last
// place; each test keeps a slack far above that, and each cell is widened a
// little so that a query whose cell number was rounded across a boundary
// still lies in the cell it is sent to.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include "common/parallel.h"
#include "map/palette_grid.h"

namespace {

// How fine the coarse grid is: cells an entry and queries a cell are worth,
// tuned on photographs so that the build stays small beside the queries.
constexpr double kCellsPerEntry = 32.0;
constexpr double kQueriesPerCell = 1024.0;
constexpr double kMaxCells = 1 << 16;
constexpr double kMinCells = 512;
// Cells an entry and queries a cell are worth in a lazy grid: most of its
// cells are never built, but each one that is costs some dozens of walks.
constexpr double kLazyCellsPerEntry = 32.0;
constexpr double kLazyQueriesPerCell = 32.0;
// How much finer a grid is made, as far as its queries pay for it, once
// the figures above say a grid pays at all: its lists are shorter (a list
// too long to be held in place costs a diffused pixel a detour).
constexpr double kRefine = 4.0;
// The candidates are gathered on a coarse grid, each of whose cells is then
// cut into kSplit^3 cells of the grid that is searched.
constexpr int kSplit = 2;

// The grid reaches this fraction of the palette's widest spread beyond the
// palette on every side: diffused colours overshoot the palette a little.
constexpr double kGridPad = 0.25;

// Relative slack of every comparison, and the widening of a cell as a
// fraction of its width.
constexpr double kSlack = 1e-9;
constexpr double kCellMargin = 1e-4;
// Absolute slack, for distances near the smallest doubles.
constexpr double kTiny = 1e-300;

// Entries each candidate is tested against for domination.
constexpr int kDominators = 8;

// Cells a part of the parallel build.
constexpr int64_t kCellGrain = 64;

struct Box {
  double lo[3], hi[3];
};

// Squared distances from c to the nearest and the farthest point of b.
void BoxDistances(const double* c, const Box& b, double* nearest, double* farthest) {
  double n = 0.0, f = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double below = b.lo[a] - c[a], above = c[a] - b.hi[a];
    const double gap = below > 0.0 ? below : (above > 0.0 ? above : 0.0);
    const double far = std::max(std::fabs(c[a] - b.lo[a]), std::fabs(c[a] - b.hi[a]));
    n += gap * gap;
    f += far * far;
  }
  *nearest = n;
  *farthest = f;
}

// The entries that can be nearest to a point of b, by distance alone: the
// answer for a point v of b is at least as near to v as the entry e nearest
// to b's centre, which is at most farthest(e) from v, so the answer lies
// within that distance of b.
void Ball(const PaletteGrid& s, const Box& b, std::vector<int32_t>* out) {
  const double mid[3] = {0.5 * (b.lo[0] + b.hi[0]), 0.5 * (b.lo[1] + b.hi[1]),
                         0.5 * (b.lo[2] + b.hi[2])};
  const int32_t e = NearestByWalk(s, mid[0], mid[1], mid[2], DBL_MAX, 0, -1);
  double unused, bound;
  BoxDistances(s.entries[s.slotOf[e]].c, b, &unused, &bound);
  bound = bound * (1.0 + kSlack) + kTiny;
  const double reach = std::sqrt(bound) * (1.0 + kSlack);
  const int ax = s.axis;
  const PaletteEntry* sorted = s.entries.data();
  const int K = static_cast<int>(s.entries.size());
  const int from = static_cast<int>(
      std::lower_bound(sorted, sorted + K, b.lo[ax] - reach,
                       [ax](const PaletteEntry& p, double k) { return p.c[ax] < k; }) -
      sorted);
  out->clear();
  for (int j = from; j < K && sorted[j].c[ax] <= b.hi[ax] + reach; ++j) {
    double nearest, unusedFar;
    BoxDistances(sorted[j].c, b, &nearest, &unusedFar);
    if (nearest <= bound) out->push_back(sorted[j].pos);
  }
}

// Appends to out, ascending, the entries of pool that no other entry of pool
// beats everywhere in b. An entry j is nearer than k to
// every point x of b when |x - j|^2 - |x - k|^2 < 0 throughout. That
// difference is linear in x, so its largest value over b is at a corner:
// with m the centre and h the half-widths, (|m - j|^2 - |m - k|^2) +
// 2 * sum(h * |j - k|). The slack is taken of the largest squared distances
// from the two entries to b.
void Undominated(const PaletteGrid& s, const Box& b, const std::vector<int32_t>& pool,
                 std::vector<int32_t>* out) {
  double mid[3], half[3];
  for (int a = 0; a < 3; ++a) {
    mid[a] = 0.5 * (b.lo[a] + b.hi[a]);
    half[a] = 0.5 * (b.hi[a] - b.lo[a]);
  }
  // Each entry's values are taken once: its components, their distances
  // from the centre along each axis, and its squared distance from it.
  struct Candidate {
    double c[3], off[3], d;
    int32_t k;
  };
  const int n = static_cast<int>(pool.size());
  // Kept from call to call: a lazy grid's cells are built one by one.
  thread_local std::vector<Candidate> cand;
  cand.resize(n);
  for (int i = 0; i < n; ++i) {
    Candidate& e = cand[i];
    e.k = pool[i];
    for (int a = 0; a < 3; ++a) {
      e.c[a] = s.component[a][e.k];
      e.off[a] = std::fabs(mid[a] - e.c[a]);
    }
    const double x = mid[0] - e.c[0], y = mid[1] - e.c[1], z = mid[2] - e.c[2];
    e.d = (x * x + y * y) + z * z;
  }
  // The likeliest to beat the others are the entries nearest to the centre.
  const int strong = std::min(kDominators, n);
  std::partial_sort(cand.begin(), cand.begin() + strong, cand.end(),
                    [](const Candidate& x, const Candidate& y) { return x.d < y.d; });
  const size_t start = out->size();
  for (const Candidate& e : cand) {
    bool beaten = false;
    for (int t = 0; t < strong && !beaten; ++t) {
      const Candidate& j = cand[t];
      if (j.k == e.k) continue;
      double spread = 0.0, size = 0.0;
      for (int a = 0; a < 3; ++a) {
        spread += half[a] * std::fabs(j.c[a] - e.c[a]);
        size += half[a] * ((e.off[a] + j.off[a]) + half[a]);
      }
      const double most = (j.d - e.d) + 2.0 * spread;
      beaten = most + kSlack * ((j.d + e.d) + 2.0 * size) + kTiny < 0.0;
    }
    if (!beaten) out->push_back(e.k);
  }
  std::sort(out->begin() + start, out->end());
}

// Box of cell `at` of a grid starting at low with cells of `width`, widened.
Box CellBox(const double* low, const double* width, const double* at) {
  Box b;
  for (int a = 0; a < 3; ++a) {
    b.lo[a] = low[a] + (at[a] - kCellMargin) * width[a];
    b.hi[a] = low[a] + ((at[a] + 1.0) + kCellMargin) * width[a];
  }
  return b;
}

// The lists of the kSplit^3 cells of the grid inside a cell of the coarse
// grid the candidates are first gathered on, one after another in the
// order of their fine cell numbers (axis 2 fastest).
struct CellResult {
  std::vector<int32_t> list;
  int32_t counts[kSplit * kSplit * kSplit];
};

void BuildCell(const PaletteGrid& s, const double* low, const double* width, const int* at,
               CellResult* r, std::vector<int32_t>* pool, std::vector<int32_t>* parent) {
  const double cellAt[3] = {static_cast<double>(at[0]), static_cast<double>(at[1]),
                            static_cast<double>(at[2])};
  const Box box = CellBox(low, width, cellAt);
  parent->clear();
  Ball(s, box, pool);
  Undominated(s, box, *pool, parent);
  // Never empty (the entry nearest to the centre is beaten nowhere), but an
  // empty list would answer nothing.
  if (parent->empty()) *parent = *pool;
  // A fine cell's candidates are among its coarse cell's.
  r->list.clear();
  double fineWidth[3];
  for (int a = 0; a < 3; ++a) fineWidth[a] = width[a] / kSplit;
  int n = 0;
  for (int i = 0; i < kSplit; ++i)
    for (int j = 0; j < kSplit; ++j)
      for (int k = 0; k < kSplit; ++k) {
        // Fine cell (i, j, k) of cell `at`, in units of fine cells from low.
        const double fineAt[3] = {cellAt[0] * kSplit + i, cellAt[1] * kSplit + j,
                                  cellAt[2] * kSplit + k};
        const size_t before = r->list.size();
        // A list held in place costs a query the same however short, so
        // one that fits needs no cutting down.
        if (parent->size() <= static_cast<size_t>(kInline)) {
          r->list.insert(r->list.end(), parent->begin(), parent->end());
        } else {
          Undominated(s, CellBox(low, fineWidth, fineAt), *parent, &r->list);
          if (r->list.size() == before)
            r->list.insert(r->list.end(), parent->begin(), parent->end());
        }
        r->counts[n++] = static_cast<int32_t>(r->list.size() - before);
      }
}

// Where the lists of a coarse cell too long to be held in place go: their
// entries from overflow[entries] on and their lanes from
// overflowLanes[lanes] on, in the order of the fine cells.
struct Room {
  size_t entries = 0, lanes = 0;
};

// The room lists of these counts take beyond those held in place.
Room RoomOf(const int32_t* counts, bool lanes) {
  constexpr int G = PaletteGrid::kOverflowLanes;
  Room room;
  for (int n = 0; n < kSplit * kSplit * kSplit; ++n)
    if (const int32_t count = counts[n]; count > kInline) {
      room.entries += count;
      if (lanes) room.lanes += size_t{3} * G * ((count + G - 1) / G);
    }
  return room;
}

GridList MakeList(const PaletteGrid& s, const int32_t* list, int count, Room* room) {
  GridList out{count, {}};
  if (count > kInline) {
    out.pos[0] = static_cast<int32_t>(room->entries);
    std::copy(list, list + count, s.overflow.begin() + room->entries);
    room->entries += count;
    return out;
  }
  for (int j = 0; j < kInline; ++j) out.pos[j] = list[std::min(j, count - 1)];
  return out;
}

// The lanes of a cell's list (see PaletteGrid).
void StoreLanes(const PaletteGrid& s, size_t cell, Room* room) {
  GridList& l = s.lists[cell];
  if (l.count <= kInline) {
    double* lanes = s.cellLanes + cell * PaletteGrid::kCellLanes;
    for (int e = 0; e < PaletteGrid::kLaneEntries; ++e)
      for (int a = 0; a < 3; ++a)
        lanes[a * PaletteGrid::kLaneEntries + e] = s.component[a][l.pos[std::min(e, kInline - 1)]];
    return;
  }
  constexpr int G = PaletteGrid::kOverflowLanes;
  l.pos[1] = static_cast<int32_t>(room->lanes);
  double* out = s.overflowLanes.data() + room->lanes;
  const int32_t* p = s.overflow.data() + l.pos[0];
  for (int g = 0; g < l.count; g += G)
    for (int a = 0; a < 3; ++a)
      for (int e = 0; e < G; ++e) *out++ = s.component[a][p[std::min(g + e, l.count - 1)]];
  room->lanes = static_cast<size_t>(out - s.overflowLanes.data());
}

// Stores the lists of coarse cell `at` (r) into its fine cells, the long
// ones from `room` on; fine[a] is the number of fine cells along axis a.
// Cells of one grid may be stored at once on several threads, each in
// room of its own.
void StoreCell(const PaletteGrid& s, const size_t* at, const int* fine, const int32_t* list,
               const int32_t* counts, Room room) {
  int n = 0;
  for (int i = 0; i < kSplit; ++i)
    for (int j = 0; j < kSplit; ++j)
      for (int k = 0; k < kSplit; ++k) {
        const size_t cell =
            ((at[0] * kSplit + i) * fine[1] + (at[1] * kSplit + j)) * fine[2] + at[2] * kSplit + k;
        s.lists[cell] = MakeList(s, list, counts[n], &room);
        if (s.cellLanes) StoreLanes(s, cell, &room);
        list += counts[n++];
      }
}

} // namespace

void BuildPaletteGrid(PaletteGrid* s, const double* lo, const double* hi, double widest,
                      int64_t queries, int threads, bool lanes) {
  const int K = static_cast<int>(s->entries.size());
  const double whole =
      std::min({kCellsPerEntry * K, static_cast<double>(queries) / kQueriesPerCell, kMaxCells});
  // Searched on one thread, the grid is built where its queries go, and
  // only a small part of it ever is: it may be finer than a whole one.
  const bool lazy = threads <= 1;
  const double paid = static_cast<double>(queries) / (lazy ? kLazyQueriesPerCell : kQueriesPerCell);
  double wanted =
      !lazy ? whole : std::max(whole, std::min({kLazyCellsPerEntry * K, paid, kMaxCells}));
  if (wanted < kMinCells) return;
  wanted = std::max(wanted, std::min({wanted * kRefine, paid, kMaxCells}));
  // Far from zero the cell boundaries would blur: keep to palettes whose
  // spread is not tiny beside their magnitude, and whose distances can
  // neither overflow nor vanish.
  double magnitude = 0.0;
  for (int a = 0; a < 3; ++a) magnitude = std::max({magnitude, std::fabs(lo[a]), std::fabs(hi[a])});
  if (!(widest > 1e-6 * magnitude) || !(widest > 1e-100) || !(magnitude < 1e100)) return;

  const double pad = kGridPad * widest;
  double extent[3], low[3], width[3], volume = 1.0;
  for (int a = 0; a < 3; ++a) {
    extent[a] = (hi[a] - lo[a]) + 2.0 * pad;
    low[a] = lo[a] - pad;
    volume *= extent[a];
  }
  const double side = std::cbrt(volume / wanted);
  int dims[3];
  for (int a = 0; a < 3; ++a) {
    dims[a] = static_cast<int>(std::clamp(std::ceil(extent[a] / side), 1.0, 1024.0));
    width[a] = extent[a] / dims[a];
  }
  const size_t cells = static_cast<size_t>(dims[0]) * dims[1] * dims[2];
  int fine[3];
  for (int a = 0; a < 3; ++a) {
    fine[a] = dims[a] * kSplit;
    s->gridLow[a] = low[a];
    s->gridScale[a] = fine[a] / extent[a];
    s->gridDims[a] = fine[a];
    s->coarseLow[a] = low[a];
    s->coarseWidth[a] = width[a];
  }
  if (lanes) {
    // Not cleared: a cell's lanes are written with its list. A cache line
    // more lets them start on one.
    constexpr size_t kLine = 64 / sizeof(double);
    s->laneStore.reset(
        new double[cells * kSplit * kSplit * kSplit * PaletteGrid::kCellLanes + kLine]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(s->laneStore.get());
    s->cellLanes = s->laneStore.get() + (kLine - at / sizeof(double) % kLine) % kLine;
  }
  if (lazy) {
    s->lists.assign(cells * kSplit * kSplit * kSplit, GridList{kUnbuilt, {}});
    return;
  }

  // Each range of cells keeps its cells' lists in one buffer (one
  // allocation a cell would keep the threads waiting on the allocator):
  // cell c's from from[c] on in the buffer of its range, with its fine
  // cells' counts.
  const int64_t ranges = RangeCount(static_cast<int64_t>(cells), kCellGrain);
  std::vector<std::vector<int32_t>> built(ranges);
  std::vector<size_t> from(cells);
  std::vector<std::array<int32_t, kSplit * kSplit * kSplit>> counts(cells);
  // Coarse cell c's place along each axis.
  const auto coarseAt = [&dims](int64_t c) {
    const size_t i = static_cast<size_t>(c);
    return std::array<size_t, 3>{i / (size_t(dims[1]) * dims[2]), i / dims[2] % dims[1],
                                 i % dims[2]};
  };
  ParallelParts(threads, ranges, [&](int64_t part) {
    const IndexRange range = RangeOf(static_cast<int64_t>(cells), kCellGrain, part);
    std::vector<int32_t> pool, parent;
    CellResult r;
    for (int64_t c = range.begin; c < range.end; ++c) {
      const std::array<size_t, 3> at = coarseAt(c);
      const int coarse[3] = {int(at[0]), int(at[1]), int(at[2])};
      BuildCell(*s, low, width, coarse, &r, &pool, &parent);
      from[c] = built[part].size();
      built[part].insert(built[part].end(), r.list.begin(), r.list.end());
      std::copy(std::begin(r.counts), std::end(r.counts), counts[c].begin());
    }
  });

  // The long lists in the order of the cells, as one thread would store
  // them, each cell's room known before any is stored.
  std::vector<Room> room(cells);
  Room total;
  for (size_t c = 0; c < cells; ++c) {
    room[c] = total;
    const Room need = RoomOf(counts[c].data(), lanes);
    total.entries += need.entries;
    total.lanes += need.lanes;
  }
  s->overflow.resize(total.entries);
  s->overflowLanes.resize(total.lanes);
  s->lists.resize(cells * kSplit * kSplit * kSplit);
  ParallelParts(threads, ranges, [&](int64_t part) {
    const IndexRange range = RangeOf(static_cast<int64_t>(cells), kCellGrain, part);
    for (int64_t c = range.begin; c < range.end; ++c) {
      StoreCell(*s, coarseAt(c).data(), fine, built[part].data() + from[c], counts[c].data(),
                room[c]);
    }
  });
}

void BuildGridCell(const PaletteGrid& s, size_t cell) {
  const int* fine = s.gridDims;
  const size_t at[3] = {cell / (static_cast<size_t>(fine[1]) * fine[2]) / kSplit,
                        cell / fine[2] % fine[1] / kSplit, cell % fine[2] / kSplit};
  const int coarse[3] = {static_cast<int>(at[0]), static_cast<int>(at[1]), static_cast<int>(at[2])};
  thread_local CellResult r;
  thread_local std::vector<int32_t> pool, parent;
  BuildCell(s, s.coarseLow, s.coarseWidth, coarse, &r, &pool, &parent);
  const Room room{s.overflow.size(), s.overflowLanes.size()};
  const Room need = RoomOf(r.counts, s.cellLanes != nullptr);
  s.overflow.resize(room.entries + need.entries);
  s.overflowLanes.resize(room.lanes + need.lanes);
  StoreCell(s, at, fine, r.list.data(), r.counts, room);
}

int32_t NearestInNewCell(const PaletteGrid& search, size_t cell, double v0, double v1, double v2,
                         double best, int32_t bestPos) {
  BuildGridCell(search, cell);
  int32_t answer = bestPos;
  NearestInGrid(search, v0, v1, v2, best, bestPos, &answer); // the cell is built now
  return answer;
}
