// Every positive repdigit that fits in 64 bits, made plainly and apart from the search's own table.
#pragma once

#include <vector>

#include "number.h"

namespace repdigit::reference {

// In increasing order: for each length, the digits 1 to 9, as long as the value fits.
inline std::vector<number> all_repdigits() {
  std::vector<number> all;
  number ones = 0;
  for (int count = 1; count <= 20; ++count) {
    ones = ones * 10 + 1;
    for (number digit = 1; digit <= 9 && ones <= max_number / digit; ++digit) {
      all.push_back(ones * digit);
    }
  }
  return all;
}

}  // namespace repdigit::reference
