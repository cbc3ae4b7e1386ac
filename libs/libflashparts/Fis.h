#pragma once

#include "libflashparts/FisPartition.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Mtd;
class MtdDevice;

// The RedBoot FIS directory: the descriptors of the directory block (the partition labelled
// directoryLabel), keyed by partition name in byte order. Partitions point into the directory
// buffer; update() writes it back, the entries packed from slot 0 in name order and the rest of
// the block erased.
class Fis {
public:
    // Raises std::runtime_error when the MTD table has no directory partition or it cannot be read.
    Fis(const std::string& mtdTable, std::string directoryLabel, bool testMode);
    virtual ~Fis();
    Fis(const Fis&) = delete;
    Fis& operator=(const Fis&) = delete;

    FisPartition* getPartitionByName(const std::string& name) const;
    const std::map<std::string, FisPartition*>& getDirectory() const { return _directory; }
    // Writes and verifies the directory; a failure raises std::runtime_error (MtdDevice).
    void update();

    Mtd& getMtd() const { return *_mtd; }
    MtdDevice& getDirectoryDevice() const { return *_directoryDevice; }
    bool isTestMode() const { return _testMode; }

private:
    std::unique_ptr<Mtd> _mtd;
    std::string _directoryLabel;
    bool _testMode;
    MtdDevice* _directoryDevice = nullptr;
    std::vector<unsigned char> _directoryBuffer;
    unsigned _directoryBufferSize = 0;
    std::map<std::string, FisPartition*> _directory;
};
