// Counts the heap calls the calling thread makes between start() and stop(). The executable
// that links support/AllocationCounter.cpp replaces malloc, free and their kin and the
// operators new and delete, and exports them, so a bundle it dlopens calls them too. A
// sanitizer brings its own replacements: such an executable is built in plain builds only.
#pragma once

namespace OrvoTest::Allocations
{

struct Counts
{
    long allocations = 0;   // malloc, calloc, realloc, the aligned forms, operator new
    long frees = 0;         // free and operator delete of a pointer that is not null
};

void start();
Counts stop();

} // namespace OrvoTest::Allocations
