#pragma once
// What a thread keeps warm between its jobs.

#include <cstddef>

// Frees the calling thread's spare JSON parser when its buffers exceed keepBytes.
void TrimSpareJsonParser(size_t keepBytes);
