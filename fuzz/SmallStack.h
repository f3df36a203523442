#ifndef VESKAPI_FUZZ_SMALLSTACK_H
#define VESKAPI_FUZZ_SMALLSTACK_H

// Runs each input on a thread of its own whose stack is 256 KiB, the smallest a host may call the
// library from, so that a recursion whose depth the input chooses ends the run with a crash, in a
// campaign as in the replay of the corpus, in every build. The thread's static TLS comes out of the
// same 256 KiB, as it does for the host's thread. AddressSanitizer keeps frames on this stack too
// unless detect_stack_use_after_return is set.

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

constexpr size_t kFuzzStackBytes = 256 * 1024;

template <typename Work>
void onSmallStack(Work&& work) {
  struct Call {
    Work* work;
    static void* run(void* self) {
      (*static_cast<Call*>(self)->work)();
      return nullptr;
    }
  } call{&work};
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kFuzzStackBytes) != 0 ||
      pthread_create(&thread, &attributes, &Call::run, &call) != 0) {
    std::fprintf(stderr, "no thread of %zu bytes of stack\n", kFuzzStackBytes);
    std::abort();
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

#endif
