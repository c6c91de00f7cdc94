// Byte input from a FILE* or from memory.
#include "formats/stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

InputStream stream_from_file(FILE* file) {
  InputStream in;
  in.file = file;
  struct stat st;
  // The stream's length counts from where it starts, so the current position is subtracted: a
  // 100-byte file already read to offset 20 gives 80. For anything but a regular file, length
  // keeps its default of -1.
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ftello(file);
    in.length = at >= 0 && at <= st.st_size ? int64_t(st.st_size - at) : int64_t(st.st_size);
  }
  return in;
}

FilePtr open_input_file(const char* path) {
  FilePtr f(std::fopen(path, "rb"));
  if (!f) return f;
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0) {
    // Closing the file in reset() may change errno, so the error of fstat is held across it for
    // the caller.
    const int err = errno;
    f.reset();
    errno = err;
  } else if (S_ISDIR(st.st_mode)) {
    f.reset();
    errno = EISDIR;
  }
  return f;
}

InputStream stream_from_memory(const uint8_t* data, size_t size) {
  InputStream in;
  in.data = data;
  in.size = size;
  in.length = int64_t(size);
  return in;
}

namespace {

// Bytes from the source itself, bypassing the read-ahead.
size_t raw_read(InputStream& in, uint8_t* dst, size_t n) {
  if (in.file) {
    size_t got = 0;
    while (got < n) {
      size_t part = std::fread(dst + got, 1, n - got, in.file);
      got += part;
      if (part == 0) {
        if (std::ferror(in.file)) {
          // A read interrupted by a signal is tried again. The error flag is cleared first, or
          // ferror would still report it at a later, ordinary end of file.
          if (errno == EINTR) {
            std::clearerr(in.file);
            continue;
          }
          in.error = errno ? errno : EIO;
        }
        break;
      }
    }
    return got;
  }
  // Bytes in ahead have left the source but are not yet consumed, so the next new byte lies after
  // both counts: consumed 10 with ahead_len 8 reads from 18.
  const size_t pos = size_t(in.consumed + in.ahead_len);
  const size_t got = pos < in.size ? std::min(n, in.size - pos) : 0;
  if (got) std::memcpy(dst, in.data + pos, got);
  return got;
}

} // namespace

size_t stream_read(InputStream& in, void* dst, size_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  // With limit 100 and consumed 96, a request for 10 bytes becomes one for 4 and over_limit is
  // set.
  if (in.limit - in.consumed < n) {
    n = size_t(in.limit - in.consumed);
    in.over_limit = true;
  }
  const size_t from_ahead = std::min(n, in.ahead_len);
  std::memcpy(out, in.ahead, from_ahead);
  // The ranges overlap, hence memmove. If more is still needed below, ahead is empty by then, so
  // raw_read continues right after consumed.
  std::memmove(in.ahead, in.ahead + from_ahead, in.ahead_len - from_ahead);
  in.ahead_len -= from_ahead;
  in.consumed += from_ahead;
  size_t got = from_ahead;
  if (got < n) {
    const size_t more = raw_read(in, out + got, n - got);
    in.consumed += more;
    got += more;
  }
  return got;
}

bool stream_skip(InputStream& in, uint64_t n) {
  uint8_t buf[4096];
  while (n > 0) {
    const size_t part = size_t(std::min<uint64_t>(n, sizeof buf));
    if (stream_read(in, buf, part) != part) return false;
    n -= part;
  }
  return true;
}

size_t stream_peek(InputStream& in, uint8_t* dst, size_t n) {
  n = std::min(n, sizeof in.ahead);
  // Only the shortfall is fetched, so a second peek sees the same bytes again, plus more if it
  // asks for more.
  if (in.ahead_len < n) in.ahead_len += raw_read(in, in.ahead + in.ahead_len, n - in.ahead_len);
  const size_t got = std::min(n, in.ahead_len);
  std::memcpy(dst, in.ahead, got);
  return got;
}

int64_t stream_offset_for(InputStream& in, uint64_t n) {
  // Bytes in ahead would put the FILE's position beyond the stream's next byte, so ftello could
  // not be used. length is compared with consumed before the subtraction because an unsigned
  // difference would wrap.
  if (!in.file || in.length < 0 || in.ahead_len != 0 || in.limit - in.consumed < n ||
      uint64_t(in.length) < in.consumed || uint64_t(in.length) - in.consumed < n)
    return -1;
  const off_t at = ftello(in.file);
  return at >= 0 ? int64_t(at) : -1;
}

size_t stream_read_at(const InputStream& in, int64_t at, void* dst, size_t n, int* error) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  size_t got = 0;
  while (got < n) {
    // pread takes its own offset and leaves the descriptor's position alone, which lets several
    // threads share the file.
    const ssize_t part = pread(fileno(in.file), out + got, n - got, off_t(at + int64_t(got)));
    if (part > 0) {
      got += size_t(part);
    } else if (part == 0) {
      break;
    } else if (errno != EINTR) {
      *error = errno ? errno : EIO;
      break;
    }
  }
  return got;
}

bool stream_moved_past(InputStream& in, int64_t from, uint64_t n) {
  // Reads through pread did not move the FILE, so it is moved here and consumed follows only if
  // that succeeds.
  if (fseeko(in.file, off_t(from + int64_t(n)), SEEK_SET) != 0) {
    in.error = errno ? errno : EIO;
    return false;
  }
  in.consumed += n;
  return true;
}
