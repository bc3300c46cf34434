#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* What)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", What);
    // abort() is what both libFuzzer and the sanitizers recognise as a crash worth keeping.
    std::abort();
}
