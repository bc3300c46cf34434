#pragma once

#include <pthread.h>

#include <cstring>

// Gives the calling thread the name that ps, top and a debugger show for it. Linux keeps at most
// 15 bytes of it, so a longer name is cut rather than refused.
inline void NameThisThread(const char* Name)
{
    char name[16] = {};
    std::strncpy(name, Name, sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
}
