#pragma once

// Counts the memory a thread takes while a scope is open. This executable replaces the global
// operator new and delete and, outside sanitizer builds, interposes malloc, calloc and realloc.
// A plug-in loaded into the process reaches the same functions: its references to them are
// resolved to the executable's definitions first. Each counted call's caller is kept, so a count
// can be traced to the module that allocated.

#include <string>
#include <vector>

namespace meraxtor::host::allocations
{
// False in builds where malloc is left to a sanitizer: only operator new is counted then.
bool countsMalloc();

// While one exists, this thread's allocations are counted (from zero).
class CountingScope
{
public:
    CountingScope();
    ~CountingScope();
    CountingScope (const CountingScope&) = delete;
    CountingScope& operator= (const CountingScope&) = delete;

    long count() const;
};

// The callers of the first counted allocations of the last scope: the file of the module they lie
// in, the offset into it and the symbol where one is known.
struct Caller
{
    std::string module;
    long offset = 0;
    std::string symbol;
};

std::vector<Caller> lastCallers();

// A text of the callers, one per line.
std::string describeLastCallers();
} // namespace meraxtor::host::allocations
