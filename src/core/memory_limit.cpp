#include "core/memory_limit.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream s(text);
  while (std::getline(s, part, sep)) parts.push_back(part);
  return parts;
}

// Mount points write a space, a tab, a newline and a backslash as \ooo.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string oct = s.substr(i + 1, 3);
      if (oct.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::strtol(oct.c_str(), nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// A limit file's value: a number of bytes, or "max" (none).
uint64_t limit_value(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return UINT64_MAX;
  return std::strtoull(text.c_str(), nullptr, 10);
}

// The path of the group in a hierarchy: v2 (controllers empty, id 0) or
// the v1 hierarchy that holds the memory controller.
bool group_path(const std::string& membership, bool v2, std::string* path) {
  for (const std::string& line : split(membership, '\n')) {
    const size_t a = line.find(':'), b = line.find(':', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    bool match = v2 ? controllers.empty() : false;
    if (!v2)
      for (const std::string& c : split(controllers, ',')) match = match || c == "memory";
    if (match) {
      *path = line.substr(b + 1);
      return true;
    }
  }
  return false;
}

// The smallest limit in `file` of the group at mount + rel (rel "/..." or
// empty) and of every group above it up to the mount point.
uint64_t smallest_up_the_tree(const std::string& mount, const std::string& rel, const char* file) {
  uint64_t least = UINT64_MAX;
  size_t end = rel.size();
  while (end > 0 && rel[end - 1] == '/') --end;
  for (;;) {
    const uint64_t v = limit_value(read_text(mount + rel.substr(0, end) + "/" + file));
    if (v < least) least = v;
    if (end == 0) return least;
    end = rel.find_last_of('/', end - 1);
    if (end == std::string::npos) end = 0;
  }
}

// Bytes of the process's pages that a limit counts: statm's field (in
// pages) at position `field`.
uint64_t mapped_bytes(const std::string& root, int field) {
  const std::vector<std::string> f = split(read_text(root + "/proc/self/statm"), ' ');
  if (size_t(field) >= f.size()) return 0;
  return std::strtoull(f[size_t(field)].c_str(), nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE));
}

void consider(uint64_t bytes, const char* what, MemoryLimit* m) {
  if (bytes < m->bytes) *m = {bytes, what};
}

void consider_rlimit(int resource, const std::string& root, int field, const char* what,
                     MemoryLimit* m) {
  struct rlimit rl;
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
  const uint64_t used = mapped_bytes(root, field);
  consider(uint64_t(rl.rlim_cur) > used ? uint64_t(rl.rlim_cur) - used : 0, what, m);
}

} // namespace

uint64_t CgroupMemoryLimit(const std::string& membership, const std::string& mountinfo,
                           const std::string& root) {
  uint64_t least = UINT64_MAX;
  for (const std::string& line : split(mountinfo, '\n')) {
    // id parent dev root mount-point options [optional...] - type source super-options
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    const std::vector<std::string> head = split(line.substr(0, dash), ' ');
    const std::vector<std::string> tail = split(line.substr(dash + 3), ' ');
    if (head.size() < 5 || tail.size() < 3) continue;
    const bool v2 = tail[0] == "cgroup2";
    bool v1 = false;
    if (tail[0] == "cgroup")
      for (const std::string& o : split(tail[2], ',')) v1 = v1 || o == "memory";
    if (!v1 && !v2) continue;
    std::string path;
    if (!group_path(membership, v2, &path)) continue;
    // The mount shows the tree from its root down: the group's path within it.
    const std::string mount_root = unescape(head[3]);
    std::string rel;
    if (mount_root == "/")
      rel = path;
    else if (path.compare(0, mount_root.size(), mount_root) == 0 &&
             (path.size() == mount_root.size() || path[mount_root.size()] == '/'))
      rel = path.substr(mount_root.size()); // else outside the mount's view (another namespace)
    if (!rel.empty() && rel[0] != '/') rel.clear();
    const uint64_t v = smallest_up_the_tree(root + unescape(head[4]), rel,
                                            v2 ? "memory.max" : "memory.limit_in_bytes");
    if (v < least) least = v;
  }
  return least;
}

MemoryLimit SmallestMemoryLimit(const std::string& root) {
  MemoryLimit m;
  struct sysinfo si;
  if (sysinfo(&si) == 0)
    consider((uint64_t(si.totalram) + si.totalswap) * si.mem_unit, "the machine has", &m);
  // statm: size, resident, shared, text, lib, data (with the stack), dirty.
  consider_rlimit(RLIMIT_AS, root, 0, "the address-space limit (ulimit -v) leaves", &m);
  consider_rlimit(RLIMIT_DATA, root, 5, "the data limit (ulimit -d) leaves", &m);
  consider(CgroupMemoryLimit(read_text(root + "/proc/self/cgroup"),
                             read_text(root + "/proc/self/mountinfo"), root),
           "the control group's memory limit is", &m);
  return m;
}
