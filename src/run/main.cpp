#include "run/program.h"

int main() {
  return korvex::korvex_run();
}
