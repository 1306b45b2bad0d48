#pragma once

#include <QString>

// The crash filter: when the program meets SIGSEGV, SIGBUS, SIGILL, SIGFPE or
// SIGABRT (an uncaught C++ exception ends in SIGABRT through std::terminate), it
// writes a dump (format in docs/crashdump.md) to a new file "corvane-….dmp" in the
// user's private folder and starts the crash reporter "Mendrel" beside the program
// with two arguments: the program's file name and the dump's path. The program then
// ends with exit code 128 + signal. When the dump or the start fails, the default
// action is restored and the signal raised again, so the system's handling follows.
//
// Nothing pins the filter: a later sigaction for these signals replaces it, so
// install it after any library that sets its own.
//
// Everything the handler needs (paths, arguments, the open private folder) is made
// at install; the handler itself uses async-signal-safe calls only.
//
// A thread's stack overflow can only be caught on an alternate signal stack, which
// each thread needs of its own: installCrashFilter gives one to the calling thread,
// and every thread started later calls installCrashFilterOnThread first thing.

// Installs the filter for the process; once, early, before any window exists.
// False with *errorText when the private folder or the program's path cannot be had
// (nothing is installed then).
[[nodiscard]] bool installCrashFilter(QString *errorText = nullptr);

// Gives the calling thread its alternate signal stack (freed when the thread ends).
// Safe to call more than once.
bool installCrashFilterOnThread();
