// Byte input for the image decoders: a FILE* that may be a pipe, or bytes in
// memory. Decoders pull exactly what they need, so a stream that is no image
// is refused after its first bytes and an endless one is never read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct InputStream {
  FILE* file = nullptr;          // read with fread when set, else
  const uint8_t* data = nullptr; // the bytes in memory
  size_t size = 0;
  int64_t length = -1;         // bytes from the start of the stream to its end; -1 for a pipe
  uint64_t consumed = 0;       // bytes handed out (or skipped) so far
  uint64_t limit = UINT64_MAX; // a read past this many bytes fails as over_limit
  int error = 0;               // errno of a failed read, 0 if none
  bool over_limit = false;
  // Bytes read ahead by stream_peek, handed out before any new ones.
  uint8_t ahead[16] = {};
  size_t ahead_len = 0;
};

// A stream over an open file from its current position; its length is known
// when the file is a regular file. The file stays the caller's.
InputStream stream_from_file(FILE* file);
InputStream stream_from_memory(const uint8_t* data, size_t size);

// Reads up to n bytes; fewer only at the end of the stream, on a read error
// (error set) or at the limit (over_limit set, nothing past it is read).
size_t stream_read(InputStream& in, void* dst, size_t n);
// Discards n bytes; false when fewer were there.
bool stream_skip(InputStream& in, uint64_t n);
// Copies up to n (at most 16) bytes ahead without consuming them.
size_t stream_peek(InputStream& in, uint8_t* dst, size_t n);

// Reads at offsets, so that several threads can read one stream's file at
// once. stream_offset_for gives the offset in its file of the stream's next
// byte where the next n bytes can be read that way (a regular file with
// them all before its end and the limit, nothing read ahead), else -1.
// stream_read_at reads up to n bytes at offset `at` from any thread, fewer
// only at the end of the file or on an error (its errno in *error).
// stream_moved_past then moves the stream past the n bytes from `from`.
int64_t stream_offset_for(InputStream& in, uint64_t n);
size_t stream_read_at(const InputStream& in, int64_t at, void* dst, size_t n, int* error);
bool stream_moved_past(InputStream& in, int64_t from, uint64_t n);

// A decoder's own bound on its reads, within the caller's: allow(n) lets at
// most n more bytes be read from the current position (never past the
// caller's limit), and the caller's limit is back when the bound ends.
class StreamBound {
 public:
  explicit StreamBound(InputStream& in) : in_(in), caller_(in.limit) {}
  ~StreamBound() { in_.limit = caller_; }
  StreamBound(const StreamBound&) = delete;
  StreamBound& operator=(const StreamBound&) = delete;
  void allow(uint64_t n) { in_.limit = caller_ - in_.consumed < n ? caller_ : in_.consumed + n; }

 private:
  InputStream& in_;
  uint64_t caller_;
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens path for reading as an image; null with errno set when it cannot be
// (EISDIR for a directory).
FilePtr open_input_file(const char* path);
