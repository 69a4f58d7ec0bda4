#include <cstdio>
int main() { std::puts("keelmark"); return 0; }
