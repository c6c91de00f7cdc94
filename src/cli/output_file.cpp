// Output through an unnamed or hidden new file linked or renamed into place,
// or in place for files that cannot be replaced.
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "cli/output_signals.h"
#include "common/signals_held.h"

namespace {

// ---- Names ---------------------------------------------------------------

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// What the name leads to: the directory its last component lives in (opened)
// and that component, with its status when it exists.
struct Resolved {
  int dir_fd = -1;
  std::string base;
  bool exists = false;
  struct stat st = {};
};

void split(const std::string& path, std::string* dir, std::string* base) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".", *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

// The link a process may not follow where fs.protected_symlinks is on: one in
// a sticky world-writable directory, owned by neither the caller nor the
// directory's owner.
bool protected_link(const struct stat& link, const struct stat& dir) {
  return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) && link.st_uid != geteuid() &&
         link.st_uid != dir.st_uid;
}

int read_link(int dir_fd, const std::string& base, size_t size_hint, std::string* target) {
  std::vector<char> buf(size_hint + 2);
  for (;;) {
    ssize_t n = readlinkat(dir_fd, base.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    if (size_t(n) < buf.size()) {
      target->assign(buf.data(), size_t(n));
      return 0;
    }
    buf.resize(buf.size() * 2);
  }
}

// Follows the last component's links one at a time, the directories on the
// way being found by the kernel. Returns 0 or an errno value.
int resolve(std::string path, Resolved* r) {
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::string dir, base;
    split(path, &dir, &base);
    if (base.empty() || base == "." || base == "..") return EISDIR;
    const int dir_fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return errno;
    struct stat st;
    if (fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      if (err != ENOENT) {
        close(dir_fd);
        return err;
      }
      r->dir_fd = dir_fd, r->base = base, r->exists = false;
      return 0;
    }
    if (!S_ISLNK(st.st_mode)) {
      r->dir_fd = dir_fd, r->base = base, r->exists = true, r->st = st;
      return 0;
    }
    struct stat dst;
    int err = fstat(dir_fd, &dst) != 0 ? errno : protected_link(st, dst) ? EACCES : 0;
    std::string target;
    if (!err) err = read_link(dir_fd, base, size_t(st.st_size), &target);
    close(dir_fd);
    if (err) return err;
    if (target.empty()) return ENOENT;
    path = target[0] == '/' ? target : dir + "/" + target;
  }
  return ELOOP;
}

// ---- New files -----------------------------------------------------------

std::string hidden_name() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
    static uint64_t counter = 0;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    const uint64_t x =
        uint64_t(ts.tv_nsec) ^ uint64_t(getpid()) << 32 ^ ++counter * 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(x >> (8 * i));
  }
  std::string name = ".quorvane-";
  for (unsigned char b : bytes) name += kLetters[b % 62];
  return name;
}

std::string proc_fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Gives the unnamed file fd the name dir_fd/name. Unprivileged processes
// cannot link by descriptor, only through /proc.
int link_unnamed(int fd, int dir_fd, const std::string& name) {
  if (linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  return linkat(AT_FDCWD, proc_fd_path(fd).c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0
             ? 0
             : errno;
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Creates the new file in dir_fd: unnamed where the file system allows it
// and it can be linked later, else under a hidden name. Returns 0 or errno.
int create_new(OutputFile* out) {
  int fd = openat(out->dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    if (access(proc_fd_path(fd).c_str(), F_OK) == 0 || geteuid() == 0) {
      out->fd = fd, out->kind = OutputFile::Kind::unnamed;
      return 0;
    }
    close(fd);
  } else if (errno != EOPNOTSUPP && errno != EISDIR) {
    return errno;
  }

  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hidden_name();
    fd = openat(out->dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    ArmTempRemoval(out->dir_fd, name.c_str());
    out->fd = fd, out->kind = OutputFile::Kind::named, out->temp_name = name;
    // The mode a plain create would have given it.
    return fchmod(fd, new_file_mode()) == 0 ? 0 : errno;
  }
  return EEXIST;
}

// Gives the new file the owner, group and mode of the one it replaces, as far
// as the process may.
int take_over(int fd, const struct stat& old) {
  struct stat now;
  if (fstat(fd, &now) != 0) return errno;
  uid_t uid = now.st_uid;
  gid_t gid = now.st_gid;
  if (uid != old.st_uid || gid != old.st_gid) {
    if (fchown(fd, old.st_uid, old.st_gid) == 0) {
      uid = old.st_uid, gid = old.st_gid;
    } else if (gid != old.st_gid && fchown(fd, uid_t(-1), old.st_gid) == 0) {
      gid = old.st_gid;
    }
  }
  mode_t mode = old.st_mode & 07777;
  if (uid != old.st_uid) mode &= ~mode_t(S_ISUID);
  if (gid != old.st_gid) mode &= ~mode_t(S_ISGID);
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

// The names of fd's extended attributes, or false when they cannot be listed.
bool attribute_names(int fd, std::vector<std::string>* names) {
  names->clear();
  ssize_t size = flistxattr(fd, nullptr, 0);
  if (size < 0) return errno == ENOTSUP;
  std::vector<char> list(size_t(size) + 1);
  size = flistxattr(fd, list.data(), list.size());
  if (size < 0) return false;
  for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(&list[size_t(at)])) + 1)
    names->emplace_back(&list[size_t(at)]);
  return true;
}

bool attribute_value(int fd, const std::string& name, std::vector<char>* value) {
  const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
  if (size < 0) return false;
  value->resize(size_t(size));
  return fgetxattr(fd, name.c_str(), value->data(), value->size()) == size;
}

// Gives the new file exactly the extended attributes of the old one: its
// access ACL, user attributes, a security label. Those it has already (a
// label the directory gives) are left; those the old one lacks (an ACL
// inherited from the directory) are removed. Returns 0 or errno.
int take_attributes(int old_fd, int new_fd) {
  std::vector<std::string> old_names, new_names;
  if (!attribute_names(old_fd, &old_names) || !attribute_names(new_fd, &new_names))
    return errno ? errno : ENOTSUP;
  std::vector<char> want, have;
  for (const std::string& name : old_names) {
    if (!attribute_value(old_fd, name, &want)) return errno;
    if (attribute_value(new_fd, name, &have) && have == want) continue;
    if (fsetxattr(new_fd, name.c_str(), want.data(), want.size(), 0) != 0) return errno;
  }
  for (const std::string& name : new_names)
    if (std::find(old_names.begin(), old_names.end(), name) == old_names.end() &&
        fremovexattr(new_fd, name.c_str()) != 0)
      return errno;
  return 0;
}

void close_fds(OutputFile* out) {
  if (out->fd >= 0) close(out->fd);
  if (out->dir_fd >= 0) close(out->dir_fd);
  out->fd = out->dir_fd = -1;
  out->kind = OutputFile::Kind::none;
}

void remove_named(OutputFile* out) {
  if (out->kind != OutputFile::Kind::named) return;
  SignalsHeld held;
  unlinkat(out->dir_fd, out->temp_name.c_str(), 0);
  DisarmTempRemoval();
}

// Makes the complete new file visible under its name. Returns 0 or errno.
int publish(OutputFile* out) {
  SignalsHeld held;
  int err = 0;
  if (out->kind == OutputFile::Kind::named) {
    if (renameat(out->dir_fd, out->temp_name.c_str(), out->dir_fd, out->name.c_str()) != 0) {
      err = errno;
      unlinkat(out->dir_fd, out->temp_name.c_str(), 0);
    }
    DisarmTempRemoval();
    return err;
  }
  if (!out->replaces) {
    err = link_unnamed(out->fd, out->dir_fd, out->name);
    if (err != EEXIST) return err; // done, or failed; else the name appeared meanwhile
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = hidden_name();
    err = link_unnamed(out->fd, out->dir_fd, temp);
    if (err == EEXIST) continue;
    if (err) return err;
    if (renameat(out->dir_fd, temp.c_str(), out->dir_fd, out->name.c_str()) == 0) return 0;
    err = errno;
    unlinkat(out->dir_fd, temp.c_str(), 0);
    return err;
  }
  return EEXIST;
}

bool fail(int err, std::string* error) {
  *error = std::strerror(err);
  return false;
}

// Continues PrepareOutput once the name has been followed.
bool prepare_resolved(const std::string& path, Resolved& r, OutputFile* out, std::string* error) {
  out->dir_fd = r.dir_fd, out->name = r.base;
  r.dir_fd = -1;

  // The kernel decides whether the caller may write what the name leads to.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT && !r.exists) {
      const int created = create_new(out);
      if (created == 0) return true;
      AbandonOutput(out);
      return fail(created, error);
    }
    AbandonOutput(out);
    return fail(err, error);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    AbandonOutput(out);
    return fail(err, error);
  }
  auto in_place = [&] {
    if (out->dir_fd >= 0) close(out->dir_fd);
    out->dir_fd = -1;
    out->fd = fd, out->kind = OutputFile::Kind::in_place, out->regular = S_ISREG(st.st_mode);
    return true;
  };
  // A special file, or one that a link out of this world (/proc) led to.
  if (!S_ISREG(st.st_mode) || !r.exists || st.st_dev != r.st.st_dev || st.st_ino != r.st.st_ino)
    return in_place();

  struct stat dst;
  if (fstat(out->dir_fd, &dst) == 0 && (dst.st_mode & S_ISVTX) && geteuid() != 0 &&
      st.st_uid != geteuid() && dst.st_uid != geteuid())
    return in_place(); // the sticky directory would refuse the rename
  // A new file would leave the file's other names with the old contents.
  if (st.st_nlink > 1) return in_place();

  const int created = create_new(out);
  if (created == EACCES || created == EPERM || created == EROFS) {
    AbandonOutput(out); // the directory cannot take a new file
    return in_place();
  }
  int err = created ? created : take_over(out->fd, st);
  if (!err && take_attributes(fd, out->fd) != 0) {
    AbandonOutput(out); // a new file would lose what the old one has
    return in_place();
  }
  close(fd);
  if (err) {
    AbandonOutput(out);
    return fail(err, error);
  }
  out->replaces = true;
  return true;
}

} // namespace

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    AbandonOutput(this);
    kind = other.kind, fd = other.fd, dir_fd = other.dir_fd;
    name = std::move(other.name), temp_name = std::move(other.temp_name);
    replaces = other.replaces, regular = other.regular;
    other.kind = Kind::none, other.fd = other.dir_fd = -1;
  }
  return *this;
}

OutputFile::~OutputFile() { AbandonOutput(this); }

void AbandonOutput(OutputFile* out) {
  remove_named(out);
  close_fds(out);
}

bool PrepareOutput(const std::string& path, OutputFile* out, std::string* error) {
  AbandonOutput(out);
  *out = OutputFile();
  Resolved r;
  if (const int err = resolve(path, &r)) return fail(err, error);
  return prepare_resolved(path, r, out, error);
}

namespace {

// Written bytes after which the kernel is asked to start writing them to the
// disk: the final sync then finds most of the file on its way already.
constexpr off_t kWritebackBytes = off_t(4) << 20;

struct WriteSink {
  int fd;
  bool regular;
  off_t written = 0, started = 0;
};

ssize_t sink_write(void* cookie, const char* data, size_t size) {
  WriteSink* s = static_cast<WriteSink*>(cookie);
  for (size_t done = 0; done < size;) {
    const ssize_t w = write(s->fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return -1;
    }
    done += size_t(w);
    s->written += w;
  }
  if (s->regular && s->written - s->started >= kWritebackBytes) {
    // Only a hint: whatever it meets, the sync at the end reports.
    sync_file_range(s->fd, s->started, s->written - s->started, SYNC_FILE_RANGE_WRITE);
    s->started = s->written;
  }
  return ssize_t(size);
}

} // namespace

bool CommitOutput(OutputFile* out, const std::function<bool(FILE*)>& write, std::string* error) {
  if (out->kind == OutputFile::Kind::none) return fail(EBADF, error);
  int err = 0;
  {
    FileSizeSignalIgnored xfsz;
    if (out->kind == OutputFile::Kind::in_place && out->regular &&
        (ftruncate(out->fd, 0) != 0 || lseek(out->fd, 0, SEEK_SET) != 0))
      err = errno;
    // The stream writes to the descriptor itself and closing it leaves the
    // file open to be linked; every write error reaches the stream.
    const bool synced = out->kind != OutputFile::Kind::in_place || out->regular;
    WriteSink sink{out->fd, synced};
    FILE* f = err ? nullptr : fopencookie(&sink, "wb", {nullptr, sink_write, nullptr, nullptr});
    if (!err && !f) err = errno ? errno : ENOMEM;
    if (f) {
      // Not cleared: the stream writes every byte it sends, and a small
      // image's file touches only the first pages of it.
      constexpr size_t kBuffer = size_t{1} << 20;
      const std::unique_ptr<char[]> buffer(new char[kBuffer]);
      setvbuf(f, buffer.get(), _IOFBF, kBuffer);
      errno = 0;
      bool ok = write(f) && std::fflush(f) == 0;
      if (!ok) err = errno ? errno : EIO;
      if (std::fclose(f) != 0 && ok) err = errno ? errno : EIO;
    }
    if (!err && synced && fsync(out->fd) != 0) err = errno;
  }
  if (err) {
    AbandonOutput(out);
    return fail(err, error);
  }
  if (out->kind != OutputFile::Kind::in_place) err = publish(out);
  close_fds(out);
  return err ? fail(err, error) : true;
}
