// How much memory a run may take: the smallest of the machine's memory and
// swap, the process's address-space and data limits (what is already mapped
// taken off) and its control group's memory limit. A run past the first two
// is killed by the kernel; past the rlimits its allocations fail part way.
#pragma once

#include <cstdint>
#include <string>

struct MemoryLimit {
  uint64_t bytes = UINT64_MAX;
  // The limit that gives bytes, as the refusal names it: "the machine has",
  // "the address-space limit (ulimit -v) leaves", "the data limit (ulimit -d)
  // leaves", "the control group's memory limit is". Empty: none is known.
  std::string what;
};

// The smallest limit in force for this process now. root, when given, is
// put before every /proc and /sys path read, so that tests can lay out a
// control-group tree of their own.
MemoryLimit SmallestMemoryLimit(const std::string& root = "");

// The memory limit of the control group whose membership lines (the text of
// /proc/self/cgroup) and mount table (/proc/self/mountinfo) are given: the
// smallest memory.max (cgroup v2) or memory.limit_in_bytes (v1) of the group
// and every group above it, read under root; UINT64_MAX when none is set.
uint64_t CgroupMemoryLimit(const std::string& membership, const std::string& mountinfo,
                           const std::string& root);
