#include <iostream>

int main() {
  std::cout << "velunor\n";
  return 0;
}
