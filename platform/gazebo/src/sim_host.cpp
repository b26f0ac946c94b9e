#include <cstdio>
int main() { std::fprintf(stderr, "sim_host: not built yet\n"); return 1; }
