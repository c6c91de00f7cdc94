// The boxes of the split as a tree: every box the first cut makes, or any cut
// of a box, is a node, and a cut node knows the two boxes it was cut into.
// The cut of a box depends on the box alone, so boxes can be cut before the
// split loop takes them, on other threads, while the loop takes the results
// in its own order: the first cut aside, every cut of the loop goes through
// TakeCut, which returns the node's cut, made by this thread or another.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "common/context.h"
#include "cut/box_cut.h"
#include "cut/layout.h"
#include "cut/priority.h"

struct BoxNode {
  BoxSpan span;
  BoxCache cache;
  double priority = 0;
  // Set by its cut.
  enum Failure { kNone, kAxis, kPriority } failed = kNone;
  int lower = -1, upper = -1; // nodes of the part that stays and of the part that moves
  struct Line {
    Channel channel;
    std::string text;
  };
  std::vector<Line> printed; // what the cut printed, for the loop to print in its turn
  std::exception_ptr error;  // what it threw
};

struct BoxTree {
  CutLayout layout;
  int omh;
  PriorityParams pp;
  std::vector<BoxNode> nodes; // room reserved up front: never reallocated
  int used = 0;               // nodes made
  // Shared by the threads, under `lock`.
  std::mutex lock;
  std::condition_variable changed;
  enum State : uint8_t { kUncut, kCutting, kCut };
  std::vector<State> state;
  std::vector<int> waiting; // uncut nodes worth cutting ahead
  // The largest selection values of all nodes made so far, as a min-heap of
  // at most as many as the loop has cuts: a node whose value falls below
  // all of them cannot be among the boxes the loop cuts.
  std::vector<double> top;
  size_t topCapacity = 0;
  // The sum of the values of the boxes not yet cut (those being cut
  // included), and the cuts made or started: how much the cuts still to
  // come have to share out.
  double uncutValue = 0;
  int claimed = 0;
  struct SideJob;
  std::vector<SideJob*> side; // pieces of cuts on offer
  int cutsLeft = 0;           // cuts the helpers may still start
  int threads = 1;
  std::atomic<int> cutting{0}; // cuts being made now (also read without the lock)
  bool done = false;
};

// Capacity for the nodes of a split into irosuu boxes on `threads` threads;
// with more than one, the layout's passes may hand pieces to the helpers.
void StartTree(BoxTree* t, int irosuu, int threads);

// A new node for the box `span` with sum `sum` (not yet waiting to be cut).
int AddNode(BoxTree* t, const BoxSpan& span, const Triple& sum);

// Offers nodes to the helpers (those with pixels).
void OfferNodes(BoxTree* t, const int* nodes, int count);

// The cut of node x, made now on this thread unless another thread has made
// it or is making it (then waits for it). Rethrows what the cut threw.
const BoxNode& TakeCut(BoxTree* t, int x, CutScratch& scratch);

// A helper: takes pieces of cuts on offer, else cuts the waiting nodes of
// highest priority, until Finish.
void HelpCutting(BoxTree* t);

// Tells the helpers to stop.
void Finish(BoxTree* t);
