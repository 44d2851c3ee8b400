#include <cstdio>
#include "platform/clock.h"

int main() {
  std::printf("Tessary runtime: build skeleton only (monotonic clock at %llu ns)\n",
              (unsigned long long)platform::performanceCounter());
  return 0;
}
