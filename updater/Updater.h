#pragma once

#include "framework/Application.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Fis;
class FisPartition;
class Lcd;
class TarArchive;
class Xml;

// Installs a firmware update (a single partition image or a tar archive with a signed waybill)
// into the unit's flash. The whole work runs in the constructor.
//
// Everything is checked before the unit's software is stopped: the archive and its members,
// the waybill's format and (when the unit holds trusted keys) its signature, every member's
// SHA-256 digest, the partitions and their sizes, a new partition layout and the RedBoot
// configuration. A refused update leaves the unit running and its flash untouched.
class Updater : public Application {
public:
    struct InstallationData {
        std::string fileName;
        std::string partitionName;
        bool reboot = false;
        bool ignore = false;
        bool erase = false;
    };
    struct FileChecksum {
        std::string checksum;
        std::string fileName;
    };

    Updater(int argc, char** argv);
    ~Updater() override;

    void displayUsage() override;
    void parseArguments() override;
    void run() override;

    // Trusted signing keys of the unit (a keyring gpgv reads).
    static constexpr const char* _trustedKeysPath = "/etc/updater/trustedkeys.gpg";
    // The value of "testMode" that turns test mode on.
    static bool isTestModeValue(const std::string& value);

private:
    void initialiseFromXmlFile();
    void initialisePartitionMapping();
    void initialiseProcessesToKill();
    void acquireLock();
    void stopSoftware();
    void reconnectDisplay();
    void recoverAfterFailure();

    // Checks before anything is stopped; each raises std::runtime_error with nothing changed.
    void checkSingleImage(const InstallationData& data);
    void checkArchive();
    void checkWaybillSignature(const unsigned char* bytes, std::size_t length);
    void checkRedbootConfiguration(const FileChecksum& entry, std::map<std::string, uint32_t>& partitionSizes);
    [[noreturn]] void refuse(const std::string& reason);

    void getWaybill();
    void getFilesToInstall();
    void installFiles();
    void extractFileToFileSystem(const std::string& path, const FileChecksum& checksum);
    void editFisDirectory(const std::string& name);
    void installFileFromTarArchive(const InstallationData& data, const FileChecksum& checksum);
    void programFlashWithFile(FisPartition& partition, const FileChecksum& checksum);
    void extractFileToFlash(FisPartition& partition, const FileChecksum& checksum);
    void verifyFlashFile(FisPartition& partition, const FileChecksum& checksum);

    void installFile(const std::string& directory, const FileChecksum& checksum, const InstallationData& data);
    void verifyFile(const std::string& directory, const FileChecksum& checksum, const InstallationData& data);
    // The image file to install or verify, opened for reading; logs and throws when it cannot be.
    int openImage(const char* method, const std::string& directory, const std::string& fileName);
    void unlinkFile(const std::string& path);

    void saveConfigurationFiles();
    void restoreConfigurationFiles();
    bool copyFile(const std::string& name, const std::string& sourceDirectory, const std::string& targetDirectory,
                  bool overwrite);
    void unmount(const std::string& path);
    int shell(const std::string& command);
    void show(const std::string& row0, const std::string& row1);
    FisPartition& partitionFor(const std::string& caller, const std::string& partitionName);
    std::string scratchDirectory();

    // A fixed path of the unit, inside the unit root on a PC (a path already inside is kept).
    static std::string onUnit(const std::string& path);

    std::vector<std::string> _processesToKill;
    std::string _updateDirectory;
    std::string _updateFileName;
    bool _waybillFound = false;
    std::string _waybillFileName;
    bool _waybillFormatError = false;
    std::string _waybillFormatMessage;
    std::vector<FileChecksum> _filesToInstall;
    std::string _mtdDirectory;
    std::unique_ptr<Fis> _fis;
    bool _reboot = true;
    bool _force = false;
    bool _deleteFiles = true;
    bool _testMode = false;
    std::string _hardwareXmlPath;
    std::string _hardwareXmlFilename;
    std::string _hardwareXsdFilename;
    std::string _partitionXmlPath = "/etc/xml";
    std::string _partitionXmlFilename = "updater.xml";
    std::string _partitionXsdFilename = "updater.xsd";
    std::string _redbootXmlFilename = "redbootConfiguration.xml";
    std::string _redbootXsdFilename = "redbootConfiguration.xsd";
    std::unique_ptr<Xml> _hardwareXml;
    std::unique_ptr<Xml> _partitionXml;
    bool _lcdDefined = false;
    bool _partitionConfigurationValid = false;
    std::unique_ptr<Lcd> _lcd;
    std::unique_ptr<TarArchive> _tarArchive;

    // What this run did, so that a failure undoes the right things.
    bool _softwareStopped = false;
    bool _configurationSaved = false;
    int _lockDescriptor = -1;
    std::string _scratchDirectory;

    static std::map<std::string, InstallationData> _fileNameToInstallationDataMappings;
};
