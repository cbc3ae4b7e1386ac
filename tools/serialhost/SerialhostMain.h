#pragma once

#include <chrono>
#include <string>

// The pieces of serialhost's command line and run that tests reach directly.
namespace Serialhost {

// The physical address as a whole word: decimal, hexadecimal with "0x" or octal with a leading 0,
// within 32 bits; anything else (a sign, spaces, trailing characters, an empty word) is refused.
bool parseAddress(const std::string& word, unsigned& address);

// The pause before each try: 10 s; a host build may shorten it with the environment variable
// ZENTAR_SERIALHOST_PAUSE_MS (milliseconds) so that tests need not wait.
std::chrono::milliseconds tryPause();

int run(int argc, char** argv);

} // namespace Serialhost
