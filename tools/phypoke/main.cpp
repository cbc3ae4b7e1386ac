/*
 * Builds the PHY tool from the command line and returns its exit status.
 */
#include "tools/phypoke/Phypoke.h"

int main(int argc, char** argv) { return Phypoke(argc, argv).execute(); }
