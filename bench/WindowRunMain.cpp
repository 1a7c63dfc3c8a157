// quellat-bench-window DIR START CUTOFF: the window's batch run on the files in DIR, as
// the benchmark measures it (see WindowRun.h). A program of its own, so that the other
// measured programs carry no window library.
#include <exception>
#include <iostream>
#include <string>

#include "bench/WindowRun.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: quellat-bench-window DIR START CUTOFF\n";
    return 2;
  }
  try {
    return quellat::bench::RunWindowBatch(argv[1], std::stoi(argv[2]), std::stoll(argv[3]));
  } catch (const std::exception& error) {
    std::cerr << "quellat-bench-window: " << error.what() << "\n";
    return 3;
  }
}
