// A compile-time check that a list the C++ expands (a class's methods, a
// library's functions, the host's interrupts, the objects' properties)
// gives each number once: an enum takes two names of one number without a
// word, and the dispatch would then run the first row's code for the
// second row's name.
#pragma once

#include <cstddef>
#include <cstdint>

struct NumberedRow {
  const char* group;  // what the number belongs to: a class, an instruction; "" for the whole list
  int64_t number;
};

constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The place of the first row whose group and number an earlier row has;
// -1 when every row's are its own.
template <size_t N>
constexpr int RepeatedRow(const NumberedRow (&rows)[N]) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = 0; j < i; ++j)
      if (rows[i].number == rows[j].number && SameText(rows[i].group, rows[j].group)) return static_cast<int>(i);
  return -1;
}
