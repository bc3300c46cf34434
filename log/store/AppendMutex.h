#pragma once

#include <pthread.h>

// The mutex that threads appending to the log take in turn: a mutex that spins a little before it
// sleeps (glibc's adaptive kind).
//
// An append holds it for a fraction of a microsecond, while putting a waiter to sleep and waking
// it again costs two system calls and several microseconds, so under contention a plain mutex
// spends more time handing itself over than its holders spend inside; spinning for about as long
// as one append takes lets the next appender in at once. The rejected alternative, a pure spin
// lock, burns a core whenever a holder is descheduled or waits for the disk inside (as an append
// may, for up to its allowance), where this one sleeps after its short spin. BasicLockable, so
// std::lock_guard takes it.
class AppendMutex
{
public:
    AppendMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~AppendMutex() { pthread_mutex_destroy(&mutex_); }
    AppendMutex(const AppendMutex&) = delete;
    AppendMutex& operator=(const AppendMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

private:
    pthread_mutex_t mutex_;
};
