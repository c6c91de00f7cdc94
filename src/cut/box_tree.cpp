// The tree of boxes and the cuts made ahead of the split loop. Every cut is
// made once, by whichever thread claims its node first; it reads and writes
// only the layout entries of its own box, and the boxes cut at the same time
// are always disjoint (a box can be cut only once it exists, that is once
// the cut of its parent is complete). Nothing a cut computes depends on when
// or where it ran, so the loop sees the same results on any number of
// threads.
#include "cut/box_tree.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

namespace {

// Cuts made ahead beyond the ones the loop will take: enough to keep every
// helper busy while the loop catches up, few enough that little is wasted
// when it stops.
int SpareCuts(int threads) { return 2 * threads; }

// Fraction of its share of the value left below which a box is not cut
// ahead.
constexpr double kShareOfCut = 0.25;

// The order in which helpers take waiting nodes: the loop's own selection
// value, so that the boxes it will take soonest are cut first.
double Value(const BoxTree& t, int x) {
  const BoxNode& n = t.nodes[x];
  return t.pp.bun == 0 ? static_cast<double>(n.span.pixels) * n.priority : n.priority;
}

void Record(void* user, Channel channel, const char* text, size_t size) {
  static_cast<std::vector<BoxNode::Line>*>(user)->push_back({channel, std::string(text, size)});
}

// The cut of node x and the priorities of its two parts.
void CutNode(BoxTree* t, int x, CutScratch& scratch) {
  BoxNode& p = t->nodes[x];
  const double dc = p.span.pixels;
  const Triple mean = {p.cache.sum[0] / dc, p.cache.sum[1] / dc, p.cache.sum[2] / dc};
  if (!p.cache.hasCov) {
    BoxCovariance(t->layout, p.span, mean, p.cache.cov);
    p.cache.hasCov = true;
  }
  double cov[3][3]; // the solver may change its argument
  std::copy(&p.cache.cov[0][0], &p.cache.cov[0][0] + 9, &cov[0][0]);
  RunContext printing;
  printing.console = {Record, &p.printed};
  BoxSpan lower, upper;
  Triple sumLower, sumUpper;
  if (CutBox(t->layout, p.span, p.cache.sum, mean, cov, t->omh, false, scratch, &lower, &upper,
             &sumLower, &sumUpper, printing) != 0) {
    p.failed = BoxNode::kAxis;
    return;
  }
  const int lo = AddNode(t, lower, sumLower), up = AddNode(t, upper, sumUpper);
  BoxNode &l = t->nodes[lo], &u = t->nodes[up];
  if (lower.pixels > 0 && upper.pixels > 0) {
    const BoxSpan spans[2] = {lower, upper};
    BoxCache* caches[2] = {&l.cache, &u.cache};
    double* priorities[2] = {&l.priority, &u.priority};
    if (BoxPriorities(t->layout, spans, 2, t->pp, caches, priorities) != 0)
      p.failed = BoxNode::kPriority;
  } else {
    // One side is the whole box: the same pixels in the same order give it
    // the box's own statistics and priority; the empty side scores 0.
    BoxNode& whole = lower.pixels > 0 ? l : u;
    whole.cache = p.cache;
    whole.priority = p.priority;
  }
  p.lower = lo;
  p.upper = up;
}

// Cuts node x, claimed by this thread, and makes its parts available.
void CutClaimed(BoxTree* t, int x, CutScratch& scratch, std::unique_lock<std::mutex>& held) {
  ++t->claimed;
  held.unlock();
  ++t->cutting;
  try {
    CutNode(t, x, scratch);
  } catch (...) {
    t->nodes[x].error = std::current_exception();
  }
  --t->cutting;
  held.lock();
  t->state[x] = BoxTree::kCut;
  const BoxNode& n = t->nodes[x];
  t->uncutValue -= Value(*t, x);
  if (!n.error && n.failed == BoxNode::kNone) {
    const int parts[2] = {n.lower, n.upper};
    held.unlock();
    OfferNodes(t, parts, 2);
    held.lock();
  }
  t->changed.notify_all();
}

} // namespace

struct BoxTree::SideJob {
  void (*piece)(void*, int);
  void* ctx;
  int count, next = 0, finished = 0; // under the tree's lock
  std::exception_ptr error;
};

namespace {

// Runs the next piece of job j, taken by this thread; the lock is held on
// entry and exit.
void RunPiece(BoxTree* t, BoxTree::SideJob* j, std::unique_lock<std::mutex>& held) {
  const int i = j->next++;
  if (j->next == j->count) t->side.erase(std::find(t->side.begin(), t->side.end(), j));
  held.unlock();
  std::exception_ptr error;
  try {
    j->piece(j->ctx, i);
  } catch (...) {
    error = std::current_exception();
  }
  held.lock();
  if (error && !j->error) j->error = error;
  if (++j->finished == j->count) t->changed.notify_all();
}

void RunSide(void* owner, int count, void (*piece)(void*, int), void* ctx) {
  BoxTree* t = static_cast<BoxTree*>(owner);
  BoxTree::SideJob job{piece, ctx, count, 0, 0, nullptr};
  std::unique_lock<std::mutex> held(t->lock);
  t->side.push_back(&job);
  t->changed.notify_all();
  while (job.next < job.count) RunPiece(t, &job, held);
  t->changed.wait(held, [&] { return job.finished == job.count; });
  if (job.error) std::rethrow_exception(job.error);
}

// Threads not busy with a cut of their own: they wait for work or take
// pieces, so a cut's pieces would find takers.
int Idle(void* owner) {
  const BoxTree* t = static_cast<BoxTree*>(owner);
  return t->threads - t->cutting.load(std::memory_order_relaxed);
}

// Heap of waiting nodes by value (ties in any order: only the order in which
// cuts are made ahead depends on it).
struct ByValue {
  const BoxTree* t;
  bool operator()(int a, int b) const { return Value(*t, a) < Value(*t, b); }
};

// Values of nodes made so far: every node the loop cuts is among the
// `topCapacity` largest, since each cut takes the box of greatest value among
// those that exist. Ties in any order: only what is cut ahead depends on it.
void KeepIfAmongTop(BoxTree* t, double v) {
  std::vector<double>& top = t->top;
  if (top.size() < t->topCapacity) {
    top.push_back(v);
    std::push_heap(top.begin(), top.end(), std::greater<double>());
  } else if (!top.empty() && v > top.front()) {
    std::pop_heap(top.begin(), top.end(), std::greater<double>());
    top.back() = v;
    std::push_heap(top.begin(), top.end(), std::greater<double>());
  }
}

// Whether node x may still be cut by the loop: while fewer nodes than the
// loop has cuts are known, any may; after that, only one whose value reaches
// the least of the largest. Nodes yet to come can only make it less likely,
// so helpers then wait for them rather than cut what the loop may not need.
//
// Before that, the cuts still to come share out the value of the boxes not
// yet cut; a box worth much less than its share of them is likely to be left
// alone, as cuts of the larger boxes and of their parts come first (a box's
// parts are worth no more than it, with the default measure). Taking it
// anyway would spend the cuts ahead on boxes the loop never takes.
bool MayBeCut(const BoxTree& t, int x) {
  if (t.topCapacity == 0) return false;
  const double v = Value(t, x);
  if (t.top.size() >= t.topCapacity) return !(v < t.top.front());
  const double left = static_cast<double>(t.topCapacity) - t.claimed;
  if (!(left > 0) || !std::isfinite(t.uncutValue)) return true;
  return !(v < kShareOfCut * t.uncutValue / left);
}

} // namespace

void StartTree(BoxTree* t, int irosuu, int threads) {
  // Every cut makes two nodes: the loop's cuts, and at most as many made
  // ahead again plus the spare ones.
  const int cuts = std::max(0, irosuu - 2);
  const size_t capacity = 2 + 2 * (2 * static_cast<size_t>(cuts) + SpareCuts(threads));
  t->nodes.assign(capacity, BoxNode{});
  t->state.assign(capacity, BoxTree::kUncut);
  t->used = 0;
  t->cutsLeft = threads > 1 ? cuts + SpareCuts(threads) : 0;
  t->top.clear();
  t->topCapacity = static_cast<size_t>(cuts);
  t->done = false;
  t->threads = threads;
  t->cutting.store(0);
  if (threads > 1) t->layout.spread = {RunSide, t, Idle};
}

int AddNode(BoxTree* t, const BoxSpan& span, const Triple& sum) {
  int x;
  {
    std::lock_guard<std::mutex> hold(t->lock);
    x = t->used++;
  }
  BoxNode& n = t->nodes[x];
  n.span = span;
  n.cache.sum = sum;
  n.cache.hasSum = true;
  return x;
}

void OfferNodes(BoxTree* t, const int* nodes, int count) {
  // With no measure the loop always takes the first record: nothing to
  // guess ahead.
  if (t->pp.bun < 0 || t->pp.bun > 5) return;
  std::lock_guard<std::mutex> hold(t->lock);
  if (t->cutsLeft <= 0) return;
  for (int i = 0; i < count; ++i) {
    if (t->nodes[nodes[i]].span.pixels == 0) continue;
    KeepIfAmongTop(t, Value(*t, nodes[i]));
    t->uncutValue += Value(*t, nodes[i]);
    t->waiting.push_back(nodes[i]);
    std::push_heap(t->waiting.begin(), t->waiting.end(), ByValue{t});
  }
  t->changed.notify_all();
}

namespace {

// Takes one piece or one waiting cut, if there is any; false when there was
// nothing to take. The lock is held on entry and exit.
bool TakeOtherWork(BoxTree* t, CutScratch& scratch, std::unique_lock<std::mutex>& held) {
  if (!t->side.empty()) {
    RunPiece(t, t->side.front(), held);
    return true;
  }
  while (!t->waiting.empty() && t->cutsLeft > 0 && MayBeCut(*t, t->waiting.front())) {
    std::pop_heap(t->waiting.begin(), t->waiting.end(), ByValue{t});
    const int x = t->waiting.back();
    t->waiting.pop_back();
    if (t->state[x] != BoxTree::kUncut) continue;
    t->state[x] = BoxTree::kCutting;
    --t->cutsLeft;
    CutClaimed(t, x, scratch, held);
    return true;
  }
  return false;
}

} // namespace

const BoxNode& TakeCut(BoxTree* t, int x, CutScratch& scratch) {
  std::unique_lock<std::mutex> held(t->lock);
  // While another thread cuts x, this one takes other work rather than wait.
  while (t->state[x] != BoxTree::kCut) {
    if (t->state[x] == BoxTree::kUncut) {
      t->state[x] = BoxTree::kCutting;
      CutClaimed(t, x, scratch, held);
    } else if (!TakeOtherWork(t, scratch, held)) {
      t->changed.wait(held);
    }
  }
  const BoxNode& n = t->nodes[x];
  if (n.error) std::rethrow_exception(n.error);
  return n;
}

void HelpCutting(BoxTree* t) {
  CutScratch scratch;
  std::unique_lock<std::mutex> held(t->lock);
  while (!t->done)
    if (!TakeOtherWork(t, scratch, held)) t->changed.wait(held);
}

void Finish(BoxTree* t) {
  std::lock_guard<std::mutex> hold(t->lock);
  t->done = true;
  t->changed.notify_all();
}
