// Process entry: start-up in its fixed order, serving, and clean-up.
#include "app/startup.h"

int main() {
  return runApplication();
}
