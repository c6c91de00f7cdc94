// Optimal-parse deflate. Per segment: at every position the matches a binary
// tree finds are kept, each longer than the one before; a greedy parse gives
// the first statistics; each pass then cuts blocks where the statistics change
// and finds the cheapest parse under every block's costs; the last parse is
// written with each block's own Huffman codes (or the fixed ones when they
// are smaller). Costs are fixed-point bits, so no libm rounding can steer a
// choice.
#include "formats/png_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "common/parallel.h"

namespace {

constexpr int kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kHashBits = 16;
// Blocks are cut at multiples of this many symbols.
constexpr int kUnit = 1024;

constexpr int kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kLitLen = 286, kDist = 30, kEnd = 256;

// A symbol of a parse: a literal (dist 0, len the byte) or a match.
struct Sym {
  uint16_t len, dist;
};

int len_code(int len) { // 0..28, the symbol less 257
  int c = 0;
  while (c < 28 && kLenBase[c + 1] <= len) ++c;
  return c;
}

int dist_code(int d) {
  if (d <= 4) return d - 1;
  const int x = d - 1;
  const int nb = 31 - __builtin_clz(unsigned(x));
  return 2 * nb + ((x >> (nb - 1)) & 1);
}

struct Tables {
  uint8_t len_code[kMaxMatch + 1];
  uint32_t log2[65536]; // log2(i) in 1/65536 bits; [0] unused
  Tables();
};

// log2(x) in 1/65536 bits by repeated squaring of the mantissa: integers
// only, the same on every machine.
uint32_t log2_fixed(uint64_t x) {
  const int n = 63 - __builtin_clzll(x);
  uint64_t m = n >= 62 ? x >> (n - 62) : x << (62 - n); // [1, 2) as 2^62 units
  uint32_t frac = 0;
  for (int bit = 15; bit >= 0; --bit) {
    const uint64_t sq = uint64_t((unsigned __int128)m * m >> 62);
    if (sq >= uint64_t(1) << 63) {
      frac |= 1u << bit;
      m = sq >> 1;
    } else {
      m = sq;
    }
  }
  return uint32_t(n) << 16 | frac;
}

Tables::Tables() {
  for (int l = 0; l <= kMaxMatch; ++l) len_code[l] = uint8_t(l < kMinMatch ? 0 : ::len_code(l));
  log2[0] = 0;
  for (uint32_t i = 1; i < 65536; ++i) log2[i] = log2_fixed(i);
}

const Tables& tables() {
  static const Tables t;
  return t;
}

uint32_t lg(uint64_t x) { return x < 65536 ? tables().log2[x] : log2_fixed(x); }

constexpr int kRejoin = 4;
// The deepest walk of any effort.
constexpr int kMaxDepth = 32;
// The longest match taken from a table of last positions.
constexpr int kLongestShort = 5;
// How many positions ahead the match tables are fetched.
constexpr int kAhead = 8;

// How hard a segment is worked.
struct Effort {
  // The data is compressed in segments of this many bytes, each of which
  // first puts the window before it (up to 32 KiB) into its match tree.
  size_t segment;
  // How many nodes of the match tree a position visits; the window's
  // positions, which are only put into the tree, window_depth.
  int depth, window_depth;
  // Lengths up to this are all tried at every position; longer ones only at
  // the ends of the matches found, which keeps flat areas cheap.
  int all_lengths;
  // A match at least this long is taken whole: the parse tries no shorter
  // length of it, and the positions it covers record no matches of their own.
  int nice;
  // Parses after the greedy one.
  int passes;
  // Whether the positions inside a match taken whole stay out of the match
  // tree, all but its last kRejoin: much faster on long repeats, at the cost
  // of the matches they would have offered later. (The last ones keep the
  // nearest copy of a run in reach: without them a run of one byte goes on
  // at a distance of 64 or more, 10 bits a match instead of 2.)
  bool skip_covered;
  // The tree holds the strings by their first key bytes (3 to 8); matches
  // of 3 to key - 1 bytes (5 at most) come from the last position sharing
  // as many alone. Trees of longer keys are smaller and quicker to search,
  // and the nearest short match is the one a parse wants.
  int key;
};

// The smallest files: on photographs twice the depth gains under 0.1% for a
// third more time, and a third parse under 0.1%. Segments of 128 KiB share
// even a small photograph among threads; restarting the statistics costs
// about 0.02%.
constexpr Effort kBest = {size_t(1) << 17, 32, 32, 32, kMaxMatch + 1, 2, false, 3};
// About 2x faster for files 1.6% larger on photographs: a tree keyed by eight
// bytes searched six deep (the short matches, most of a dithered image's,
// come from the tables), one parse after the greedy one (the second gains
// about 0.8%), long repeats taken whole, and segments twice as long, whose
// windows are a smaller share of the work. Keyed by four bytes and searched
// twelve deep, files are 0.1% smaller for a tenth more time.
constexpr Effort kNormal = {size_t(1) << 18, 6, 3, 16, 64, 1, true, 8};

// --- Matches ---------------------------------------------------------------

// Matches at each position of a segment, as (len, dist) with the length
// rising: any entry serves every length up to its own, and the first with
// len >= L is the nearest match of length L the search met.
struct Matches {
  std::vector<uint32_t> start; // per position, into entry; one extra at the end
  std::vector<uint32_t> entry; // entry_of(dist, len)
};

// The buffers of a segment's work, kept from one segment to the next: fresh
// ones would cost a thread as much in page faults as in work.
struct Scratch {
  std::vector<uint8_t> buf;
  std::vector<int32_t> head, child;
  std::vector<int32_t> last[kLongestShort - kMinMatch + 1]; // the short matches' tables
  Matches matches;
  std::vector<uint64_t> cost;
  std::vector<uint32_t> step; // len | dist << 16, stored whole
};

int match_length(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + __builtin_ctzll(x ^ y) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

uint32_t hash3(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// The first k bytes, 3 to 8, hashed.
uint32_t hash_of(const uint8_t* p, int k) {
  if (k == 3) return hash3(p);
  if (k == 4) return hash4(p);
  uint64_t v;
  std::memcpy(&v, p, 8);
  v <<= 64 - 8 * k;
  return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

// A match as Matches keeps it: its distance's code, the distance and the
// length, so that the parse need not find the code again.
uint32_t entry_of(uint32_t dist, int len) {
  return uint32_t(dist_code(int(dist))) << 24 | dist << 9 | uint32_t(len);
}

// Puts the match (dist, len) among a position's matches e[b, end), which
// rise in both, where it is the nearest of its length, and drops those it
// makes useless.
void offer(std::vector<uint32_t>* e, uint32_t b, uint32_t dist, int len) {
  if (len < kMinMatch) return;
  uint32_t j = b; // the first at least as far
  while (j < e->size() && ((*e)[j] >> 9 & 0x7FFF) < dist) ++j;
  if (j > b && int((*e)[j - 1] & 511) >= len) return; // a nearer one as long
  uint32_t k = j;                                     // past those as far and no longer
  while (k < e->size() && int((*e)[k] & 511) <= len) ++k;
  const uint32_t v = entry_of(dist, len);
  if (k == j) {
    e->insert(e->begin() + j, v);
  } else {
    (*e)[j] = v;
    e->erase(e->begin() + j + 1, e->begin() + k);
  }
}

// Matches for data[begin, end), which may reach back to data[begin - kWindow]
// but never past end. A binary tree of the window's strings, rooted by the
// hash of their first key bytes and re-rooted at each new position, leads
// from the nearest candidates to those that share ever longer prefixes.
void find_matches(const uint8_t* data, size_t begin, size_t end, const Effort& effort,
                  Scratch* scratch) {
  const size_t lo = begin > size_t(kWindow) ? begin - kWindow : 0;
  // A margin of zeros lets every comparison run to the full length; lengths
  // are cut to the segment when recorded.
  std::vector<uint8_t>& buf = scratch->buf;
  buf.resize(end - lo + kMaxMatch + 8);
  std::memcpy(buf.data(), data + lo, end - lo);
  std::fill(buf.begin() + long(end - lo), buf.end(), 0);
  const uint8_t* base = buf.data();
  const int32_t first = int32_t(begin - lo), last = int32_t(end - lo);
  // A node's children are written when it enters the tree, before anything
  // can lead to it: only the roots need clearing.
  std::vector<int32_t>& head = scratch->head;
  std::vector<int32_t>& child = scratch->child;
  head.assign(size_t(1) << kHashBits, -1);
  child.resize(2 * kWindow);
  // The tables of the short matches, the longest first.
  const int shortest = kMinMatch, longest = std::min(effort.key - 1, kLongestShort);
  for (int k = longest; k >= shortest; --k)
    scratch->last[k - kMinMatch].assign(size_t(1) << kHashBits, -1);
  Matches* m = &scratch->matches;
  m->start.assign(size_t(last - first) + 1, 0);
  m->entry.clear();
  int32_t covered = first; // positions below it lie inside a match taken whole
  for (int32_t pos = 0; pos < last; ++pos) {
    if (effort.skip_covered && pos >= first && pos < covered - kRejoin) {
      m->start[size_t(pos - first) + 1] = uint32_t(m->entry.size());
      continue;
    }
    const int limit = std::min(kMaxMatch, last - pos);
    const uint8_t* in = base + pos;
    // The tables are read at random: their slots for a later position are
    // fetched while this one is worked (4% faster).
    __builtin_prefetch(&head[hash_of(in + kAhead, effort.key)], 1);
    for (int k = longest; k >= shortest; --k)
      __builtin_prefetch(&scratch->last[k - kMinMatch][hash_of(in + kAhead, k)], 1);
    const uint32_t h = hash_of(in, effort.key);
    int32_t cur = head[h];
    head[h] = pos;
    int32_t* lt = &child[2 * (size_t(pos) & (kWindow - 1))];
    int32_t* gt = lt + 1;
    int len_lt = 0, len_gt = 0, len = 0;
    const bool records = pos >= covered;
    int recorded = records ? kMinMatch - 1 : kMaxMatch + 1; // none is longer
    // The walk takes its side by selects, not branches: which way a string
    // goes is a coin toss the processor would miss half the time.
    uint32_t found[kMaxDepth];
    int nfound = 0;
    for (int depth = pos < first ? effort.window_depth : effort.depth;; --depth) {
      if (cur < 0 || pos - cur >= kWindow || depth == 0) {
        *lt = *gt = -1;
        break;
      }
      const uint8_t* mp = base + cur;
      int32_t* node = &child[2 * (size_t(cur) & (kWindow - 1))];
      // cur shares the prefix both sides of the path share.
      len += match_length(mp + len, in + len, kMaxMatch - len);
      const int cut = std::min(len, limit);
      found[nfound] = uint32_t(pos - cur) << 9 | uint32_t(cut);
      const bool longer = cut > recorded;
      nfound += longer;
      recorded = longer ? cut : recorded;
      if (len >= kMaxMatch) {
        *lt = node[0];
        *gt = node[1];
        break;
      }
      const bool less = mp[len] < in[len];
      const int32_t smaller = node[0], larger = node[1];
      *(less ? lt : gt) = cur;
      lt = less ? node + 1 : lt;
      gt = less ? gt : node;
      len_lt = less ? len : len_lt;
      len_gt = less ? len_gt : len;
      cur = less ? larger : smaller;
      len = std::min(len_lt, len_gt);
    }
    const uint32_t b = uint32_t(m->entry.size());
    for (int j = 0; j < nfound; ++j)
      m->entry.push_back(entry_of(found[j] >> 9, int(found[j] & 511)));
    for (int k = longest; k >= shortest; --k) {
      std::vector<int32_t>& table = scratch->last[k - kMinMatch];
      const uint32_t hk = hash_of(in, k);
      const int32_t near = table[hk];
      table[hk] = pos;
      if (!records || near < 0 || pos - near >= kWindow) continue;
      const int n = std::min(match_length(base + near, in, kMaxMatch), limit);
      offer(&m->entry, b, uint32_t(pos - near), n);
      recorded = std::max(recorded, n);
    }
    if (records && recorded >= effort.nice) covered = pos + recorded;
    if (pos >= first) m->start[size_t(pos - first) + 1] = uint32_t(m->entry.size());
  }
}

// --- Costs -----------------------------------------------------------------

struct Histogram {
  uint32_t ll[kLitLen] = {}, d[kDist] = {};
};

void count(const Sym* s, size_t n, Histogram* h) {
  const Tables& t = tables();
  for (size_t i = 0; i < n; ++i) {
    if (s[i].dist == 0) {
      ++h->ll[s[i].len];
    } else {
      ++h->ll[257 + t.len_code[s[i].len]];
      ++h->d[dist_code(s[i].dist)];
    }
  }
}

// Bits of a symbol of count f among 2^lg_total: log2(total / f), one bit at least;
// one bit more than a single occurrence when unseen.
uint32_t symbol_cost(uint32_t f, uint32_t lg_total) {
  const uint32_t c = f ? lg_total - lg(f) : lg_total + 65536;
  return std::max<uint32_t>(c, 65536);
}

// The cost of each symbol of a block, in 1/65536 bits, extra bits included.
struct Model {
  uint32_t lit[256], len[kMaxMatch + 1], dist[kDist];
  explicit Model(const Histogram& h) {
    uint32_t tl = 1, td = 0; // the end-of-block code
    for (uint32_t f : h.ll) tl += f;
    for (uint32_t f : h.d) td += f;
    const uint32_t lgl = lg(tl), lgd = lg(td ? td : 1);
    for (int b = 0; b < 256; ++b) lit[b] = symbol_cost(h.ll[b], lgl);
    uint32_t code[29];
    for (int c = 0; c < 29; ++c)
      code[c] = symbol_cost(h.ll[257 + c], lgl) + (uint32_t(kLenExtra[c]) << 16);
    for (int l = 0; l <= kMaxMatch; ++l) len[l] = l < kMinMatch ? 0 : code[tables().len_code[l]];
    for (int c = 0; c < kDist; ++c)
      dist[c] = symbol_cost(h.d[c], lgd) + (uint32_t(kDistExtra[c]) << 16);
  }
};

// Estimated bits of a block with these counts: entropy, extra bits, and a
// guess at its header (a fixed part and a few bits per code used).
uint64_t estimate(const Histogram& h) {
  uint64_t tl = 0, td = 0, bits = 0, used = 0;
  for (uint32_t f : h.ll) tl += f;
  for (uint32_t f : h.d) td += f;
  const uint64_t lgl = lg(tl + 1), lgd = lg(td ? td : 1);
  for (int s = 0; s < kLitLen; ++s) {
    if (!h.ll[s]) continue;
    ++used;
    bits += h.ll[s] * (lgl - lg(h.ll[s]));
    if (s > 256) bits += uint64_t(h.ll[s]) * kLenExtra[s - 257] << 16;
  }
  for (int c = 0; c < kDist; ++c) {
    if (!h.d[c]) continue;
    ++used;
    bits += h.d[c] * (lgd - lg(h.d[c])) + (uint64_t(h.d[c]) * kDistExtra[c] << 16);
  }
  return bits + (uint64_t(60 + 4 * used) << 16);
}

// --- Block cuts --------------------------------------------------------------

void add(Histogram* a, const Histogram& b, int sign) {
  for (int s = 0; s < kLitLen; ++s) a->ll[s] += uint32_t(sign) * b.ll[s];
  for (int c = 0; c < kDist; ++c) a->d[c] += uint32_t(sign) * b.d[c];
}

// Cuts the units at the single point that saves most, then each side, while
// a cut saves more than its estimated header. Returns the cuts in order.
std::vector<size_t> cuts_of(const std::vector<Histogram>& unit, const Histogram& whole) {
  struct Range {
    size_t a, b;
    Histogram h;
  };
  std::vector<Range> todo{{0, unit.size(), whole}};
  std::vector<size_t> cuts;
  while (!todo.empty()) {
    const Range r = todo.back();
    todo.pop_back();
    if (r.b - r.a < 2) continue;
    Histogram left, right = r.h, best_left;
    uint64_t best = UINT64_MAX;
    size_t at = 0;
    for (size_t k = r.a + 1; k < r.b; ++k) {
      add(&left, unit[k - 1], 1);
      add(&right, unit[k - 1], -1);
      const uint64_t c = estimate(left) + estimate(right);
      if (c < best) best = c, at = k, best_left = left;
    }
    if (best >= estimate(r.h)) continue;
    Histogram best_right = r.h;
    add(&best_right, best_left, -1);
    cuts.push_back(at);
    todo.push_back({r.a, at, best_left});
    todo.push_back({at, r.b, best_right});
  }
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// Block ends (symbol indices, the last one n) for the symbols s[0, n).
std::vector<size_t> split(const Sym* s, size_t n) {
  const size_t units = (n + kUnit - 1) / kUnit;
  std::vector<Histogram> unit(units);
  Histogram whole;
  for (size_t u = 0; u < units; ++u) {
    count(s + u * kUnit, std::min<size_t>(kUnit, n - u * kUnit), &unit[u]);
    add(&whole, unit[u], 1);
  }
  std::vector<size_t> ends;
  for (size_t c : cuts_of(unit, whole)) ends.push_back(c * kUnit);
  ends.push_back(n);
  return ends;
}

// --- Parses ------------------------------------------------------------------

std::vector<Sym> greedy(const uint8_t* p, size_t n, const Matches& m) {
  std::vector<Sym> out;
  for (size_t i = 0; i < n;) {
    const uint32_t b = m.start[i], e = m.start[i + 1];
    if (b == e) {
      out.push_back({p[i], 0});
      ++i;
    } else {
      const uint32_t x = m.entry[e - 1];
      out.push_back({uint16_t(x & 511), uint16_t(x >> 9 & 0x7FFF)});
      i += x & 511;
    }
  }
  return out;
}

// The cheapest parse of p[0, n) when the symbols starting in block k cost
// as models[k] says; block k covers positions [pos_end[k-1], pos_end[k]).
std::vector<Sym> cheapest(const uint8_t* p, size_t n, const Matches& m, const Effort& effort,
                          const std::vector<Model>& models, const std::vector<size_t>& pos_end,
                          Scratch* scratch) {
  scratch->cost.assign(n + 1, UINT64_MAX);
  scratch->step.resize(n + 1);
  // Plain pointers: through the vectors every store would reload them.
  uint64_t* const cost = scratch->cost.data();
  uint32_t* const step = scratch->step.data();
  const uint32_t* const start = m.start.data();
  const uint32_t* const entry = m.entry.data();
  // The cost of position i is final once every earlier one is done, so it
  // is carried from one position to the next in a register rather than
  // through memory, which was the parse's longest chain.
  uint64_t c = 0;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    while (i >= pos_end[k]) ++k;
    const Model& md = models[k];
    // Equal costs keep the step found first: literals, then shorter lengths.
    const uint64_t lit = c + md.lit[p[i]], old = cost[i + 1];
    const bool by_literal = lit < old;
    step[i + 1] = by_literal ? p[i] : step[i + 1];
    const uint64_t next = by_literal ? lit : old;
    int from = kMinMatch;
    for (uint32_t e = start[i]; e < start[i + 1]; ++e) {
      const int len = int(entry[e] & 511), dist = int(entry[e] >> 9 & 0x7FFF);
      const uint64_t cd = c + md.dist[entry[e] >> 24];
      if (len >= effort.nice) from = len;
      // Every length up to all_lengths, then the match's own.
      const int top = std::min(len, effort.all_lengths);
      uint64_t* const at = cost + i;
      uint32_t* const by = step + i;
      for (int l = from; l <= top; ++l) {
        const uint64_t v = cd + md.len[l], was = at[l];
        const bool better = v < was;
        at[l] = better ? v : was;
        if (better) by[l] = uint32_t(l) | uint32_t(dist) << 16;
      }
      if (len > top && len >= from) {
        const uint64_t v = cd + md.len[len];
        if (v < at[len]) at[len] = v, by[len] = uint32_t(len) | uint32_t(dist) << 16;
      }
      from = len + 1;
    }
    c = next;
  }
  std::vector<Sym> out;
  for (size_t i = n; i > 0;) {
    const Sym sym = {uint16_t(step[i]), uint16_t(step[i] >> 16)};
    out.push_back(sym);
    i -= sym.dist ? sym.len : 1;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// One model per block of symbols, and where each block ends in the data.
void models_of(const std::vector<Sym>& s, const std::vector<size_t>& ends,
               std::vector<Model>* models, std::vector<size_t>* pos_end) {
  models->clear();
  pos_end->clear();
  size_t from = 0, pos = 0;
  for (size_t e : ends) {
    Histogram h;
    count(s.data() + from, e - from, &h);
    models->emplace_back(h);
    for (size_t i = from; i < e; ++i) pos += s[i].dist ? s[i].len : 1;
    pos_end->push_back(pos);
    from = e;
  }
  pos_end->back() = SIZE_MAX; // positions past the last cut belong to the last block
}

// --- Huffman codes -------------------------------------------------------------

// Code lengths of at most maxbits for the counts f[0, n), by package-merge;
// at least two codes (unused ones added as needed), so the code is complete.
void code_lengths(const uint32_t* f, int n, int maxbits, uint8_t* len) {
  struct Node {
    uint64_t w;
    int leaf, a, b;
  };
  std::vector<int> syms;
  for (int s = 0; s < n; ++s)
    if (f[s]) syms.push_back(s);
  for (int s = 0; syms.size() < 2; ++s)
    if (!f[s]) syms.push_back(s);
  std::sort(syms.begin(), syms.end(),
            [&](int x, int y) { return f[x] != f[y] ? f[x] < f[y] : x < y; });
  std::vector<Node> pool;
  std::vector<int> leaves, list;
  for (int s : syms) {
    leaves.push_back(int(pool.size()));
    pool.push_back({std::max<uint64_t>(f[s], 1), s, -1, -1});
  }
  list = leaves;
  for (int level = 1; level < maxbits; ++level) {
    std::vector<int> packages, merged;
    for (size_t j = 0; j + 1 < list.size(); j += 2) {
      packages.push_back(int(pool.size()));
      pool.push_back({pool[list[j]].w + pool[list[j + 1]].w, -1, list[j], list[j + 1]});
    }
    size_t x = 0, y = 0;
    while (x < leaves.size() || y < packages.size()) {
      const bool leaf =
          y == packages.size() || (x < leaves.size() && pool[leaves[x]].w <= pool[packages[y]].w);
      merged.push_back(leaf ? leaves[x++] : packages[y++]);
    }
    list.swap(merged);
  }
  std::fill(len, len + n, 0);
  std::vector<int> stack;
  for (size_t j = 0; j < 2 * syms.size() - 2; ++j) {
    stack.push_back(list[j]);
    while (!stack.empty()) {
      const Node& node = pool[stack.back()];
      stack.pop_back();
      if (node.leaf >= 0) {
        ++len[node.leaf];
      } else {
        stack.push_back(node.a);
        stack.push_back(node.b);
      }
    }
  }
}

// Canonical codes, bit-reversed for LSB-first output.
void codes_of(const uint8_t* len, int n, uint16_t* code) {
  int count[16] = {}, next[16] = {};
  for (int s = 0; s < n; ++s) ++count[len[s]];
  count[0] = 0;
  for (int b = 1, c = 0; b < 16; ++b) next[b] = c = (c + count[b - 1]) << 1;
  for (int s = 0; s < n; ++s) {
    if (!len[s]) continue;
    uint32_t c = uint32_t(next[len[s]]++), r = 0;
    for (int b = 0; b < len[s]; ++b) r = r << 1 | (c >> b & 1);
    code[s] = uint16_t(r);
  }
}

// --- Bits --------------------------------------------------------------------

// Bits in the order deflate reads them; count at most 32 a call.
struct Bits {
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  int n = 0; // bits pending in acc; below 8 after settle()
  void put(uint32_t v, int count) {
    acc |= uint64_t(v) << n;
    n += count;
    if (n >= 32) { // four bytes at a time: a byte a call was a tenth of the work
      const uint8_t b[4] = {uint8_t(acc), uint8_t(acc >> 8), uint8_t(acc >> 16),
                            uint8_t(acc >> 24)};
      bytes.insert(bytes.end(), b, b + 4);
      acc >>= 32;
      n -= 32;
    }
  }
  void settle() {
    for (; n >= 8; n -= 8, acc >>= 8) bytes.push_back(uint8_t(acc));
  }
};

// A block's header: the run-length coded code lengths and their own code.
struct Header {
  int hlit = 257, hdist = 1, hclen = 4;
  std::vector<uint8_t> rle;   // code-length symbols
  std::vector<uint8_t> extra; // their extra values
  uint8_t cl_len[19] = {};
  uint16_t cl_code[19] = {};
  uint64_t bits = 0;
};

constexpr int kClOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

void make_header(const uint8_t* ll, const uint8_t* d, Header* h) {
  h->hlit = kLitLen;
  while (h->hlit > 257 && ll[h->hlit - 1] == 0) --h->hlit;
  h->hdist = kDist;
  while (h->hdist > 1 && d[h->hdist - 1] == 0) --h->hdist;
  std::vector<uint8_t> all(ll, ll + h->hlit);
  all.insert(all.end(), d, d + h->hdist);
  auto emit = [h](uint8_t sym, uint8_t extra) { h->rle.push_back(sym), h->extra.push_back(extra); };
  for (size_t i = 0; i < all.size();) {
    const uint8_t v = all[i];
    size_t run = 1;
    while (i + run < all.size() && all[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      for (; run >= 3; run -= std::min<size_t>(run, 138)) {
        const size_t r = std::min<size_t>(run, 138);
        emit(r >= 11 ? 18 : 17, uint8_t(r >= 11 ? r - 11 : r - 3));
      }
    } else {
      emit(v, 0), --run;
      for (; run >= 3; run -= std::min<size_t>(run, 6))
        emit(16, uint8_t(std::min<size_t>(run, 6) - 3));
    }
    for (; run > 0; --run) emit(v, 0);
  }
  uint32_t f[19] = {};
  for (uint8_t s : h->rle) ++f[s];
  code_lengths(f, 19, 7, h->cl_len);
  codes_of(h->cl_len, 19, h->cl_code);
  h->hclen = 19;
  while (h->hclen > 4 && h->cl_len[kClOrder[h->hclen - 1]] == 0) --h->hclen;
  h->bits = 5 + 5 + 4 + 3 * uint64_t(h->hclen);
  for (uint8_t s : h->rle) h->bits += h->cl_len[s] + (s == 16 ? 2 : s == 17 ? 3 : s == 18 ? 7 : 0);
}

void write_header(const Header& h, Bits* out) {
  out->put(uint32_t(h.hlit - 257), 5);
  out->put(uint32_t(h.hdist - 1), 5);
  out->put(uint32_t(h.hclen - 4), 4);
  for (int i = 0; i < h.hclen; ++i) out->put(h.cl_len[kClOrder[i]], 3);
  for (size_t i = 0; i < h.rle.size(); ++i) {
    const uint8_t s = h.rle[i];
    out->put(h.cl_code[s], h.cl_len[s]);
    if (s >= 16) out->put(h.extra[i], s == 16 ? 2 : s == 17 ? 3 : 7);
  }
}

uint64_t data_bits(const Histogram& h, const uint8_t* ll, const uint8_t* d) {
  uint64_t bits = ll[kEnd];
  for (int s = 0; s < kLitLen; ++s) {
    if (s == kEnd) continue;
    bits += uint64_t(h.ll[s]) * (ll[s] + (s > 256 ? kLenExtra[s - 257] : 0));
  }
  for (int c = 0; c < kDist; ++c) bits += uint64_t(h.d[c]) * (d[c] + kDistExtra[c]);
  return bits;
}

// Writes s[0, n) as one block, with its own codes or the fixed ones,
// whichever is shorter.
void write_block(const Sym* s, size_t n, bool final, Bits* out) {
  Histogram h;
  count(s, n, &h);
  ++h.ll[kEnd];
  uint8_t ll[kLitLen + 2], d[kDist + 2];
  code_lengths(h.ll, kLitLen, 15, ll);
  code_lengths(h.d, kDist, 15, d);
  Header head;
  make_header(ll, d, &head);
  uint8_t fll[288], fd[32];
  for (int i = 0; i < 288; ++i) fll[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  std::fill(fd, fd + 32, 5);
  const bool fixed = data_bits(h, fll, fd) < head.bits + data_bits(h, ll, d);
  const uint8_t* use_ll = fixed ? fll : ll;
  const uint8_t* use_d = fixed ? fd : d;
  out->put(final ? 1 : 0, 1);
  out->put(fixed ? 1 : 2, 2);
  if (!fixed) write_header(head, out);
  uint16_t cll[288] = {}, cd[32] = {};
  codes_of(use_ll, fixed ? 288 : kLitLen, cll);
  codes_of(use_d, fixed ? 32 : kDist, cd);
  const Tables& t = tables();
  for (size_t i = 0; i < n; ++i) {
    if (s[i].dist == 0) {
      out->put(cll[s[i].len], use_ll[s[i].len]);
      continue;
    }
    const int lc = t.len_code[s[i].len], dc = dist_code(s[i].dist);
    out->put(cll[257 + lc], use_ll[257 + lc]);
    out->put(uint32_t(s[i].len - kLenBase[lc]), kLenExtra[lc]);
    out->put(cd[dc], use_d[dc]);
    out->put(uint32_t(s[i].dist - kDistBase[dc]), kDistExtra[dc]);
  }
  out->put(cll[kEnd], use_ll[kEnd]);
}

// --- Segments ------------------------------------------------------------------

Bits compress_segment(const uint8_t* data, size_t begin, size_t end, bool final,
                      const Effort& effort, Scratch* scratch) {
  find_matches(data, begin, end, effort, scratch);
  const Matches& m = scratch->matches;
  const uint8_t* p = data + begin;
  const size_t n = end - begin;
  std::vector<Sym> s = greedy(p, n, m);
  std::vector<Model> models;
  std::vector<size_t> pos_end;
  for (int pass = 0; pass < effort.passes; ++pass) {
    models_of(s, split(s.data(), s.size()), &models, &pos_end);
    s = cheapest(p, n, m, effort, models, pos_end, scratch);
  }
  Bits out;
  size_t from = 0;
  const std::vector<size_t> ends = split(s.data(), s.size());
  for (size_t e : ends) {
    write_block(s.data() + from, e - from, final && e == s.size(), &out);
    from = e;
  }
  out.settle();
  return out;
}

// Appends the bits of part, settled, to out.
void append(const Bits& part, Bits* out) {
  out->settle();
  const size_t at = out->bytes.size(), n = part.bytes.size();
  out->bytes.resize(at + n);
  uint8_t* dst = out->bytes.data() + at;
  if (out->n == 0) {
    std::memcpy(dst, part.bytes.data(), n);
  } else { // each byte shifted by the bits pending
    uint32_t acc = uint32_t(out->acc);
    for (size_t i = 0; i < n; ++i) {
      acc |= uint32_t(part.bytes[i]) << out->n;
      dst[i] = uint8_t(acc);
      acc >>= 8;
    }
    out->acc = acc;
  }
  if (part.n) out->put(uint32_t(part.acc), part.n);
}

} // namespace

std::vector<uint8_t> deflate_optimal(const uint8_t* data, size_t size, int threads,
                                     PngCompression effort) {
  const Effort& e = effort == PngCompression::best ? kBest : kNormal;
  const size_t segments = size ? (size + e.segment - 1) / e.segment : 1;
  std::vector<Bits> parts(segments);
  std::vector<uLong> adlers(segments);
  // Each worker takes the next segment until none is left, with buffers of
  // its own; a segment's bytes depend on nothing but the data.
  const int workers = int(std::min<size_t>(segments, size_t(std::max(threads, 1))));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  ParallelParts(workers, workers, [&](int64_t) {
    Scratch scratch;
    try {
      for (size_t k; !failed && (k = next++) < segments;) {
        const size_t b = k * e.segment, end = std::min(size, b + e.segment);
        if (end > b) {
          parts[k] = compress_segment(data, b, end, k + 1 == segments, e, &scratch);
          adlers[k] = adler32(adler32(0, nullptr, 0), data + b, uInt(end - b));
        } else { // no data: one empty fixed block
          parts[k].put(1, 1), parts[k].put(1, 2), parts[k].put(0, 7), parts[k].settle();
        }
      }
    } catch (...) {
      failed = true;
      throw;
    }
  });

  Bits out;
  out.put(0x78, 8); // deflate, 32K window
  out.put(0xDA, 8); // best compression; the check bits
  size_t total = 2 + 4;
  for (const Bits& part : parts) total += part.bytes.size() + 1;
  out.bytes.reserve(total);
  for (const Bits& part : parts) append(part, &out);
  out.settle();
  if (out.n) out.put(0, 8 - out.n);
  out.settle();
  uLong adler = adler32(0, nullptr, 0);
  for (size_t k = 0; k < segments && size; ++k)
    adler = adler32_combine(adler, adlers[k], z_off_t(std::min(e.segment, size - k * e.segment)));
  for (int shift = 24; shift >= 0; shift -= 8) out.put(adler >> shift & 255, 8);
  out.settle();
  return std::move(out.bytes);
}

std::vector<uint8_t> deflate_zlib(const uint8_t* data, size_t size, int threads, int level,
                                  int strategy) {
  // A megabyte a segment: the primed window costs under 0.1%.
  constexpr size_t kZlibSegment = size_t(1) << 20;
  const size_t segments = size ? (size + kZlibSegment - 1) / kZlibSegment : 1;
  std::vector<std::vector<uint8_t>> parts(segments);
  std::vector<uLong> adlers(segments, adler32(0, nullptr, 0));
  ParallelParts(threads, int64_t(segments), [&](int64_t part) {
    const size_t k = size_t(part), b = k * kZlibSegment, e = std::min(size, b + kZlibSegment);
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::bad_alloc();
    std::vector<uint8_t>& out = parts[k];
    const size_t window = std::min<size_t>(b, kWindow);
    bool ok = window == 0 || deflateSetDictionary(&z, data + b - window, uInt(window)) == Z_OK;
    out.resize(deflateBound(&z, uLong(e - b)) + 16);
    z.next_in = const_cast<Bytef*>(data + b);
    z.avail_in = uInt(e - b);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // The last segment ends the stream; the others end on a byte boundary
    // with an empty stored block, so that the next one follows whole.
    const int flush = k + 1 == segments ? Z_FINISH : Z_SYNC_FLUSH;
    ok = ok && deflate(&z, flush) == (flush == Z_FINISH ? Z_STREAM_END : Z_OK) && z.avail_in == 0;
    // Shrunk by erasing: a resize here reads to gcc as a possible growth.
    out.erase(out.begin() + (out.size() - z.avail_out), out.end());
    deflateEnd(&z);
    if (!ok) throw std::bad_alloc(); // zlib fails only for want of memory here
    adlers[k] = adler32(adlers[k], data + b, uInt(e - b));
  });
  std::vector<uint8_t> stream = {0x78, 0x9C}; // deflate, 32K window; the check bits
  size_t total = stream.size() + 4;
  for (const std::vector<uint8_t>& part : parts) total += part.size();
  stream.reserve(total);
  for (const std::vector<uint8_t>& part : parts)
    stream.insert(stream.end(), part.begin(), part.end());
  uLong adler = adler32(0, nullptr, 0);
  for (size_t k = 0; k < segments && size; ++k)
    adler =
        adler32_combine(adler, adlers[k], z_off_t(std::min(kZlibSegment, size - k * kZlibSegment)));
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(uint8_t(adler >> shift));
  return stream;
}
