// The second program of the translation kill test: translates the place table named on its
// command line by the test's fixed board map, saying "ready" just before and "done" after.

#include <cmath>
#include <cstdio>
#include <exception>

#include "machine/data/place_translation.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The same map as the test's: a turn of 10 degrees about (5, 3).
  const double a = 10 * std::acos(-1.0) / 180;
  const machine::BoardMap toBoard = [a](double x, double y) {
    return std::pair{(x - 5) * std::cos(a) - (y - 3) * std::sin(a),
                     (x - 5) * std::sin(a) + (y - 3) * std::cos(a)};
  };
  const machine::AlignmentMarks marks = {1, 2, 3, 4, 0, 0, 7, 8};
  std::printf("ready\n");
  std::fflush(stdout);
  try {
    machine::translatePlaceFile(argv[1], toBoard, marks);
  } catch (const std::exception& e) {
    std::printf("failed %s\n", e.what());
    return 1;
  }
  std::printf("done\n");
  return 0;
}
