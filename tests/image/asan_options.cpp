// In the sanitizer build, any single allocation above 512 MB fails the image tests: a decoder must size
// its buffers from what the file can hold, never from a header's claim alone.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=512"; }
