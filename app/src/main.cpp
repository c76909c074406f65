#include <cstdio>

int main(int argc, char** argv) {
  std::fputs("talvoro: no mode is available in this build yet\n", stderr);
  return 1;
}
