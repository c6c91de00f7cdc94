#include "cli/output_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// The hidden temporary file the signal handler removes; armed only while it
// exists under that name.
volatile sig_atomic_t g_armed = 0;
int g_temp_dir = -1;
char g_temp_name[32];

// Signals whose default action ends the process and that a handler can
// catch, besides the real-time ones. While the image is written, SIGXFSZ is
// ignored instead.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

bool ends_process(int sig) {
  for (int s : kEndingSignals)
    if (s == sig) return true;
  return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

extern "C" void remove_and_reraise(int sig) {
  if (g_armed) unlinkat(g_temp_dir, g_temp_name, 0);
  std::signal(sig, SIG_DFL);
  std::raise(sig); // delivered, with the default action, once the handler returns
}

struct Installed {
  bool on[NSIG] = {};
  struct sigaction old[NSIG];
};
Installed g_installed;

void install_handlers() {
  struct sigaction sa = {};
  sa.sa_handler = remove_and_reraise;
  sigfillset(&sa.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!ends_process(sig)) continue;
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
      continue;
    if (sigaction(sig, &sa, &g_installed.old[sig]) == 0) g_installed.on[sig] = true;
  }
}

void restore_handlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_installed.on[sig]) continue;
    sigaction(sig, &g_installed.old[sig], nullptr);
    g_installed.on[sig] = false;
  }
}

} // namespace

void ArmTempRemoval(int dir_fd, const char* name) {
  std::strncpy(g_temp_name, name, sizeof g_temp_name - 1);
  g_temp_name[sizeof g_temp_name - 1] = '\0';
  g_temp_dir = dir_fd;
  g_armed = 1;
  install_handlers();
}

void DisarmTempRemoval() {
  g_armed = 0;
  restore_handlers();
}

FileSizeSignalIgnored::FileSizeSignalIgnored() {
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  if (sigaction(SIGXFSZ, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) &&
      (old.sa_handler == SIG_DFL || old.sa_handler == remove_and_reraise))
    changed = sigaction(SIGXFSZ, &ign, nullptr) == 0;
}

FileSizeSignalIgnored::~FileSizeSignalIgnored() {
  if (changed) sigaction(SIGXFSZ, &old, nullptr);
}
