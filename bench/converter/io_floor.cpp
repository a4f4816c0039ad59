// io_floor PICTURE BYTES > FILE: the least any converter must do, reading the whole picture in
// large blocks and writing an output of the given size in one piece; the benchmark's I/O floor.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: io_floor picture bytes\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<char> block(std::size_t{1} << 20);
  unsigned long long sum = 0;
  for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    sum += static_cast<unsigned char>(block[n - 1]);
  }
  std::fclose(in);
  std::vector<char> out(std::strtoull(argv[2], nullptr, 10), static_cast<char>(sum));
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::perror("standard output");
    return 1;
  }
  return 0;
}
