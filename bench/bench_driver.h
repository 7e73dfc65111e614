#pragma once
// --driver=NAME,N for the benchmark programs: runs one named operation N times
// (after building its fixture) and exits, so that callgrind can count inside
// it with --toggle-collect=kestrane_bench_NAME.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kestrane::bench {

using TOperation = int (*)();

// The exit code when argv holds --driver=..., or -1 when it does not.
inline int RunDriver(int argc, char** argv, const std::vector<std::pair<const char*, TOperation>>& operations,
                     void (*prepare)()) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--driver=", 9) != 0) continue;
    const std::string spec = argv[i] + 9;
    const size_t comma = spec.find(',');
    const std::string name = spec.substr(0, comma);
    const int n = comma == std::string::npos ? 1 : std::atoi(spec.c_str() + comma + 1);
    TOperation op = nullptr;
    for (const auto& [known, fn] : operations)
      if (name == known) op = fn;
    if (op == nullptr) {
      std::fprintf(stderr, "unknown operation %s\n", name.c_str());
      return 2;
    }
    prepare();
    long long sum = 0;
    for (int k = 0; k < n; ++k) sum += op();
    std::printf("%s x %d: %lld\n", name.c_str(), n, sum);
    return 0;
  }
  return -1;
}

}  // namespace kestrane::bench
