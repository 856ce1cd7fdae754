// Replays a fuzz target over every file of its corpus, so that the normal
// test build checks each committed input (and each crash once found) under
// the sanitizers without needing libFuzzer. A corpus that is missing,
// empty or unreadable fails the run: a renamed or emptied corpus must not
// pass by replaying nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER_OR_FILE...\n", argv[0]);
    return 1;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    const std::filesystem::path root(argv[i]);
    size_t found = 0;
    if (std::filesystem::is_directory(root, ec)) {
      std::filesystem::recursive_directory_iterator it(root, ec), end;
      for (; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) {
          files.push_back(it->path());
          ++found;
        }
      if (ec) {
        std::fprintf(stderr, "cannot read the corpus %s: %s\n", argv[i], ec.message().c_str());
        return 1;
      }
      if (found == 0) {
        std::fprintf(stderr, "the corpus %s holds no inputs\n", argv[i]);
        return 1;
      }
    } else if (std::filesystem::is_regular_file(root, ec)) {
      files.push_back(root);
    } else {
      std::fprintf(stderr, "no corpus at %s\n", argv[i]);
      return 1;
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !in.is_open()) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  // Also the empty input, which every target must survive.
  LLVMFuzzerTestOneInput(nullptr, 0);
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
