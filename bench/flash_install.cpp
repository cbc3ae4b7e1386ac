// Installs and verifies an image into the applications partition of the unit root's simulated
// flash (ZENTAR_ROOT) the way the updater does, and prints the milliseconds each round took.
//   flash_install <image> <rounds>
#include "libflashparts/Fis.h"
#include "libflashparts/FisPartition.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: flash_install <image> <rounds>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> image(std::istreambuf_iterator<char>(in), {});
    const int rounds = std::atoi(argv[2]);
    for (int round = 0; round < rounds; ++round) {
        const auto started = std::chrono::steady_clock::now();
        Fis fis("/proc/mtd", "FIS directory", false);
        FisPartition* partition = fis.getPartitionByName("applications");
        if (!partition)
            return 1;
        partition->writeMemory(image.data(), unsigned(image.size()));
        partition->verifyMemory(image.data(), unsigned(image.size()));
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        std::printf("%.3f\n", took.count());
    }
    return 0;
}
