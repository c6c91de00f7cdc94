// The memory limits a run is checked against: control-group trees laid out
// in a scratch directory, and the process limits in a child process.
#include "core/memory_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/control_data.h"
#include "core/quantize_image.h"

namespace {

namespace fs = std::filesystem;

// A scratch directory that stands in for the root of the file system and is removed with the
// object. Files are put at absolute paths such as /proc/self/cgroup, which land below it.
struct Tree {
  fs::path root;
  Tree() {
    std::string t = (fs::temp_directory_path() / "quorvane-cgroup-XXXXXX").string();
    // mkdtemp replaces the X's inside t itself, so root is taken from t only afterwards.
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
    root = t;
  }
  ~Tree() {
    // With an error code remove_all reports a failed removal instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void put(const std::string& path, const std::string& text) const {
    // The leading slash is cut off because joining root with an absolute path would give that path
    // alone and write outside the scratch directory.
    fs::create_directories((root / path.substr(1)).parent_path());
    std::ofstream(root / path.substr(1)) << text;
  }
};

constexpr uint64_t kMiB = uint64_t(1) << 20;

TEST(MemoryLimit, TheSmallestLimitOfTheGroupAndTheGroupsAboveIt) {
  const std::string v2_mount = "31 25 0:27 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
  // Two hierarchies, of which only the one with the memory controller counts. In the case that
  // uses both, the cpu group's file says 1, the smallest number of all, and must be ignored; of
  // the memory group and its parent, the parent's 134217728 wins, which is 128 MiB.
  const std::string v1_mount =
      "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
      "41 36 0:37 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n";
  // The first two texts have the form of /proc/self/cgroup and /proc/self/mountinfo. In a mount
  // line the fourth field is the root of the mount within its hierarchy and the fifth is the mount
  // point, where a blank is written as \040. The expected limit is in bytes, with UINT64_MAX for
  // none.
  const struct Case {
    const char* name;
    std::string membership, mountinfo;
    std::vector<std::pair<std::string, std::string>> files;
    uint64_t limit;
  } cases[] = {
      {"v2, the group's own",
       "0::/app/run\n",
       v2_mount,
       {{"/sys/fs/cgroup/app/run/memory.max", "536870912\n"},
        {"/sys/fs/cgroup/app/memory.max", "max\n"}},
       512 * kMiB},
      {"v2, a parent's",
       "0::/app/run\n",
       v2_mount,
       {{"/sys/fs/cgroup/app/run/memory.max", "max\n"},
        {"/sys/fs/cgroup/app/memory.max", "268435456\n"}},
       256 * kMiB},
      {"v2, a container's namespace (the group is the mount's root)",
       "0::/\n",
       v2_mount,
       {{"/sys/fs/cgroup/memory.max", "1073741824\n"}},
       1024 * kMiB},
      {"v2, no limit anywhere",
       "0::/app\n",
       v2_mount,
       {{"/sys/fs/cgroup/app/memory.max", "max\n"}},
       UINT64_MAX},
      {"v1, the memory hierarchy only",
       "5:cpu:/other\n4:memory:/jobs/one\n0::/\n",
       v1_mount,
       {{"/sys/fs/cgroup/memory/jobs/one/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes", "134217728\n"},
        {"/sys/fs/cgroup/cpu/other/memory.limit_in_bytes", "1\n"}},
       128 * kMiB},
      {"v1, a mount whose root is the group itself",
       "4:memory:/docker/abc\n",
       "40 36 0:36 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
       {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "67108864\n"}},
       64 * kMiB},
      {"a mount point with a blank",
       "0::/a\n",
       "31 25 0:27 / /sys/fs/my\\040cgroup rw - cgroup2 cgroup2 rw\n",
       {{"/sys/fs/my cgroup/a/memory.max", "33554432\n"}},
       32 * kMiB},
      {"no control groups", "", "", {}, UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    for (const auto& [path, text] : c.files) tree.put(path, text);
    EXPECT_EQ(CgroupMemoryLimit(c.membership, c.mountinfo, tree.root.string()), c.limit);
  }
}

TEST(MemoryLimit, TheGroupsLimitIsReadFromTheProcessesOwnFiles) {
  Tree tree;
  tree.put("/proc/self/cgroup", "0::/box\n");
  tree.put("/proc/self/mountinfo", "31 25 0:27 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
  tree.put("/sys/fs/cgroup/box/memory.max", "65536\n");
  // 64 KiB is far below what the test process itself needs, so no process limit it runs under can
  // be the smaller one.
  const MemoryLimit m = SmallestMemoryLimit(tree.root.string());
  EXPECT_EQ(m.bytes, 65536u);
  EXPECT_EQ(m.what, "the control group's memory limit is");
}

// In a child, under a process limit: the refusal names the limit, which
// leaves less than the limit itself (the process already has pages).
TEST(MemoryLimit, AProcessLimitRefusesAndIsNamed) {
#if QUORVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers' allocator cannot work under the limit";
#endif
  const struct Case {
    int resource;
    const char* what;
  } cases[] = {
      {RLIMIT_AS, "the address-space limit (ulimit -v) leaves"},
      {RLIMIT_DATA, "the data limit (ulimit -d) leaves"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The limit is lowered in a child because it sets the hard limit too, which an ordinary
    // process cannot raise again; the tests that follow keep their memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it never returns into the test runner. Its exit code
    // names the step that failed: 2 for setting the limit, 3 for reading it back, 4 for the
    // refusal of the large image, 5 for a refusal of the small one.
    if (child == 0) {
      const rlim_t limit = rlim_t(4) << 30;
      struct rlimit rl = {limit, limit};
      if (setrlimit(c.resource, &rl) != 0) _exit(2);
      const MemoryLimit m = SmallestMemoryLimit();
      if (m.what != c.what || m.bytes >= limit) _exit(3);
      control_data cd;
      set_defaults(&cd);
      // 900 million pixels under 4 GiB leave less than 5 bytes for each.
      const std::string refusal = MemoryRefusal(30000, 30000, cd);
      const std::string want = std::string(" MiB, ") + c.what + " ";
      if (refusal.rfind("out of memory (the image needs about ", 0) != 0 ||
          refusal.find(want) == std::string::npos)
        _exit(4);
      // Under the same limit 10000 pixels must pass, so the refusal depends on the size of the
      // image and not on the limit being there.
      _exit(MemoryRefusal(100, 100, cd).empty() ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case there is no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

} // namespace
