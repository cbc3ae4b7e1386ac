/*
 * Builds the port setting tool from the command line and returns its exit status.
 */
#include "tools/portset/Portset.h"

int main(int argc, char** argv) { return Portset(argc, argv).execute(); }
