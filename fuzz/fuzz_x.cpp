// X files: text, binary and MSZIP-compressed, through our inflater and
// assimp's importer. Any bytes give one frame of whole triangles.
#include <pthread.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "fuzz/fuzz_model_checks.h"
#include "models/model_x.h"

// assimp 5.2.5 leaks parts of a half-built scene when its X parser gives up
// on a broken file; those leaks are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

namespace {

// The importer runs assimp in a forked child with its own memory and time
// limits; the parent turns a child that dies into the reader's ordinary error.
// The child inherits the fuzzer's machinery, though: its signal handlers and
// the sanitizer's death callback would write a crash file for a case the
// parent handles. In the child, a death is only a death: the sanitizer's
// fatal path and the fatal signals end the child, and the parent reports.
void PlainDeath() { _exit(3); }

void InChild() {
  __sanitizer_set_death_callback(PlainDeath);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) std::signal(sig, SIG_DFL);
}

const bool kChildQuiet = [] { return pthread_atfork(nullptr, nullptr, InChild) == 0; }();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrane::fuzzing::Check(kChildQuiet);
  kestrane::TBytesViewStream s(data, size);
  kestrane::TModelX m("fuzz.x", &s);
  kestrane::fuzzing::Check(m.ErrorCode == 0 && m.FrameCount == 1);
  kestrane::fuzzing::Check(m.VertexCount % 3 == 0 && m.VertexCount <= kestrane::kXMaxOutputVertices);
  kestrane::fuzzing::CheckModel(m, data, size);
  return 0;
}
