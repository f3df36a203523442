#ifndef VESKAPI_FUZZ_WHOLESTACKS_H
#define VESKAPI_FUZZ_WHOLESTACKS_H

// AddressSanitizer's default options for a target that reads PDF documents: whole stacks at each
// allocation. PoDoFo 0.9.8 has no frame pointers, so the suppressions of its own leaks
// (scripts/lsan.supp) find the PoDoFo function they name only in a whole stack. The variable
// ASAN_OPTIONS still adds to these. Whole stacks make allocations slower, so targets that do not
// reach PoDoFo keep the fast ones.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

#endif
