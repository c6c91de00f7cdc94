// Pieces of one cut that idle threads may take while the thread making the
// cut takes the rest and waits for them. Every piece is computed whole by
// one thread, in its own order, so no result depends on which thread ran it
// or on how many there are.
#pragma once

struct SideWork {
  // Runs piece(ctx, i) for every i < count and returns when all have ended;
  // null runs them in order on the calling thread.
  void (*run)(void* owner, int count, void (*piece)(void*, int), void* ctx) = nullptr;
  void* owner = nullptr;
  // How many threads wait for work right now (null: always some).
  int (*idle)(void* owner) = nullptr;
};

// Pieces of a box below this many pixels are not worth handing out.
inline constexpr int kSideWorkPixels = 1 << 19;

// Whether a pass over `pixels` pixels is worth sharing out: it is large and
// some thread would take a piece now. Where every thread is busy, one
// thread running all the pieces would only read the data more often.
inline bool WorthSharing(const SideWork& w, int pixels) {
  return w.run && pixels >= kSideWorkPixels && (!w.idle || w.idle(w.owner) > 0);
}

// How many threads would take a piece now (a great many when the work has
// no threads of its own to ask).
inline int IdleThreads(const SideWork& w) {
  if (!w.run) return 0;
  return w.idle ? w.idle(w.owner) : 1 << 20;
}

// f(i) for every i < count, on the threads of w when it has any.
template <typename F>
void Spread(const SideWork& w, int count, F& f) {
  if (!w.run || count < 2) {
    for (int i = 0; i < count; ++i) f(i);
    return;
  }
  w.run(
      w.owner, count, [](void* ctx, int i) { (*static_cast<F*>(ctx))(i); }, &f);
}
