// The PNG writer's compressor alone: the image data of PNG files (rows with
// their filter bytes, as the writer made them) compressed again at each
// compression, with the time, the size and a check by zlib's inflate.
//   ./build/bench/bench_png [--threads N] [--compression normal|best] [--repeat N] FILE.png...
// Prints a line per file and compression, and the totals.
#include <zlib.h>

#include <time.h>
#include <algorithm>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/png_deflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool read_file(const char* path, Bytes* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
    out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

uint32_t get32be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The inflated IDAT data of a PNG file, or empty.
Bytes image_data(const Bytes& file) {
  Bytes z;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t len = get32be(&file[at]);
    if (at + 12 + len > file.size()) break;
    if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
      z.insert(z.end(), file.begin() + long(at + 8), file.begin() + long(at + 8 + len));
    at += 12 + len;
  }
  Bytes out;
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return out;
  s.next_in = z.data();
  s.avail_in = uInt(z.size());
  uint8_t buf[1 << 16];
  int rc;
  do {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
  } while (rc == Z_OK);
  inflateEnd(&s);
  if (rc != Z_STREAM_END) out.clear();
  return out;
}

// CPU time of the calling thread: with one thread the compressor runs on it,
// and on a busy machine this is steadier than the wall time.
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

bool inflates_to(const Bytes& z, const Bytes& data) {
  Bytes out(data.size() + 1);
  uLongf len = out.size();
  return uncompress(out.data(), &len, z.data(), uLong(z.size())) == Z_OK && len == data.size() &&
         std::memcmp(out.data(), data.data(), len) == 0;
}

} // namespace

int main(int argc, char** argv) {
  int threads = 1, repeat = 1;
  std::vector<PngCompression> efforts;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--threads" && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--compression" && i + 1 < argc) {
      const std::string e = argv[++i];
      efforts.push_back(e == "best" ? PngCompression::best : PngCompression::normal);
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: bench_png [--threads N] [--compression normal|best] [--repeat N] "
                 "FILE.png...\n");
    return 2;
  }
  if (efforts.empty()) efforts = {PngCompression::normal, PngCompression::best};
  std::vector<double> total_s(efforts.size()), total_cpu(efforts.size());
  std::vector<uint64_t> total_bytes(efforts.size());
  int status = 0;
  for (const char* path : files) {
    Bytes file;
    if (!read_file(path, &file)) {
      std::fprintf(stderr, "bench_png: cannot read %s\n", path);
      return 1;
    }
    const Bytes data = image_data(file);
    if (data.empty()) {
      std::fprintf(stderr, "bench_png: no image data in %s\n", path);
      return 1;
    }
    for (size_t k = 0; k < efforts.size(); ++k) {
      double best = 1e300, best_cpu = 1e300;
      Bytes z;
      for (int r = 0; r < repeat; ++r) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = thread_seconds();
        z = deflate_optimal(data.data(), data.size(), threads, efforts[k]);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        best_cpu = std::min(best_cpu, thread_seconds() - cpu);
      }
      const bool ok = inflates_to(z, data);
      if (!ok) status = 1;
      total_s[k] += best;
      total_cpu[k] += best_cpu;
      total_bytes[k] += z.size();
      std::printf("%-28s %-6s %10zu -> %9zu bytes %8.3f s %7.1f MB/s %8.3f s cpu%s\n", path,
                  efforts[k] == PngCompression::best ? "best" : "normal", data.size(), z.size(),
                  best, double(data.size()) / best / 1e6, best_cpu, ok ? "" : "  INFLATES WRONG");
    }
  }
  for (size_t k = 0; k < efforts.size(); ++k)
    std::printf("%-28s %-6s %24llu bytes %8.3f s %16.3f s cpu\n", "total",
                efforts[k] == PngCompression::best ? "best" : "normal",
                static_cast<unsigned long long>(total_bytes[k]), total_s[k], total_cpu[k]);
  return status;
}
