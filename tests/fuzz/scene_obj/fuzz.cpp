// Any bytes as an OBJ mesh: every triangle names a vertex that exists.
#include <string>

#include "tests/fuzz/engine_fuzz_kit.h"
#include "tools/scenetool/obj_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scene::ObjMesh mesh;
  scene::ParseError error;
  if (scene::ParseObj(std::string(reinterpret_cast<const char*>(data), size), "fuzz.obj", &mesh, &error)) {
    for (const scene::ObjTriangle& t : mesh.triangles)
      for (uint32_t v : t.v) fuzzkit::Check(v < mesh.vertices.size());
  } else {
    fuzzkit::Check(error.line >= 1);
  }
  return 0;
}
