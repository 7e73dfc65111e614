#pragma once
// Runs kestrane-tool (or any shell command) and keeps its exit code, stdout
// and stderr; a scratch folder per test program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/temp_dir.h"

namespace kestrane::test {

struct TRun {
  int code = -1;
  std::string out, err;
};

// The program's scratch folder, removed when it exits.
inline std::string ScratchDir() {
  static const TempDir d("tooltest");
  return d.Path();
}

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline TRun Shell(const std::string& command) {
  const std::string out = ScratchDir() + "/stdout.txt", err = ScratchDir() + "/stderr.txt";
  int rc = std::system(("(" + command + ") >'" + out + "' 2>'" + err + "'").c_str());
  TRun r;
  r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

inline TRun Tool(const std::string& args) { return Shell(std::string("'") + KESTRANE_TOOL + "' " + args); }

}  // namespace kestrane::test
