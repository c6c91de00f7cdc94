// quorvane._quorvane: the C library as Python sees it. This layer only moves
// pixels and results between numpy and the C API, releases the interpreter
// while a run works and relays progress and Ctrl-C; names, option spellings,
// exceptions and Pillow belong to the Python package above it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/parallel.h"
#include "files.h"
#include "formats/image.h"
#include "quality/quality.h"
#include "quorvane/quorvane.h"

namespace py = pybind11;

namespace {

// How often a waiting caller looks for Ctrl-C: a run that is told to stop
// ends at its next progress point, so this bounds the delay it adds.
constexpr auto kSignalPoll = std::chrono::milliseconds(20);

struct SettingsFree {
  void operator()(qv_settings* s) const { qv_settings_free(s); }
};
struct ResultFree {
  void operator()(qv_result* r) const { qv_result_free(r); }
};
using Settings = std::unique_ptr<qv_settings, SettingsFree>;

// A failure the Python layer turns into its exception: (status, message).
struct Failure {
  int status;
  std::string message;
};

std::string TakeMessage(char* message, qv_status status) {
  std::string text = message ? message : qv_status_text(status);
  qv_message_free(message);
  return text;
}

// A finished run: owns the library's result, which numpy arrays may view.
class Result {
 public:
  explicit Result(qv_result* r) : r_(r) {}

  int width() const { return qv_result_width(r_.get()); }
  int height() const { return qv_result_height(r_.get()); }
  int colors() const { return qv_result_palette_size(r_.get()); }
  const qv_result* get() const { return r_.get(); }

 private:
  std::unique_ptr<qv_result, ResultFree> r_;
};

// The library's memory shown to numpy without a copy; `owner` keeps it alive.
py::array Palette(py::object owner) {
  const Result& r = owner.cast<const Result&>();
  const py::ssize_t k = r.colors();
  if (qv_result_has_alpha(r.get()))
    return py::array_t<uint8_t>({k, py::ssize_t(4)}, {py::ssize_t(4), py::ssize_t(1)},
                                qv_result_palette_rgba(r.get()), owner);
  return py::array_t<uint8_t>({k, py::ssize_t(3)}, {py::ssize_t(3), py::ssize_t(1)},
                              qv_result_palette(r.get()), owner);
}

py::array Indices(py::object owner) {
  const Result& r = owner.cast<const Result&>();
  const py::ssize_t w = r.width(), h = r.height();
  if (qv_result_index_bits(r.get()) == 8)
    return py::array_t<uint8_t>({h, w}, {w, py::ssize_t(1)}, qv_result_indices8(r.get()), owner);
  return py::array_t<uint16_t>({h, w}, {w * 2, py::ssize_t(2)}, qv_result_indices16(r.get()),
                               owner);
}

py::list Lines(const Result& r) {
  py::list lines;
  const size_t n = qv_result_line_count(r.get());
  for (size_t i = 0; i < n; ++i) {
    qv_stream stream = QV_STREAM_OUT;
    const char* text = qv_result_line(r.get(), i, &stream);
    lines.append(py::make_tuple(stream == QV_STREAM_OUT ? "out" : "err", py::str(text)));
  }
  return lines;
}

// ---- Pixels ---------------------------------------------------------------

// What qv_run reads: three bytes a pixel, rows `stride` apart.
struct Pixels {
  const uint8_t* data = nullptr;
  int32_t width = 0, height = 0;
  size_t stride = 0;
  int channels = 3; // 4: R, G, B, A for qv_run_rgba
  py::object keep;  // the array the bytes belong to
};

// The image as the library takes it: three channels, or four when
// `background` is empty (alpha kept); four channels are composited over
// `background` otherwise. An array whose pixels and samples lie next to each
// other in every row is passed as it is, whatever the distance of its rows;
// any other layout is packed into a new array first, unless the library
// refuses the run for want of memory beside that copy and `copied` bytes of
// earlier ones: then with the library's message, before the copy could fail.
Pixels PixelsOf(const py::array& image, const std::vector<uint8_t>& background,
                const qv_settings& settings, uint64_t* copied) {
  if (!py::isinstance<py::array_t<uint8_t>>(image) || image.dtype().kind() != 'u' ||
      image.itemsize() != 1)
    throw Failure{-1,
                  "an image must be an array of uint8, not " + std::string(py::str(image.dtype()))};
  if (image.ndim() != 3 || (image.shape(2) != 3 && image.shape(2) != 4))
    throw Failure{-1, "an image must have the shape (height, width, 3) or (height, width, 4)"};
  const py::ssize_t h = image.shape(0), w = image.shape(1), c = image.shape(2);
  if (h < 1 || w < 1 || h > INT32_MAX || w > INT32_MAX)
    throw Failure{QV_ERROR_GEOMETRY, "quorvane: an image of " + std::to_string(w) + " x " +
                                         std::to_string(h) +
                                         " pixels: width and height must be at least 1"};
  Pixels p;
  p.width = int32_t(w);
  p.height = int32_t(h);
  const py::ssize_t out_c = c == 4 && background.empty() ? 4 : 3;
  p.channels = int(out_c);
  const py::ssize_t sy = image.strides(0), sx = image.strides(1), sc = image.strides(2);
  if (c == out_c && sc == 1 && sx == c && (h == 1 || sy >= c * w)) {
    p.data = static_cast<const uint8_t*>(image.data());
    p.stride = h == 1 ? size_t(c * w) : size_t(sy);
    p.keep = image;
    return p;
  }
  const uint64_t bytes = uint64_t(h) * uint64_t(w) * uint64_t(out_c);
  char* message = nullptr;
  if (const qv_status s = qv_check_memory(&settings, p.width, p.height, *copied + bytes, &message);
      s != QV_OK)
    throw Failure{int(s), TakeMessage(message, s)};
  *copied += bytes;
  py::array_t<uint8_t> packed({h, w, out_c});
  uint8_t* out = packed.mutable_data();
  const char* base = static_cast<const char*>(image.data());
  {
    py::gil_scoped_release unlocked;
    for (py::ssize_t y = 0; y < h; ++y)
      for (py::ssize_t x = 0; x < w; ++x, out += out_c) {
        const char* px = base + y * sy + x * sx;
        const uint8_t r = uint8_t(px[0]), g = uint8_t(px[sc]), b = uint8_t(px[2 * sc]);
        if (c == 4 && out_c == 3) {
          const uint8_t a = uint8_t(px[3 * sc]);
          out[0] = composite(r, a, background[0]);
          out[1] = composite(g, a, background[1]);
          out[2] = composite(b, a, background[2]);
        } else {
          out[0] = r;
          out[1] = g;
          out[2] = b;
          if (out_c == 4) out[3] = uint8_t(px[3 * sc]);
        }
      }
  }
  p.data = packed.data();
  p.stride = size_t(out_c * w);
  p.keep = packed;
  return p;
}

// ---- The run --------------------------------------------------------------

// Between the run's threads and the Python thread that waits for it.
struct Relay {
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  bool wants_progress = false;
  std::vector<std::tuple<int, int64_t, int64_t>> progress; // not yet passed on
  std::atomic<bool> stop{false};
};

int OnProgress(void* user, qv_stage stage, int64_t done, int64_t total) {
  auto* relay = static_cast<Relay*>(user);
  if (relay->wants_progress) {
    std::lock_guard<std::mutex> hold(relay->lock);
    relay->progress.emplace_back(int(stage), done, total);
    relay->changed.notify_one();
  }
  return relay->stop.load() ? 1 : 0;
}

const char* StageName(int stage) {
  switch (stage) {
    case QV_STAGE_CUT: return "cut";
    case QV_STAGE_KMEANS: return "kmeans";
    case QV_STAGE_PREPARE: return "prepare";
    default: return "diffusion";
  }
}

using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

Settings MakeSettings(const Pairs& pairs) {
  Settings s(qv_settings_create());
  if (!s) throw std::bad_alloc();
  for (const auto& [name, value] : pairs) {
    char* message = nullptr;
    const qv_status status =
        qv_settings_set(s.get(), name.c_str(), value ? value->c_str() : nullptr, &message);
    if (status != QV_OK) throw Failure{int(status), TakeMessage(message, status)};
  }
  return s;
}

// Checks the settings as a run would take them, without running.
void CheckSettings(const Pairs& pairs) { MakeSettings(pairs); }

// Runs `call` (a library run that ends with a status) on a thread of its own
// while the calling thread, without the interpreter's lock, waits for it:
// waking for each progress report (to call `progress` with the lock held)
// and every few milliseconds to let the interpreter see Ctrl-C. An exception
// raised there, or a true answer of `progress`, stops the run at its next
// progress point; once the run has ended, `discard` frees what it made and
// the exception (or Cancelled) is raised, even when the run got to its end
// first. Otherwise a failed run raises its status and message.
template <typename Call, typename Discard>
void RunWaiting(qv_settings* settings, const py::object& progress, Call call, Discard discard) {
  Relay relay;
  relay.wants_progress = !progress.is_none();
  qv_settings_set_progress(settings, OnProgress, &relay);

  char* message = nullptr;
  qv_status status = QV_ERROR_INTERNAL;
  std::optional<py::error_already_set> raised;
  std::exception_ptr other;
  bool stopped_by_callback = false;
  {
    py::gil_scoped_release unlocked;
    std::thread worker([&] {
      status = call(&message);
      std::lock_guard<std::mutex> hold(relay.lock);
      relay.finished = true;
      relay.changed.notify_one();
    });
    std::unique_lock<std::mutex> hold(relay.lock);
    for (;;) {
      relay.changed.wait_for(hold, kSignalPoll,
                             [&] { return relay.finished || !relay.progress.empty(); });
      std::vector<std::tuple<int, int64_t, int64_t>> reports;
      reports.swap(relay.progress);
      const bool finished = relay.finished;
      hold.unlock();
      if (!raised && !other && !relay.stop.load()) {
        py::gil_scoped_acquire locked;
        try {
          if (PyErr_CheckSignals() != 0) throw py::error_already_set();
          for (const auto& [stage, done, total] : reports)
            if (py::object r = progress(StageName(stage), done, total); py::bool_(r)) {
              stopped_by_callback = true;
              relay.stop.store(true);
              break;
            }
        } catch (py::error_already_set& e) {
          raised.emplace(std::move(e));
          relay.stop.store(true);
        } catch (...) {
          // Nothing may leave this loop while the run's thread is joinable.
          other = std::current_exception();
          relay.stop.store(true);
        }
      }
      hold.lock();
      if (finished) break;
    }
    hold.unlock();
    worker.join();
  }
  if (raised || other || stopped_by_callback) {
    discard();
    qv_message_free(message);
    if (raised) throw std::move(*raised);
    if (other) std::rethrow_exception(other);
    throw Failure{QV_ERROR_CANCELLED, "quorvane: the run was stopped by its progress callback"};
  }
  if (status != QV_OK) throw Failure{int(status), TakeMessage(message, status)};
}

py::object Wrap(qv_result* result) {
  return py::cast(new Result(result), py::return_value_policy::take_ownership);
}

// One image: a palette searched for it (qv_run), or the given one (qv_remap,
// when `palette` is not None: (K, 3) uint8). Gives (result, pixels read).
py::object Run(const Pairs& pairs, const py::array& image, const std::vector<uint8_t>& background,
               const py::object& progress, const py::object& palette) {
  Settings settings = MakeSettings(pairs);
  uint64_t copied = 0;
  const Pixels pixels = PixelsOf(image, background, *settings, &copied);
  py::array_t<uint8_t, py::array::c_style | py::array::forcecast> entries;
  if (!palette.is_none()) {
    entries = palette.cast<py::array_t<uint8_t, py::array::c_style | py::array::forcecast>>();
    if (entries.ndim() != 2 || entries.shape(1) != 3)
      throw Failure{-1, "quorvane: a palette must have the shape (colours, 3)"};
  }
  qv_result* result = nullptr;
  RunWaiting(
      settings.get(), progress,
      [&](char** message) {
        if (palette.is_none() && pixels.channels == 4)
          return qv_run_rgba(settings.get(), pixels.data, pixels.width, pixels.height,
                             pixels.stride, &result, message);
        if (palette.is_none())
          return qv_run(settings.get(), pixels.data, pixels.width, pixels.height, pixels.stride,
                        &result, message);
        const py::ssize_t k = entries.shape(0);
        return qv_remap(settings.get(), pixels.data, pixels.width, pixels.height, pixels.stride,
                        entries.data(), k > INT32_MAX ? INT32_MAX : int32_t(k), &result, message);
      },
      [&] { qv_result_free(result); });
  return py::make_tuple(Wrap(result), pixels.keep);
}

// Several images, one palette (qv_run_shared): [(result, pixels read), ...].
py::list RunShared(const Pairs& pairs, const std::vector<py::array>& images,
                   const std::vector<uint8_t>& background, const py::object& progress) {
  Settings settings = MakeSettings(pairs);
  std::vector<Pixels> pixels;
  std::vector<qv_image> given;
  uint64_t copied = 0;
  for (const py::array& image : images) {
    pixels.push_back(PixelsOf(image, background, *settings, &copied));
    const Pixels& p = pixels.back();
    given.push_back({p.data, p.width, p.height, p.stride});
  }
  std::vector<qv_result*> results(given.size(), nullptr);
  RunWaiting(
      settings.get(), progress,
      [&](char** message) {
        return qv_run_shared(settings.get(), given.data(), given.size(), results.data(), message);
      },
      [&] {
        for (qv_result* r : results) qv_result_free(r);
      });
  py::list out;
  for (size_t i = 0; i < results.size(); ++i)
    out.append(py::make_tuple(Wrap(results[i]), pixels[i].keep));
  return out;
}

// The figures --report prints for a result against the pixels it was made
// from (as Run gives them back): (PSNR, mean CIEDE2000, colours used, PSNR
// and CIEDE2000 over black, over white, mean alpha error). A result with
// alpha is measured over black and over white, its first two figures being
// those over white; an opaque one has one pair of figures, over anything.
py::tuple Measure(const Result& r, const py::array_t<uint8_t>& source, int threads) {
  const size_t n = size_t(r.width()) * size_t(r.height());
  const py::ssize_t sy = source.strides(0), sx = source.strides(1);
  const uint8_t* src = source.data();
  const uint8_t* i8 = qv_result_indices8(r.get());
  const uint16_t* i16 = qv_result_indices16(r.get());
  const size_t w = size_t(r.width());
  if (qv_result_has_alpha(r.get())) {
    AlphaQualityFigures f;
    {
      py::gil_scoped_release unlocked;
      std::vector<uint8_t> planes(4 * n);
      uint8_t *R = planes.data(), *G = R + n, *B = G + n, *A = B + n;
      std::vector<int32_t> index(n);
      for (size_t y = 0, i = 0; y < size_t(r.height()); ++y) {
        const uint8_t* p = src + y * sy;
        for (size_t x = 0; x < w; ++x, ++i, p += sx) {
          R[i] = p[0], G[i] = p[1], B[i] = p[2], A[i] = p[3];
          index[i] = i8 ? i8[i] : i16[i];
        }
      }
      const size_t K = size_t(r.colors());
      const uint8_t* rgba = qv_result_palette_rgba(r.get());
      std::vector<uint8_t> pal(4 * K);
      for (size_t k = 0; k < K; ++k)
        for (size_t c = 0; c < 4; ++c) pal[c * K + k] = rgba[4 * k + c];
      f = MeasureQualityAlpha(int(n), R, G, B, A, index.data(), pal.data(), pal.data() + K,
                              pal.data() + 2 * K, pal.data() + 3 * K, ResolveThreads(threads));
    }
    const QualityFigures &b = f.over_black, &wh = f.over_white;
    return py::make_tuple(wh.psnr, wh.mean_de2000, f.colors, b.psnr, b.mean_de2000, wh.psnr,
                          wh.mean_de2000, f.mean_alpha_error);
  }
  QualityFigures q;
  {
    py::gil_scoped_release unlocked;
    std::vector<uint8_t> planes(6 * n);
    uint8_t *R0 = planes.data(), *G0 = R0 + n, *B0 = G0 + n;
    uint8_t *R1 = B0 + n, *G1 = R1 + n, *B1 = G1 + n;
    const uint8_t* pal = qv_result_palette(r.get());
    for (size_t y = 0, i = 0; y < size_t(r.height()); ++y) {
      const uint8_t* p = src + y * sy;
      for (size_t x = 0; x < w; ++x, ++i, p += sx) {
        // Four channels here are all of alpha 255: the run was opaque.
        const uint8_t* c = pal + 3 * size_t(i8 ? i8[i] : i16[i]);
        R0[i] = p[0], G0[i] = p[1], B0[i] = p[2];
        R1[i] = c[0], G1[i] = c[1], B1[i] = c[2];
      }
    }
    q = MeasureQuality(int(n), R0, G0, B0, R1, G1, B1, ResolveThreads(threads));
  }
  return py::make_tuple(q.psnr, q.mean_de2000, q.colors, q.psnr, q.mean_de2000, q.psnr,
                        q.mean_de2000, 0.0);
}

// ---- Files ----------------------------------------------------------------

// The pixels of an image file as the command line reads them: (H, W, 3), or
// (H, W, 4) when `background` is empty and some pixel is below alpha 255.
py::array ReadImage(const std::string& path, const std::vector<uint8_t>& background) {
  DecodedImage image;
  std::string message;
  ReadFailure failure;
  const uint8_t white[3] = {255, 255, 255};
  {
    py::gil_scoped_release unlocked;
    failure = ReadImageFile(path, background.empty() ? white : background.data(),
                            background.empty(), &image, &message);
  }
  if (failure == ReadFailure::cannot_open) throw Failure{-2, message};
  if (failure != ReadFailure::none) throw Failure{-1, message};
  const py::ssize_t h = image.vsize, w = image.hsize, c = image.A.empty() ? 3 : 4;
  py::array_t<uint8_t> out({h, w, c});
  uint8_t* p = out.mutable_data();
  const size_t n = size_t(h) * size_t(w);
  for (size_t i = 0; i < n; ++i, p += c) {
    p[0] = image.R[i];
    p[1] = image.G[i];
    p[2] = image.B[i];
    if (c == 4) p[3] = image.A[i];
  }
  return out;
}

// The bytes of the file the command line writes for the result.
py::bytes Encode(const Result& r, bool png, int threads) {
  if (!png && qv_result_has_alpha(r.get()))
    throw Failure{-1,
                  "quorvane: a BMP keeps no alpha: encode as PNG, or quantize with a "
                  "background to composite over"};
  std::string bytes, error;
  bool ok;
  {
    py::gil_scoped_release unlocked;
    const size_t n = size_t(r.width()) * size_t(r.height());
    std::vector<int32_t> index(n);
    const uint8_t* i8 = qv_result_indices8(r.get());
    const uint16_t* i16 = qv_result_indices16(r.get());
    for (size_t i = 0; i < n; ++i) index[i] = i8 ? i8[i] : i16[i];
    ok = EncodeImage(png, r.width(), r.height(), qv_result_palette(r.get()),
                     qv_result_has_alpha(r.get()) ? qv_result_palette_rgba(r.get()) : nullptr,
                     r.colors(), index.data(), ResolveThreads(threads), &bytes, &error);
  }
  if (!ok) throw Failure{-2, "quorvane: cannot encode the image: " + error};
  return py::bytes(bytes);
}

} // namespace

PYBIND11_MODULE(_quorvane, m) {
  m.doc() = "The quorvane C library; use the quorvane package, which wraps it.";
  static py::exception<Failure> failure_type(m, "_Failure");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Failure& f) {
      // A tuple value becomes the exception's args: (status, message).
      PyErr_SetObject(failure_type.ptr(), py::make_tuple(f.status, f.message).ptr());
    }
  });

  py::class_<Result>(m, "_Result")
      .def_property_readonly("width", &Result::width)
      .def_property_readonly("height", &Result::height)
      .def_property_readonly("colors", &Result::colors)
      .def("palette", [](py::object self) { return Palette(self); })
      .def("indices", [](py::object self) { return Indices(self); })
      .def("lines", &Lines);
  m.def("run", &Run, py::arg("settings"), py::arg("image"), py::arg("background"),
        py::arg("progress"), py::arg("palette") = py::none());
  m.def("run_shared", &RunShared, py::arg("settings"), py::arg("images"), py::arg("background"),
        py::arg("progress"));
  m.def("check_settings", &CheckSettings, py::arg("settings"));
  m.def("measure", &Measure, py::arg("result"), py::arg("source"), py::arg("threads"));
  m.def("read_image", &ReadImage, py::arg("path"), py::arg("background"));
  m.def("encode", &Encode, py::arg("result"), py::arg("png"), py::arg("threads"));
  m.def("version", [] { return std::string(qv_version()); });
}
