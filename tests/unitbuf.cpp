// Preloaded into the program under test: every output operation on standard
// output flushes it, as `<< flush` after each one would. The stream is made
// by the standard library before this runs, and the flag stays with it when
// the program gives it a buffer of its own.
#include <iostream>

namespace {
const bool flushing = (std::cout.setf(std::ios::unitbuf), true);
}
