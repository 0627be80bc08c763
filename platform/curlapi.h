#pragma once
// libcurl is opened at its first use (lazylibrary.h); opening it takes a few milliseconds.

// Opens libcurl on a thread of its own, so that the first request need not wait for that; a
// request made meanwhile waits for the opening to end.
void PreloadCurl();
