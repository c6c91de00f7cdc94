// Writing the output file so that a failed or interrupted run never leaves a
// partial file behind nor destroys an existing one, and so that a run learns
// before it computes anything whether it can write its result:
//
//   OutputFile out;
//   if (!PrepareOutput(path, &out, &error)) ...      // before the computation
//   ...
//   if (!CommitOutput(&out, write_image, &error)) ... // write and publish
//
// An OutputFile destroyed before its commit is abandoned: whatever prepare
// created goes away and the file the name leads to is untouched.
//
// The name is followed as the kernel's own open() follows it: symbolic links
// are followed (a dangling link's target is created), with the kernel's
// permission checks and link protections. In addition, a link in a sticky,
// world-writable directory whose owner is neither the caller nor the
// directory's owner is refused, whatever fs.protected_symlinks says. Then:
//
// - No file there yet: a new file is created unnamed (O_TMPFILE) in its
//   directory and linked into place once complete. Where the file system
//   refuses unnamed files, a hidden ".quorvane-XXXXXX" beside it is used
//   instead; it is removed again on failure and by a handler for every signal
//   whose default action ends the process and whose disposition is still the
//   default. Only SIGKILL can leave that one behind.
// - An existing regular file: refused unless the caller can open it for
//   writing, as the shell's ">" would refuse it. It is replaced by a new file,
//   made as above, that keeps its mode, its extended attributes exactly (the
//   access ACL among them; any the directory gave the new file and the old
//   one lacks are removed) and, where the process may (root), its owner and
//   group; set-user-ID and set-group-ID bits are dropped where the owner or
//   group could not be kept. Between the link of the complete file under a
//   hidden name and its rename over the old one, every signal is held back.
// - An existing regular file in a directory the caller cannot write into, in
//   a sticky one that does not let it replace another user's file, with more
//   than one hard link (a new file would split them), or whose extended
//   attributes the new file cannot take: written in place, truncated only at
//   commit.
// - Any other existing file (FIFO, device, ...): opened by prepare and written
//   in place, as the shell's ">" would; no temporary file. Opening a FIFO
//   waits for its reader.
//
// Written in place, a write that fails part way leaves what it wrote. While
// the image is written, SIGXFSZ is ignored (where its disposition was the
// default) so that a file over the size limit fails like any other write.
// Only one output should be pending in a process at a time: the signal
// handlers know of a single temporary file.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

struct OutputFile {
  enum class Kind {
    none,     // nothing prepared, or already committed or abandoned
    unnamed,  // a new file without a name yet (O_TMPFILE)
    named,    // a new file under a hidden temporary name
    in_place, // the existing file itself
  };
  Kind kind = Kind::none;
  int fd = -1;           // the file the image goes to
  int dir_fd = -1;       // the directory the name ends in (new files only)
  std::string name;      // the last component of the name, within dir_fd
  std::string temp_name; // the hidden name of a named new file
  bool replaces = false; // a new file will take the place of an existing one
  bool regular = false;  // in place: a regular file (truncated, synced)

  OutputFile() = default;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile(); // abandons an output that was not committed
};

// Finds what path leads to, checks that the caller may write it and opens what
// the image will be written to. Returns false and sets *error to a one-line
// reason (the system's, e.g. "Permission denied") when the output cannot be
// written; nothing is then created.
bool PrepareOutput(const std::string& path, OutputFile* out, std::string* error);

// Writes the image with write(stream), which returns false when a write
// failed, then makes the file visible under its name. Returns false and sets
// *error as above when anything fails; a new file is then removed and an
// existing one is untouched (unless written in place). Either way the output
// is finished afterwards (kind none).
bool CommitOutput(OutputFile* out, const std::function<bool(FILE*)>& write, std::string* error);

// Gives up a prepared output, removing what prepare created.
void AbandonOutput(OutputFile* out);
