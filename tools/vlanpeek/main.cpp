/*
 * Entry point for vlanpeek: Vlanpeek in its Marvell variant.
 */
#include "tools/vlanpeek/Vlanpeek.h"

int main(int argc, char** argv) { return Vlanpeek(argc, argv, Vlanpeek::marvell).execute(); }
