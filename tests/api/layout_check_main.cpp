// trelvo_layout_check FILE: the faults the independent layout reading of
// the tests finds in FILE, one a line; exit status 0 when there are none.
#include <fstream>
#include <iostream>
#include <iterator>

#include "layout_checker.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: trelvo_layout_check FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const layout_check::File file = layout_check::check(bytes);
  for (const std::string& fault : file.faults) std::cout << fault << "\n";
  std::cout << file.records.size() << " records\n";
  return file.faults.empty() ? 0 : 1;
}
