/*
 * Entry point for vscreg: runs the tool and returns its exit status.
 */
#include "tools/vscreg/Vscreg.h"

int main(int argc, char** argv) { return Vscreg(argc, argv).execute(); }
