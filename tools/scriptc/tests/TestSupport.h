// Helpers shared by the toolchain's tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "scriptc/Builder.h"

namespace scriptc::test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string dataPath(const std::string& name) { return std::string(SCRIPTC_TEST_DATA) + "/" + name; }

// The smallest well-formed block: one script whose initialiser returns.
inline Block minimalBlock() {
  BlockBuilder b;
  uint32_t init = b.addMethod({});
  ScriptInfo script;
  script.init = init;
  b.addScript(script);
  MethodBody body;
  body.method = init;
  body.maxStack = 1;
  body.localCount = 1;
  body.code = {0x47};  // returnvoid
  b.addBody(body);
  return b.take();
}

}  // namespace scriptc::test
