// Prints the first N values of rand() in a process that never seeds it.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 0;
  for (int i = 0; i < n; ++i) std::printf("%d\n", rand());
  return 0;
}
