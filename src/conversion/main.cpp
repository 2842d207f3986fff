#include <cstdio>

int main() {
  std::fputs("usage: scoreconv GAME\n", stderr);
  return 2;
}
