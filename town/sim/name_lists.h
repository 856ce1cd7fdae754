// NameLists: the boys' names, girls' names and street names that name the
// townspeople and make their addresses, read from "data\boyonames.txt",
// "data\girlynames.txt" and "data\streetNames.txt". Lines are read in
// pieces of at most 78 bytes (a longer line goes on as the next entry, a
// NUL byte ends a piece), trimmed of tabs, line ends and spaces at both
// ends, and kept when anything is left.
//
// Each file is read on its own, so one missing file empties only its own
// list; an empty list gives the empty name, and no streets the empty
// address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class NameLists {
 public:
  static constexpr const char* kBoysFile = "data\\boyonames.txt";
  static constexpr const char* kGirlsFile = "data\\girlynames.txt";
  static constexpr const char* kStreetsFile = "data\\streetNames.txt";
  static constexpr size_t kPieceBytes = 78;

  // True when all three files were read; a diagnostic names each one that
  // could not be opened.
  bool Load();
  // Appends the file's entries to list; false when it cannot be opened.
  static bool ReadList(const char* name, std::vector<std::string>* list);
  // The entries of a file's bytes, by the rules above.
  static void SplitEntries(const std::string& bytes, std::vector<std::string>* list);

  // Entry i modulo the list's size; "" for an empty list.
  const std::string& GetBoyName(uint32_t i) const { return Pick(boys_, i); }
  const std::string& GetGirlName(uint32_t i) const { return Pick(girls_, i); }
  // "%d %s" with a random house number (0..99) on a random street, the
  // street drawn first; "" without streets (and no draw).
  std::string MakeAddress();
  size_t BoyCount() const { return boys_.size(); }
  size_t GirlCount() const { return girls_.size(); }
  size_t StreetCount() const { return streets_.size(); }
  std::vector<std::string>& Boys() { return boys_; }
  std::vector<std::string>& Girls() { return girls_; }
  std::vector<std::string>& Streets() { return streets_; }

 private:
  static const std::string& Pick(const std::vector<std::string>& list, uint32_t i);
  std::vector<std::string> boys_, girls_, streets_;
  uint16_t lastStreet_ = 0;
  uint16_t lastHouse_ = 0;
};
