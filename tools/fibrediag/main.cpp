/*
 * Passes the words after the program name to FibreDiagnostics::run with the standard streams; a
 * runtime_error thrown anywhere in it is printed and gives status 1.
 */
#include "tools/fibrediag/FibreDiagnostics.h"

#include <iostream>
#include <stdexcept>

int main(int argc, char** argv)
{
    try {
        return FibreDiagnostics().run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::runtime_error& error) {
        std::cerr << "Caught runtime error: " << error.what() << std::endl;
        return 1;
    }
}
