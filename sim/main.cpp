#include <cstdio>
#include <string>
#include <vector>

#include "sim_options.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const quilo::sim::SimOptionsResult parsed = quilo::sim::parse_sim_options(args);
  if (!parsed.ok) {
    std::fprintf(stderr, "quilo-sim: %s\n(quilo-sim --help lists the options)\n",
                 parsed.error.c_str());
    return 1;
  }
  std::fputs(quilo::sim::sim_usage(), stdout);
  return 0;
}
