// The matrix chunk reader (with its re-orthonormalisation) over arbitrary
// bytes; a matrix read is written back and inverted.
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "tests/fuzz/engine_fuzz_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzkit::EngineStarted();
  Stream* stream = fuzzkit::OpenMemory(data, size);
  if (Matrix* matrix = MatrixStreamRead(stream, nullptr)) {
    StreamMemoryDescriptor empty;
    Stream* out = StreamOpen(kStreamMemory, kStreamWrite, &empty);
    MatrixStreamWrite(matrix, out);
    StreamMemoryDescriptor written;
    StreamClose(out, &written);
    if (written.buffer != nullptr) EngineFree(written.buffer);
    Matrix inverse;
    MatrixInvert(&inverse, matrix);
    MatrixDestroy(matrix);
  }
  StreamClose(stream, nullptr);
  fuzzkit::ClearError();
  return 0;
}
