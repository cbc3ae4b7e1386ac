/*
 * Builds the STRAND port setup tool and returns its exit status.
 */
#include "tools/porttest/Porttest.h"

int main(int argc, char** argv) { return Porttest(argc, argv).execute(); }
