/*
 * Builds the smireg tool from the command line and returns what execute gives.
 */
#include "tools/smireg/Smireg.h"

int main(int argc, char** argv) { return Smireg(argc, argv).execute(); }
