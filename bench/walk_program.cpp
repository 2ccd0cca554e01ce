// The walk as a whole program: reads N with the standard extraction, walks the multiples one by
// one and writes the same line as repdigit. The reference for whole runs.
#include <cstdint>
#include <fstream>

#include "reference/walk.h"

int main() {
  std::ifstream in("input.txt");
  std::ofstream out("output.txt", std::ios::binary);
  repdigit::number n = 0;
  in >> n;
  const repdigit::search_result r = *repdigit::reference::walk(n);
  if (r.f == repdigit::found) {
    out << r.c1 << ' ' << r.k << "\r\n";
  } else {
    out << "Impossible\r\n";
  }
  return out.flush() ? 0 : 1;
}
