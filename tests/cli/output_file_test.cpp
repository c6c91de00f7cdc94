// The output file as an operator meets it: special files written in place,
// links followed as open() follows them, the caller's own permissions, the
// replaced file's mode and owner kept, and nothing left behind by a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cli/output_file.h"
#include "cli/run_binary.h"
#include "cli/run_shell.h"

namespace {

namespace fs = std::filesystem;

// Exercises the built program, and in the last tests the functions PrepareOutput and CommitOutput,
// against real files in temporary directories. A run is judged by its exit status, its standard
// error, the bytes it wrote and the directory listing afterwards, which would show a leftover
// temporary file. Image bytes are compared with complete_output(), the result of one plain run
// with the same arguments. Whether a file was replaced or written in place is told by its inode
// number. Tests that need files or processes of another user skip themselves unless they run as
// root.
const std::string kImage = QUORVANE_SOURCE_DIR "/tests/fixtures/letter_f.bmp";
// The output name has no extension: the program appends one, which is why the tests create and
// look for "out.bmp".
const std::vector<std::string> kArgs = {"-i", kImage, "-o", "out", "-irosuu", "4"};
// The setpriv command further down spells the same number as text, so the two must change
// together.
constexpr uid_t kNobody = 65534;

// What a run writes to a plain new file.
const std::string& complete_output() {
  // The program runs once, on the first call, and the bytes are kept for the rest of the process.
  // This relies on equal arguments giving equal bytes.
  static const std::string bytes = output_of_run(kArgs, "out.bmp");
  return bytes;
}

// Uses lstat, not stat, so a symbolic link is reported as itself and not as its target. On failure
// the check is recorded and the zeroed struct is returned, so the caller goes on with mode 0 and
// inode 0.
struct stat lstat_of(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return st;
}

// Returns the last line with its newline. The search starts at size - 2 to step over the final
// newline: in "a\nb\n" it starts at index 2, finds the newline at 1 and returns "b\n". Text of one
// character or none is returned whole, because size - 2 would wrap around.
std::string last_line(const std::string& err) {
  const size_t end = err.size() > 1 ? err.rfind('\n', err.size() - 2) : std::string::npos;
  return end == std::string::npos ? err : err.substr(end + 1);
}

// The group of a user other than the caller has the user's number.
gid_t group_of(uid_t user) { return user == geteuid() ? getegid() : gid_t(user); }

// Returns void because the ASSERT macros return from the function they stand in. Giving the file
// to another user needs root; with the caller's own number the chown changes nothing and works for
// anyone.
void make_file(const std::string& path, const std::string& bytes, mode_t mode, uid_t owner) {
  write_file(path, bytes);
  // In this order: a change of owner clears the set-user-ID bit.
  ASSERT_EQ(chown(path.c_str(), owner, group_of(owner)), 0);
  // An explicit chmod gives the exact mode, whatever the umask of the test process took away when
  // the file was created.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Created private, then given its owner and last its mode. The mode passed to mkdir is cut by the
// umask, so 01777 would lose its write bits for others without the separate chmod.
void make_dir(const std::string& path, mode_t mode, uid_t owner) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The quoted arguments of a run, for a shell script.
std::string shell_args(const std::vector<std::string>& args) {
  // Puts a space and single quotes around each argument: {"-i", "a b"} becomes " '-i' 'a b'". An
  // argument must not itself contain a single quote, since nothing is escaped.
  std::string s;
  for (const std::string& a : args) s += " '" + a + "'";
  return s;
}

// One thread can play both sides because a nonblocking open for reading succeeds with no writer
// present. A blocking open would wait here for a program that has not been started yet.
TEST(OutputFile, FifoIsWrittenInPlaceForItsReader) {
  TempDir dir;
  const std::string fifo = dir.file("out.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The reader is there before the run, and the pipe holds the whole image.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  RunResult r = run_quorvane(kArgs, dir.path, 60);
  std::string got;
  char buf[4096];
  // The run is over, so once the pipe is drained read returns 0 for end of file and the loop ends.
  // Should a writer still hold the pipe, the nonblocking read returns -1 instead, so the test
  // cannot hang.
  for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  close(reader);
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared inside EXPECT_TRUE so that a mismatch prints a byte count and not two binary images.
  EXPECT_TRUE(got == complete_output()) << got.size() << " bytes";
  // Still a FIFO: had the program renamed a finished file over the name, this would be a regular
  // file and the reader would have received nothing.
  EXPECT_TRUE(S_ISFIFO(lstat_of(fifo).st_mode));
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
}

// Writes to /dev/full fail with "no space left", which gives a write error without filling a disk.
// The link must survive in both cases, and the message names the link as the user typed it, not
// the device behind it.
TEST(OutputFile, LinkToADeviceWritesTheDevice) {
  struct Case {
    const char* device;
    int status;
    const char* err; // last line of standard error, or nothing
  } cases[] = {
      {"/dev/null", 0, ""},
      {"/dev/full", 1, "quorvane: cannot write 'out.bmp': No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    TempDir dir;
    fs::create_symlink(c.device, dir.file("out.bmp"));
    RunResult r = run_quorvane(kArgs, dir.path, 60);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      // Compared for the failing case alone; a successful run may print other things.
      EXPECT_EQ(last_line(r.err), c.err);
    }
    // Run as root, a program that renamed its result over the resolved path would turn the
    // system's device node into a regular file.
    EXPECT_TRUE(S_ISCHR(lstat_of(c.device).st_mode));
    EXPECT_EQ(fs::read_symlink(dir.file("out.bmp")), c.device);
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
  }
}

// The links sit in the top directory and the final target in "real", so two listings tell the
// outcomes apart: the top one must not change, and "real" gains at most the target. A dangling
// link or chain must create the file at its far end.
TEST(OutputFile, LinksAreFollowedAsOpenFollowsThem) {
  // A target starting with '@' stands for a path inside the temporary directory, whose name is not
  // known when the table is written: "@/real/target.bmp" becomes the directory's path followed by
  // "/real/target.bmp".
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // name, target
    bool existing;                                          // real/target.bmp exists before the run
    const char* err; // last line of standard error of a failed run, or nullptr
  } cases[] = {
      {"link to a file", {{"out.bmp", "real/target.bmp"}}, true, nullptr},
      {"dangling link", {{"out.bmp", "real/target.bmp"}}, false, nullptr},
      {"chain of links",
       {{"out.bmp", "a.bmp"}, {"a.bmp", "b.bmp"}, {"b.bmp", "real/target.bmp"}},
       false,
       nullptr},
      {"absolute link", {{"out.bmp", "@/real/target.bmp"}}, true, nullptr},
      {"loop",
       {{"out.bmp", "a.bmp"}, {"a.bmp", "out.bmp"}},
       false,
       "quorvane: cannot write 'out.bmp': Too many levels of symbolic links\n"},
      {"into a missing directory",
       {{"out.bmp", "missing/target.bmp"}},
       false,
       "quorvane: cannot write 'out.bmp': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir.file("real"));
    if (c.existing) write_file(dir.file("real/target.bmp"), "old");
    for (const auto& [name, target] : c.links)
      fs::create_symlink(target[0] == '@' ? dir.path + target.substr(1) : target, dir.file(name));
    // Taken after the links are made and before the run, so the comparison below catches a
    // temporary file left beside a link. The check that the names are still links catches one that
    // was replaced by a file.
    const std::vector<std::string> before = list_dir(dir.path);
    RunResult r = run_quorvane(kArgs, dir.path, 60);
    EXPECT_EQ(list_dir(dir.path), before);
    for (const auto& link : c.links) EXPECT_TRUE(fs::is_symlink(dir.file(link.first)));
    if (c.err) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(last_line(r.err), c.err);
      // Both failing cases start without a target, so nothing may have appeared in "real".
      EXPECT_EQ(list_dir(dir.file("real")).size(), c.existing ? 1u : 0u);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(list_dir(dir.file("real")), std::vector<std::string>{"target.bmp"});
      EXPECT_TRUE(read_file(dir.file("real/target.bmp")) == complete_output());
    }
  }
}

// The table follows the rule Linux can apply to links in sticky, world-writable directories: a
// link is followed when its owner is the caller or the directory's owner. The caller is user 0
// here, so a link of user 1 in a directory of kNobody matches neither and is refused, while a link
// of kNobody there matches the directory's owner.
TEST(OutputFile, LinkPlantedInAStickyDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
  struct Case {
    uid_t dir_owner, link_owner;
    bool refused;
  } cases[] = {
      {0, kNobody, true},        // planted by another user in the caller's sticky directory
      {kNobody, kNobody, false}, // the directory's owner's own link
      {kNobody, 0, false},       // the caller's own link
      {kNobody, 1, true},        // a third user's link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("directory of " + std::to_string(c.dir_owner) + ", link of " +
                 std::to_string(c.link_owner));
    TempDir dir;
    // The leading 1 is the sticky bit; together with write permission for others it makes this a
    // shared directory like /tmp.
    make_dir(dir.file("shared"), 01777, c.dir_owner);
    // The target lies outside the shared directory, so that directory's listing holds nothing but
    // the link.
    write_file(dir.file("victim"), "victim");
    const std::string link = dir.file("shared/out.bmp");
    fs::create_symlink(dir.file("victim"), link);
    // lchown changes the link itself. Plain chown would follow it and give away the target,
    // leaving the link owned by the caller.
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    RunResult r = run_quorvane({"-i", kImage, "-o", "shared/out", "-irosuu", "4"}, dir.path, 60);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(list_dir(dir.file("shared")), std::vector<std::string>{"out.bmp"});
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(last_line(r.err), "quorvane: cannot write 'shared/out.bmp': Permission denied\n");
      // A refusal must come before the target is opened for truncation, or its contents would be
      // gone despite the error.
      EXPECT_EQ(read_file(dir.file("victim")), "victim");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(read_file(dir.file("victim")) == complete_output());
    }
  }
}

TEST(OutputFile, ReplacedFileKeepsItsModeAndOwner) {
  // Root can keep another user's ownership; anyone else keeps their own.
  const uid_t owner = geteuid() == 0 ? kNobody : geteuid();
  // 04755 covers the set-user-ID bit, which a change of owner clears: the replacement must get its
  // owner first and its mode afterwards, as make_file does.
  for (mode_t mode : {0600, 0640, 0604, 0444, 04755}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    make_file(dir.file("out.bmp"), "old", mode, owner);
    // The new file exists while the old one still holds its inode, so a different number
    // afterwards proves that a separate file took over the name.
    const ino_t old_inode = lstat_of(dir.file("out.bmp")).st_ino;
    RunResult r = run_quorvane(kArgs, dir.path, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const struct stat st = lstat_of(dir.file("out.bmp"));
    EXPECT_NE(st.st_ino, old_inode) << "replaced, not written in place";
    // The mask drops the file type bits and keeps the permissions with the set-user-ID,
    // set-group-ID and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group_of(owner));
    EXPECT_TRUE(read_file(dir.file("out.bmp")) == complete_output());
    EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
  }
}

// The shell's ">" writes through every name of the file: so does a run.
TEST(OutputFile, AFileWithOtherNamesIsWrittenInPlace) {
  TempDir dir;
  make_file(dir.file("out.bmp"), "old", 0640, geteuid());
  // Adds a second name for the same inode. Renaming a new file over out.bmp would cut that tie and
  // leave other.bmp with the old bytes.
  ASSERT_EQ(link(dir.file("out.bmp").c_str(), dir.file("other.bmp").c_str()), 0);
  const ino_t inode = lstat_of(dir.file("out.bmp")).st_ino;
  RunResult r = run_quorvane(kArgs, dir.path, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lstat_of(dir.file("out.bmp")).st_ino, inode);
  EXPECT_EQ(lstat_of(dir.file("out.bmp")).st_nlink, 2u);
  EXPECT_EQ(lstat_of(dir.file("out.bmp")).st_mode & 07777, 0640u);
  // Read through the name the run was not given, which shows that the shared inode received the
  // bytes.
  EXPECT_TRUE(read_file(dir.file("other.bmp")) == complete_output());
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"other.bmp", "out.bmp"}));
}

// An ACL as the kernel stores it: a version, then (tag, permissions, id)
// entries in tag order.
std::string acl(std::initializer_list<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  // Four separate bytes, the version number 2 in little-endian order. The braces build the string
  // from characters, so the zero bytes are kept.
  std::string v = {2, 0, 0, 0};
  for (const auto& [tag, perm, id] : entries) {
    // Each field is split into bytes with the lowest first, whatever the host's byte order. The
    // entry {kUser, 6, 1000} becomes 02 00 06 00 E8 03 00 00, as 1000 is 0x3E8.
    const uint8_t e[8] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(perm),     uint8_t(perm >> 8),
                          uint8_t(id),  uint8_t(id >> 8),  uint8_t(id >> 16), uint8_t(id >> 24)};
    v.append(reinterpret_cast<const char*>(e), 8);
  }
  return v;
}

constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;
// Fills the id field of entries that name no particular user or group; in this file the kUser
// entries carry a real id.
constexpr uint32_t kNoId = 0xFFFFFFFF;

// listxattr returns the names back to back, each ended by a zero byte, so the step is the name's
// length plus one: "user.a" and "user.b" fill 14 bytes and start at 0 and 7. If the list cannot be
// read, size is -1 and the map stays empty. A name whose value cannot be read is left out.
std::map<std::string, std::string> attributes_of(const std::string& path) {
  std::map<std::string, std::string> all;
  char names[4096];
  const ssize_t size = listxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t n = getxattr(path.c_str(), names + at, value, sizeof value);
    if (n >= 0) all[names + at] = std::string(value, size_t(n));
  }
  return all;
}

// A replaced file keeps its extended attributes exactly: its access ACL
// (setfacl -m u:1000:rw) and user attributes, and takes none the
// directory's default ACL would give a new file.
TEST(OutputFile, ReplacedFileKeepsItsExtendedAttributes) {
  // The owner, mask and other entries spell 0664, the mode the file is created with below. With an
  // ACL present, the group bits of the mode show the mask (6) and not the owning group's entry
  // (4), so carrying over the mode alone would hand the group write access.
  const std::string access = acl({{kUserObj, 6, kNoId},
                                  {kUser, 6, 1000},
                                  {kGroupObj, 4, kNoId},
                                  {kMask, 6, kNoId},
                                  {kOther, 4, kNoId}});
  // Names user 1234, who is absent from the access ACL. A file created in a directory with this
  // default inherits an access ACL from it, and that would show up as an extra attribute of the
  // replaced file.
  const std::string default_acl = acl({{kUserObj, 7, kNoId},
                                       {kUser, 7, 1234},
                                       {kGroupObj, 5, kNoId},
                                       {kMask, 7, kNoId},
                                       {kOther, 5, kNoId}});
  const struct Case {
    const char* name;
    std::map<std::string, std::string> attributes;
    bool directory_default;
  } cases[] = {
      {"an access ACL and a user attribute",
       {{"system.posix_acl_access", access}, {"user.origin", "scanner 7"}},
       false},
      {"none, in a directory with a default ACL", {}, true},
      {"an access ACL, in a directory with a default ACL",
       {{"system.posix_acl_access", access}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    make_file(dir.file("out.bmp"), "old", 0664, geteuid());
    for (const auto& [name, value] : c.attributes)
      if (setxattr(dir.file("out.bmp").c_str(), name.c_str(), value.data(), value.size(), 0) != 0)
        GTEST_SKIP() << "the file system takes no " << name << ": " << std::strerror(errno);
    // Set after out.bmp was made, so the old file has not inherited from it. A file the program
    // creates during the run would.
    if (c.directory_default && setxattr(dir.path.c_str(), "system.posix_acl_default",
                                        default_acl.data(), default_acl.size(), 0) != 0)
      GTEST_SKIP() << "the file system takes no default ACL: " << std::strerror(errno);
    const struct stat before = lstat_of(dir.file("out.bmp"));
    // Read back from the file and not taken from the table, because the system may add attributes
    // of its own, such as a security label. The map comparison later fails on a lost, changed or
    // added attribute alike.
    const auto kept = attributes_of(dir.file("out.bmp"));
    RunResult r = run_quorvane(kArgs, dir.path, 60);
    ASSERT_EQ(r.status, 0) << r.err;
    const struct stat after = lstat_of(dir.file("out.bmp"));
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written in place";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(attributes_of(dir.file("out.bmp")), kept);
    EXPECT_TRUE(read_file(dir.file("out.bmp")) == complete_output());
  }
}

TEST(OutputFile, NewFileTakesTheModeACreateGives) {
  TempDir dir;
  // The umask takes its bits from the 0666 of an ordinary create: 0666 without 027 is 0640. The
  // exec makes the program take the shell's place, so the exit status is the program's own.
  RunResult r = run_shell("umask 027; exec \"$QV\"" + shell_args(kArgs), dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lstat_of(dir.file("out.bmp")).st_mode & 07777, 0640u);
}

// Runs as the unprivileged user "nobody", in a directory and over a file whose
// owners and modes the cases choose.
TEST(OutputFile, AnotherUserGetsOnlyWhatItsPermissionsAllow) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  // Marks a case without a file, so the table cannot describe an existing file of mode 0.
  constexpr mode_t kNone = 0;
  // A file the caller may not write is refused, even where owning the directory would let the
  // caller rename over it. A writable file is written in place where a rename is impossible: no
  // new file can be made in root's 0755 directory, and the sticky bit forbids replacing root's
  // file. Where replacement works, the new file belongs to kNobody, who cannot give it to root, so
  // 04666 must come out as 0666: the set-user-ID bit must not pass to a new owner.
  struct Case {
    const char* name;
    uid_t dir_owner;
    mode_t dir_mode;
    uid_t file_owner;
    mode_t file_mode; // kNone: no file yet
    const char* err;  // last line of standard error of a failed run, or nullptr
    bool in_place;    // written into the existing file rather than replacing it
    uid_t owner_after;
    mode_t mode_after;
  } cases[] = {
      {"its own file", kNobody, 0755, kNobody, 0640, nullptr, false, kNobody, 0640},
      {"its own read-only file", kNobody, 0755, kNobody, 0444,
       "quorvane: cannot write 'out.bmp': Permission denied\n", false, kNobody, 0444},
      {"root's file in its directory", kNobody, 0755, 0, 0644,
       "quorvane: cannot write 'out.bmp': Permission denied\n", false, 0, 0644},
      {"root's writable file in root's directory", 0, 0755, 0, 0666, nullptr, true, 0, 0666},
      {"root's writable file in a sticky directory", 0, 01777, 0, 0666, nullptr, true, 0, 0666},
      {"root's set-user-ID file in its directory", kNobody, 0755, 0, 04666, nullptr, false, kNobody,
       0666},
      {"a new file in root's directory", 0, 0755, 0, kNone,
       "quorvane: cannot write 'out.bmp': Permission denied\n", false, 0, 0},
  };
  // The program and the image where the other user can reach them, wherever
  // the checkout and the build sit (a home of mode 0700, say).
  TempDir shared;
  // The other user must be able to search this directory to reach the copies inside.
  ASSERT_EQ(chmod(shared.path.c_str(), 0755), 0);
  const std::string program = shared.file("quorvane"), image = shared.file("in.bmp");
  fs::copy_file(QUORVANE_BINARY, program);
  fs::copy_file(kImage, image);
  // The modes are set outright, since a copy takes them from its source and those may shut other
  // users out.
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  ASSERT_EQ(chmod(image.c_str(), 0644), 0);
  const std::vector<std::string> args = {"-i", image, "-o", "out", "-irosuu", "4"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir top;
    ASSERT_EQ(chmod(top.path.c_str(), 0755), 0);
    // The case's directory is a child of the temporary one, so its unusual owner and mode do not
    // touch the directory that TempDir manages.
    const std::string dir = top.file("d"), out = top.file("d/out.bmp");
    make_dir(dir, c.dir_mode, c.dir_owner);
    if (c.file_mode != kNone) make_file(out, "old", c.file_mode, c.file_owner);
    // The 0 is a filler: cases without a file leave the loop body before it would be compared.
    const ino_t old_inode = c.file_mode != kNone ? lstat_of(out).st_ino : 0;
    // Changes user and group and drops the supplementary groups; root's groups could otherwise
    // still grant access and hide a refusal.
    RunResult r = run_shell("exec setpriv --reuid=65534 --regid=65534 --clear-groups '" + program +
                                "'" + shell_args(args),
                            dir);
    if (c.err) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(last_line(r.err), c.err);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(list_dir(dir), (c.file_mode != kNone ? std::vector<std::string>{"out.bmp"}
                                                   : std::vector<std::string>{}));
    if (c.file_mode == kNone) continue;
    const struct stat st = lstat_of(out);
    EXPECT_EQ(st.st_uid, c.owner_after);
    EXPECT_EQ(st.st_mode & 07777, c.mode_after);
    EXPECT_TRUE(read_file(out) == (c.err ? "old" : complete_output()));
    if (!c.err) {
      // Compares two truth values, so it fails both when a file that should be replaced kept its
      // inode and when one that should be written in place got a new one.
      EXPECT_EQ(st.st_ino == old_inode, c.in_place);
    }
  }
}

// Exceeding this limit raises SIGXFSZ, whose default action kills the process. The program reports
// the error and exits with 1 only if that signal does not end it and the write returns "file too
// large".
TEST(OutputFile, OverTheFileSizeLimitIsAnOrdinaryWriteError) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over a file" : "new file");
    TempDir dir;
    if (existing) write_file(dir.file("out.bmp"), "old");
    // Guards the test itself: an image of 1000 bytes or less would fit under the limit and nothing
    // would fail.
    ASSERT_GT(complete_output().size(), 1000u);
    RunResult r = run_shell("exec prlimit --fsize=1000 \"$QV\"" + shell_args(kArgs), dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_line(r.err), "quorvane: cannot write 'out.bmp': File too large\n");
    EXPECT_EQ(list_dir(dir.path),
              existing ? std::vector<std::string>{"out.bmp"} : std::vector<std::string>{});
    if (existing) {
      // The old contents survive because the part that fitted under the limit did not go into this
      // file.
      EXPECT_EQ(read_file(dir.file("out.bmp")), "old");
    }
  }
}

TEST(OutputFile, UnwritableOutputIsReportedBeforeAnyPixelIsProcessed) {
  TempDir dir;
  // An ordinary file used as a directory in "file/out", and a directory occupying the name
  // "taken.bmp". The cases share them, as a refused run must leave the directory unchanged; the
  // listing is checked after each one.
  write_file(dir.file("file"), "");
  fs::create_directory(dir.file("taken.bmp"));
  struct Case {
    // In the names, \x1b starts a terminal control sequence and \x07 is the bell. The expected
    // text shows them as a backslash and printable characters, so the message stays on one line.
    std::vector<std::string> args;
    const char* err; // the whole of standard error
  } cases[] = {
      {{"-i", kImage, "-o", "missing/out"},
       "quorvane: cannot write 'missing/out.bmp': No such file or directory\n"},
      {{"-i", kImage, "-o", "file/out"},
       "quorvane: cannot write 'file/out.bmp': Not a directory\n"},
      {{"-i", kImage, "-o", "taken"}, "quorvane: cannot write 'taken.bmp': Is a directory\n"},
      // Names that would break the line or reach the terminal are escaped.
      {{"-i", kImage, "-o", "missing/two\nlines\x1b[2J"},
       "quorvane: cannot write 'missing/two\\nlines\\x1b[2J.bmp': No such file or directory\n"},
      {{"-i", "in\nput\x1b]0;title\x07.bmp", "-o", "out"},
       "quorvane: cannot read 'in\\nput\\x1b]0;title\\a.bmp': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    RunResult r = run_quorvane(c.args, dir.path, 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"file", "taken.bmp"}));
  }
}

// The two steps called directly.

bool write_text(FILE* f, const char* text) { return std::fputs(text, f) >= 0; }

// Covers four combinations: with and without an old file, and with the output dropped after
// PrepareOutput or failing inside CommitOutput.
TEST(OutputFileSteps, AbandonedOrFailedOutputLeavesTheDirectoryAsItWas) {
  for (bool existing : {false, true}) {
    for (bool commit : {false, true}) {
      SCOPED_TRACE(std::string(existing ? "over a file, " : "new file, ") +
                   (commit ? "failed write" : "abandoned"));
      TempDir dir;
      if (existing) write_file(dir.file("out.bmp"), "old");
      const std::vector<std::string> before = list_dir(dir.path);
      std::string error;
      {
        // Lives in an inner block so that its destructor has run before the directory is listed.
        // In the abandoned case nothing else could remove what PrepareOutput made.
        OutputFile out;
        ASSERT_TRUE(PrepareOutput(dir.file("out.bmp"), &out, &error)) << error;
        if (commit) {
          // The writer leaves some text behind, then sets errno last, since fputs could change it,
          // and returns false. CommitOutput must turn that errno into the error text even after
          // its own cleanup.
          EXPECT_FALSE(CommitOutput(
              &out,
              [](FILE* f) {
                write_text(f, "partial");
                errno = EIO;
                return false;
              },
              &error));
          EXPECT_EQ(error, std::strerror(EIO));
        }
      }
      EXPECT_EQ(list_dir(dir.path), before);
      if (existing) {
        EXPECT_EQ(read_file(dir.file("out.bmp")), "old");
      }
    }
  }
}

// PrepareOutput finds no file, and one appears before CommitOutput. The commit must still succeed
// and take over the name.
TEST(OutputFileSteps, CommitPublishesOverWhatAppearedMeanwhile) {
  TempDir dir;
  std::string error;
  OutputFile out;
  ASSERT_TRUE(PrepareOutput(dir.file("out.bmp"), &out, &error)) << error;
  // Longer than "new", so writing over it without truncation would leave a visible tail.
  write_file(dir.file("out.bmp"), "written by someone else during the computation");
  ASSERT_TRUE(CommitOutput(
      &out, [](FILE* f) { return write_text(f, "new"); }, &error))
      << error;
  EXPECT_EQ(read_file(dir.file("out.bmp")), "new");
  EXPECT_EQ(list_dir(dir.path), std::vector<std::string>{"out.bmp"});
  // A successful commit puts the object back to the same kind that a failed PrepareOutput leaves.
  EXPECT_EQ(out.kind, OutputFile::Kind::none);
}

// The error text is the bare system message without the path; the program's own messages put the
// name in front of it. A failed call must also leave the object at kind none, with nothing to
// commit.
TEST(OutputFileSteps, PrepareFailsAtOnceAndCreatesNothing) {
  TempDir dir;
  write_file(dir.file("file"), "");
  fs::create_directory(dir.file("dir.bmp"));
  struct Case {
    const char* name;
    int err;
  } cases[] = {{"missing/out.bmp", ENOENT}, {"file/out.bmp", ENOTDIR}, {"dir.bmp", EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    OutputFile out;
    EXPECT_FALSE(PrepareOutput(dir.file(c.name), &out, &error));
    EXPECT_EQ(error, std::strerror(c.err));
    EXPECT_EQ(out.kind, OutputFile::Kind::none);
  }
  EXPECT_EQ(list_dir(dir.path), (std::vector<std::string>{"dir.bmp", "file"}));
}

} // namespace
