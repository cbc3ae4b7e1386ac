/*
 * Passes the words after the program name to Unitsim::run with the standard streams, and turns any
 * escaping std::exception into a "unitsim:" line on standard error with status 1.
 */
#include "sim/Unitsim.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    try {
        return Unitsim().run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "unitsim: " << error.what() << "\n";
        return 1;
    }
}
