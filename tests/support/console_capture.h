// A console that keeps what a run prints, for tests that check lines.
#pragma once

#include <string>

#include "common/console.h"

struct CapturedConsole {
  std::string out, err;

  Console console() {
    Console c;
    c.user = this;
    c.write = [](void* user, Channel channel, const char* text, size_t size) {
      auto* self = static_cast<CapturedConsole*>(user);
      (channel == Channel::out ? self->out : self->err).append(text, size);
    };
    return c;
  }
};
