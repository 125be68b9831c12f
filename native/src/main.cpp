// The executable takes no arguments and reads no environment variables of its own.
#include "run_app.hpp"

int main() {
  veltrane::app_main();
  return 0;
}
