/*
 * Installs an update onto flash partitions, either as one image named in the partition mapping XML
 * or as a tar archive whose waybill member lists each member with its SHA-256 digest. The
 * constructor registers the options and calls initialise then run. run reads the hardware and
 * partition XML, fills the static file-name-to-installation-data map and the kill list, and takes
 * an exclusive lock. It then checks the whole update before it stops any software. Only after
 * every check passes are processes killed, the configuration saved and file systems unmounted;
 * images are then written and read back, the FIS directory is updated, and the unit is either
 * rebooted or has its services restarted. A failure after the software is stopped remounts the
 * file systems and restores the configuration instead of rebooting.
 */
#include "updater/Updater.h"

#include "framework/DescriptorIo.h"
#include "framework/FileDescriptor.h"
#include "framework/UnitRoot.h"
#include "framework/Xml.h"
#include "libLcd/Lcd.h"
#include "libflashparts/Fis.h"
#include "libflashparts/FisPartition.h"
#include "libflashparts/RedbootFlashConfig.h"
#include "libpattern/RegularExpression.h"
#include "mtd/MtdDevice.h"
#include "process/KillAll.h"
#include "process/ShellCommand.h"
#include "tar/TarArchive.h"
#include "updater/FisDirectoryInstall.h"
#include "updater/Waybill.h"
#include "updater/WaybillSignature.h"

#include <fcntl.h>
#include <libgen.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

// Keyed by file name and filled by initialisePartitionMapping. A later updaterFile node with the
// same fileName replaces an earlier one. Because the map is static, it is shared by all Updater
// objects in the process.
std::map<std::string, Updater::InstallationData> Updater::_fileNameToInstallationDataMappings;

namespace {
const char* const nvsetupXml = "/opt/kelvo/nvsetup/etc/xml";
const char* const appsMount = "/opt/kelvo/apps";
const char* const nvsetupMount = "/opt/kelvo/nvsetup";
const char* const doNotPowerOff = "Do Not Power Off";

// Returns an empty string when the attribute is absent, so a missing "reboot" attribute compares
// unequal to "true" and reads as false. The libxml buffer is freed after it has been copied.
std::string attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Returns the text of the node and its descendants, or an empty string when libxml returns null.
std::string content(xmlNodePtr node)
{
    xmlChar* value = xmlNodeGetContent(node);
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

// Uses OpenSSL's one-shot EVP_Digest and returns lower-case hex. The 32-byte SHA-256 digest gives
// 64 characters, and pair holds two digits plus the terminator. The method throws rather than
// returning a partial string when the digest fails.
std::string sha256(const unsigned char* bytes, std::size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(bytes, length, digest, &digestLength, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("Updater SHA-256 is not available");
    std::string hex;
    char pair[3];
    for (unsigned i = 0; i < digestLength; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Lets a waybill digest written in upper-case hex compare equal to sha256's lower-case output. The
// cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// stat follows symbolic links, so a dangling link counts as absent.
bool exists(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Writes the bytes to path through a temporary file in the same directory, fsynced and renamed:
// the path holds either what it held or all of the new bytes.
bool writeAtomically(const std::string& path, const void* bytes, std::size_t length, std::string& error)
{
    // mkstemp replaces the six X characters in place. Keeping the temporary file in the target's
    // directory keeps the rename on one file system.
    std::string temporary = path + ".XXXXXX";
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Short-circuit: a failed write skips fchmod and fsync. The file gets 0644 explicitly because
    // mkstemp creates it with 0600.
    bool ok = writeAll(descriptor, bytes, length) && fchmod(descriptor, 0644) == 0 && fsync(descriptor) == 0;
    error = std::strerror(errno);
    // close always runs, even when ok is already false, and a failed close also fails the whole
    // write.
    ok = close(descriptor) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    // On any failure the temporary file is removed, so the directory is left as it was.
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}
}  // namespace

// The object performs the whole update inside its constructor. On a runtime_error it logs the
// error, shows "Update Failed" if a display exists, and rethrows so that the caller also sees the
// failure.
Updater::Updater(int argc, char** argv) : Application(argc, argv, "Updater")
{
    _args.addArg('u', "updatePath", "", Args::Valued);
    _args.addArg('r', "noReboot", "", Args::Flag);
    _args.addArg('f', "force", "", Args::Flag);
    _args.addArg('k', "keepFiles", "", Args::Flag);
    _args.addArg('m', "mtdDirectory", "/proc/mtd", Args::Valued);
    _args.addArg('t', "testMode", "off", Args::Valued);
    _args.addArg('h', "hardwareXmlFilename", "", Args::Valued);
    _args.addArg('H', "hardwareXsdFilename", "", Args::Valued);
    _args.addArg('D', "hardwareXmlPath", "", Args::Valued);
    _args.addArg('p', "partitionXmlFilename", "updater.xml", Args::Valued);
    _args.addArg('P', "partitionXsdFilename", "updater.xsd", Args::Valued);
    _args.addArg('d', "partitionXmlPath", "/etc/xml", Args::Valued);
    try {
        initialise();
        run();
        notice("Updater exiting successfully\n");
    } catch (const std::runtime_error& failure) {
        critical("Updater::Updater Caught runtime error: %s\n", failure.what());
        show("ERROR", "Update Failed");
        throw;
    }
}

// Closing the descriptor releases the flock taken in acquireLock. The scratch directory is removed
// recursively, and the error_code overload keeps the destructor from throwing.
Updater::~Updater()
{
    if (_lockDescriptor >= 0)
        close(_lockDescriptor);
    std::error_code ignored;
    if (!_scratchDirectory.empty())
        std::filesystem::remove_all(_scratchDirectory, ignored);
}

// Only these four exact lower-case spellings turn test mode on; "ON" or "1" leave it off.
bool Updater::isTestModeValue(const std::string& value)
{
    return value == "on" || value == "yes" || value == "true" || value == "enabled";
}

void Updater::displayUsage()
{
    std::cerr << "Update" << std::endl
              << "\t--updatePath <update filename># The name and path of the file containing the updated compoments"
              << std::endl
              << "\t[--noReboot] # Do not reboot after updating" << std::endl
              << "\t[--force] # force the partitian to be over written which are marked as don\xC2\x92t update"
              << std::endl
              << "\t[--keepFiles] # Do not delete any update files after updating" << std::endl
              << "\t[--mtdDirectory <directory containing mtd partitian files>] # default /proc/mtd" << std::endl
              << "\t[--testMode] # Allows some testing offline" << std::endl
              << "\t[--xmlDirectory <XML configuration directory>] # default /opt/kelvo/nvsetup/etc/xml" << std::endl
              << "\t[--configurationFile <target configuration filename>]" << std::endl;
}

void Updater::parseArguments() {}

// Relative and empty paths are returned unchanged, as is any path when no unit root is set. A path
// already at or under the root is also left alone, so mapping a path twice does not add the root
// twice. The "root/" prefix test means "/simx" is not treated as under "/sim".
std::string Updater::onUnit(const std::string& path)
{
    if (!UnitRoot::isSet() || path.empty() || path[0] != '/')
        return path;
    const std::string root = UnitRoot::directory();
    if (path == root || path.rfind(root + "/", 0) == 0)
        return path;
    return UnitRoot::path(path);
}

void Updater::run()
{
    // Flags are fixed from the options before anything else runs: reboot and file deletion are on
    // unless noReboot or keepFiles is given.
    _reboot = !_args.isPresent("noReboot");
    _force = _args.isPresent("force");
    _deleteFiles = !_args.isPresent("keepFiles");
    _testMode = isTestModeValue(_args.getValue("testMode"));

    // The hardware XML is used only when all three options are present. Otherwise _hardwareXml
    // stays null and no display is ever created.
    if (_args.isPresent("hardwareXmlPath") && _args.isPresent("hardwareXmlFilename") &&
        _args.isPresent("hardwareXsdFilename")) {
        _hardwareXmlPath = onUnit(_args.getValue("hardwareXmlPath"));
        _hardwareXmlFilename = _args.getValue("hardwareXmlFilename");
        _hardwareXsdFilename = _args.getValue("hardwareXsdFilename");
        _hardwareXml = std::make_unique<Xml>(_hardwareXmlFilename, _hardwareXsdFilename);
    }
    // Filenames not given on the command line keep whatever values the members already hold; only
    // the directory is always taken from the options and mapped onto the unit root.
    _partitionXmlPath = onUnit(_args.getValue("partitionXmlPath"));
    if (_args.isPresent("partitionXmlFilename"))
        _partitionXmlFilename = _args.getValue("partitionXmlFilename");
    if (_args.isPresent("partitionXsdFilename"))
        _partitionXsdFilename = _args.getValue("partitionXsdFilename");
    _partitionXml = std::make_unique<Xml>(_partitionXmlFilename, _partitionXsdFilename);

    // Validation failures are only logged here. Their effect shows in _partitionConfigurationValid
    // and _lcdDefined, which are checked below.
    try {
        initialiseFromXmlFile();
    } catch (const std::runtime_error& failure) {
        error("Updater::run() Caught:%s\n", failure.what());
    }

    // _lcdDefined is set only when the hardware XML validated and held exactly one lcd node, so
    // *_hardwareXml is non-null here.
    if (_lcdDefined) {
        // Under a unit root the display is the simulator's, whatever the options say.
        _lcd = std::make_unique<Lcd>(*this, _testMode || UnitRoot::isSet());
        _lcd->connectToHardware(*_hardwareXml, "//hardware/lcd");
        show("Updating...", doNotPowerOff);
    }

    // A missing update path with a usable mapping is treated as a usage message and returns
    // normally, while an unusable mapping throws.
    if (!_args.isPresent("updatePath") || !_partitionConfigurationValid) {
        if (!_partitionConfigurationValid) {
            error("Failed to parse partition mapping xml file");
            // Without the mapping nothing can be installed: that is a failure, not a success.
            throw std::runtime_error("Updater::run the partition mapping " + _partitionXmlPath + "/" +
                                     _partitionXmlFilename + " is not usable");
        }
        error("Usage: updater [ --updatePath | -u ] <path>\n");
        return;
    }

    std::string path = onUnit(_args.getValue("updatePath"));
    // dirname and basename may modify their argument, so each gets its own copy. For example,
    // "/tmp/up/image.bin" gives the directory "/tmp/up" and the file name "image.bin".
    std::string directoryCopy = path;
    std::string nameCopy = path;
    _updateDirectory = dirname(directoryCopy.data());
    _updateFileName = basename(nameCopy.data());

    // The mapping must be loaded before the lookup below decides between a single image and an
    // archive.
    initialisePartitionMapping();
    notice("Updater::run %s/%s\n", _updateDirectory.c_str(), _updateFileName.c_str());
    initialiseProcessesToKill();
    // Test mode writes nothing, so it needs no lock.
    if (!_testMode)
        acquireLock();

    // A file name found in the mapping is installed as a single image; any other name is opened as
    // a tar archive.
    auto known = _fileNameToInstallationDataMappings.find(_updateFileName);
    if (!_testMode) {
        _mtdDirectory = _args.getValue("mtdDirectory");
        // In test mode there is no Fis, so both check methods return before comparing partition
        // sizes, and no flash is touched.
        _fis = std::make_unique<Fis>(_mtdDirectory, "FIS directory", _testMode);
    }
    // All checks run before stopSoftware, so a refused update throws while the running software is
    // still intact.
    if (known == _fileNameToInstallationDataMappings.end())
        checkArchive();
    else
        checkSingleImage(known->second);

    // From here on any runtime_error first passes through recoverAfterFailure and is then
    // rethrown.
    try {
        if (!_testMode)
            stopSoftware();

        if (known == _fileNameToInstallationDataMappings.end()) {
            notice("Updater::run File %s is unknown. Assume it is a tar file\n", _updateFileName.c_str());
            installFiles();
            _tarArchive.reset();
        } else {
            const InstallationData& data = known->second;
            // A single image carries no digest, so the checksum field is empty and never compared.
            FileChecksum checksum{std::string(), _updateFileName};
            if (_lcd)
                show("Updating " + data.partitionName, doNotPowerOff);
            else
                notice("Updater::run Installing %s in %s\n", _updateFileName.c_str(), data.partitionName.c_str());
            // The image is written from its file and then read back against the same file.
            installFile(_updateDirectory, checksum, data);
            verifyFile(_updateDirectory, checksum, data);
            if (_deleteFiles)
                unlinkFile(_updateDirectory + "/" + _updateFileName);
        }

        if (_testMode)
            return;
        show("Updating FIS", doNotPowerOff);
        notice("Updater::run Updating FIS Directory\n");
        // The FIS directory is written only after every partition has been written and verified.
        _fis->update();
    } catch (const std::runtime_error&) {
        recoverAfterFailure();
        throw;
    }

    // An archive always leads to a reboot; a single image when its mapping says so.
    const bool rebootNeeded = known == _fileNameToInstallationDataMappings.end() || known->second.reboot;
    if (rebootNeeded && _reboot) {
        notice("Updater::run Re-mounting file systems\n");
        shell("/etc/init.d/S42kelvo");
        // The configuration saved by stopSoftware is copied back before the file systems are
        // unmounted for the reboot.
        restoreConfigurationFiles();
        notice("Updater::run unmounting /opt/kelvo/apps\n");
        unmount(appsMount);
        notice("Updater::run unmounting /opt/kelvo/nvsetup\n");
        unmount(nvsetupMount);
        show("Rebooting...", doNotPowerOff);
        shell("sync");
        shell("sync");
        shell("sync");
        notice("Updater::run rebooting\n");
        shell("reboot");
        return;
    }
    // Without a reboot the file systems are mounted again and the services are started in order:
    // applications, then software, then the web server.
    show("Restarting...", doNotPowerOff);
    notice("Updater::run restarting. Mounting file systems\n");
    shell("mount -a");
    notice("Updater::run restarting. Installing Applications\n");
    shell("/etc/init.d/S21applications start");
    notice("Updater::run restarting. Starting software\n");
    shell("/etc/init.d/S42kelvo start");
    notice("Updater::run restarting. Starting web server\n");
    shell("/etc/init.d/S45httpd start");
}

void Updater::stopSoftware()
{
    // Set first, so that recoverAfterFailure remounts and restores even if a later step throws.
    _softwareStopped = true;
    for (const std::string& name : _processesToKill) {
        notice("Updater::run terminating %s\n", name.c_str());
        // Each listed name gets a first killAll call; when that call returns nonzero, a second
        // call with different arguments follows.
        if (killAll(name, 2, 1000000, 15, matchProgramName) != 0) {
            notice("Updater::run killing %s\n", name.c_str());
            killAll(name, 9, 1000000, 15, matchProgramName);
        }
    }
    reconnectDisplay();
    // The configuration is saved before unmounting because its source directory lies under the
    // nvsetup mount.
    saveConfigurationFiles();
    notice("Updater::run unmounting /opt/kelvo/apps\n");
    unmount(appsMount);
    notice("Updater::run unmounting /opt/kelvo/nvsetup\n");
    unmount(nvsetupMount);
}

// A simulated unit's daemon removes its register sections when it ends: the display is mapped
// again so that the progress stays where the front panel is read. On the unit it is the same
// hardware either way.
void Updater::reconnectDisplay()
{
    if (!_lcd || !UnitRoot::isSet())
        return;
    // The previous display object is destroyed and replaced by one in test mode mapped from the
    // same lcd node.
    _lcd = std::make_unique<Lcd>(*this, true);
    _lcd->connectToHardware(*_hardwareXml, "//hardware/lcd");
    show("Updating...", doNotPowerOff);
}

// Flash may hold part of the update: the unit is not rebooted into it. The file systems come
// back and the configuration this run saved is put back; main restarts the web server so that
// the engineer can retry.
void Updater::recoverAfterFailure()
{
    // Nothing was unmounted when the software was never stopped or in test mode, so there is
    // nothing to undo.
    if (!_softwareStopped || _testMode)
        return;
    error("Updater::run the update failed; not rebooting. Re-mounting file systems\n");
    shell("mount -a");
    // The restore does nothing unless saveConfigurationFiles succeeded.
    restoreConfigurationFiles();
}

void Updater::acquireLock()
{
    const std::string path = onUnit("/tmp/updater.lock");
    // O_NOFOLLOW refuses a symbolic link at the lock path. O_CLOEXEC keeps the descriptor from
    // passing into programs started by exec.
    _lockDescriptor = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_lockDescriptor < 0)
        throw std::runtime_error("Updater::run cannot open the lock " + path + ": " + std::strerror(errno));
    // LOCK_NB makes a second updater fail at once instead of waiting. The lock is held until the
    // destructor closes the descriptor.
    if (flock(_lockDescriptor, LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error("Updater::run another updater is running (" + path + ")");
}

void Updater::initialiseFromXmlFile()
{
    if (_hardwareXml) {
        if (_hardwareXml->validate(_hardwareXmlPath)) {
            // Zero or several lcd nodes both leave the display disabled.
            if (_hardwareXml->find("//hardware/lcd").size() == 1)
                _lcdDefined = true;
            else
                error("Updater::initialiseFromXmlFile could not find, or multiple lcd nodes");
        } else {
            error("Failed to validate hardware configuration file: %s\n", _hardwareXml->getXmlFileName().c_str());
        }
    } else {
        notice("Hardware configuration not defined\n");
    }
    if (_partitionXml->validate(_partitionXmlPath)) {
        // The partition configuration counts as usable only when it validates and holds exactly
        // one updaterFiles node.
        if (_partitionXml->find("//updaterFiles").size() == 1)
            _partitionConfigurationValid = true;
        else
            error("Updater::initialiseFromXmlFile could not find, or multiple updaterFiles nodes");
    } else {
        error("Failed to validate partition configuration file: %s\n", _partitionXml->getXmlFileName().c_str());
    }
}

void Updater::initialisePartitionMapping()
{
    XmlNodeSet nodes = _partitionXml->find("//updaterFile");
    information("Updater::initialisePartitionMapping %d partitions defined\n", nodes.size());
    for (int i = 0; i < nodes.size(); ++i) {
        InstallationData data;
        data.fileName = attribute(nodes[i], "fileName");
        data.partitionName = attribute(nodes[i], "partitionName");
        // Each flag is true only for the exact attribute value "true".
        data.reboot = attribute(nodes[i], "reboot") == "true";
        data.ignore = attribute(nodes[i], "ignore") == "true";
        data.erase = attribute(nodes[i], "erase") == "true";
        information("Updater::initialisePartitionMapping '%s' '%s'\n", data.fileName.c_str(),
                    data.partitionName.c_str());
        _fileNameToInstallationDataMappings[data.fileName] = data;
    }
}

void Updater::initialiseProcessesToKill()
{
    XmlNodeSet nodes = _partitionXml->find("//killProcess");
    information("Updater::initialiseProcessesToKill %d processes to kill defined\n", nodes.size());
    for (int i = 0; i < nodes.size(); ++i) {
        // Names are collected in document order, which is the order in which stopSoftware kills
        // them.
        std::string name = content(nodes[i]);
        information("Updater::initialiseProcessesToKill '%s' staged to kill\n", name.c_str());
        _processesToKill.push_back(name);
    }
}

// This method always throws, so the lines after a call to refuse run only when the check passed.
void Updater::refuse(const std::string& reason)
{
    const std::string message = "Updater::checkUpdate " + reason;
    error("%s\n", message.c_str());
    throw std::runtime_error(message);
}

// Throws, naming the caller, when the FIS directory has no partition of that name; the returned
// reference points into _fis.
FisPartition& Updater::partitionFor(const std::string& caller, const std::string& partitionName)
{
    FisPartition* partition = _fis->getPartitionByName(partitionName);
    if (!partition) {
        const std::string message = "Updater::" + caller + " \"" + partitionName + "\" not found";
        error("%s\n", message.c_str());
        throw std::runtime_error(message);
    }
    return *partition;
}

void Updater::checkSingleImage(const InstallationData& data)
{
    const std::string path = _updateDirectory + "/" + _updateFileName;
    struct stat status {};
    // stat follows links, and the target must be a regular file. When stat succeeded but found,
    // for example, a directory, errno may be 0, so EINVAL supplies the message.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        const std::string message = "Updater::installFile failed to open file \"" + _updateFileName + "\" " +
                                    std::strerror(errno ? errno : EINVAL);
        error("%s\n", message.c_str());
        throw std::runtime_error(message);
    }
    // Without a Fis (test mode) only the file's existence is checked.
    if (!_fis)
        return;
    FisPartition& partition = partitionFor("installFile", data.partitionName);
    if (!partition.getMtdDevice())
        refuse("partition \"" + data.partitionName + "\" has no MTD device");
    // A size equal to the MTD device size passes; one byte more is refused.
    if (uint64_t(status.st_size) > partition.getMtdDevice()->getSize())
        refuse(_updateFileName + " (" + std::to_string(status.st_size) + " bytes) does not fit partition \"" +
               data.partitionName + "\" (" + std::to_string(partition.getMtdDevice()->getSize()) + " bytes)");
}

void Updater::checkArchive()
{
    _tarArchive = std::make_unique<TarArchive>(_updateDirectory + "/" + _updateFileName);
    // Members the archive reader rejected make the whole archive refused, before the waybill is
    // read.
    for (const std::string& refused : _tarArchive->getRefusedMembers())
        refuse("refused archive member " + refused);
    getWaybill();
    if (!_waybillFound)
        refuse("the archive has no waybill");
    getFilesToInstall();
    if (_waybillFormatError)
        refuse("the waybill is malformed: " + _waybillFormatMessage);
    if (_filesToInstall.empty())
        refuse("the waybill lists no files");

    std::map<std::string, uint32_t> partitionSizes;
    const FileChecksum* redboot = nullptr;
    for (const FileChecksum& entry : _filesToInstall) {
        auto member = _tarArchive->getFileDescriptor("./" + entry.fileName);
        if (!member)
            refuse("the waybill lists " + entry.fileName + " but the archive has no ./" + entry.fileName);
        // Every listed member is hashed in full and compared in lower case, so a single changed
        // byte in any image refuses the whole update before anything is written.
        if (lower(entry.checksum) != sha256(member->data, member->length))
            refuse("the SHA-256 digest of " + entry.fileName + " does not match the waybill");
        // Only the first waybill entry naming the RedBoot XML is staged and checked.
        if (entry.fileName == _redbootXmlFilename && !redboot)
            redboot = &entry;
    }
    if (!_fis)
        return;
    // These start as the current MTD sizes; checkRedbootConfiguration overwrites them with the
    // staged layout's sizes, so the loop below checks images against the layout that will exist
    // after the install.
    for (const auto& entry : _fis->getDirectory())
        if (entry.second->getMtdDevice())
            partitionSizes[entry.first] = entry.second->getMtdDevice()->getSize();
    if (redboot)
        checkRedbootConfiguration(*redboot, partitionSizes);
    for (const FileChecksum& entry : _filesToInstall) {
        auto known = _fileNameToInstallationDataMappings.find(entry.fileName);
        // The skip rules match installFiles, so the checks cover only the images that will
        // actually be written.
        if (entry.fileName == _redbootXmlFilename || known == _fileNameToInstallationDataMappings.end())
            continue;
        const InstallationData& data = known->second;
        if (data.ignore && !_force)
            continue;
        auto size = partitionSizes.find(data.partitionName);
        if (size == partitionSizes.end())
            refuse("partition \"" + data.partitionName + "\" for " + entry.fileName + " not found");
        const std::size_t length = _tarArchive->getFileDescriptor("./" + entry.fileName)->length;
        // For example, a 5 MiB image against a 4 MiB partition is refused, while an image of
        // exactly the partition size passes.
        if (length > size->second)
            refuse(entry.fileName + " (" + std::to_string(length) + " bytes) does not fit partition \"" +
                   data.partitionName + "\" (" + std::to_string(size->second) + " bytes)");
    }
}

std::string Updater::scratchDirectory()
{
    // The directory is created lazily, once per run, and removed by the destructor. mkdtemp
    // creates it with mode 0700.
    if (_scratchDirectory.empty()) {
        std::string pattern = onUnit("/tmp") + "/updater-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("Updater cannot make a scratch directory in /tmp: " +
                                     std::string(std::strerror(errno)));
        _scratchDirectory = pattern;
    }
    return _scratchDirectory;
}

void Updater::checkWaybillSignature(const unsigned char* bytes, std::size_t length)
{
    const std::string keyring = onUnit(_trustedKeysPath);
    // With no keyring the unsigned listing parsed from the waybill stays in use, and only a
    // warning is logged.
    if (!exists(keyring)) {
        warning("Updater::getFilesToInstall the waybill's signature was not checked: no trusted keys in %s\n",
                _trustedKeysPath);
        return;
    }
    WaybillSignature::Result verified = WaybillSignature::verify(bytes, length, keyring, scratchDirectory());
    if (!verified.valid)
        refuse("the waybill is refused: " + verified.error);
    Waybill::Listing listing = Waybill::parseVerifiedBody(verified.body);
    if (!listing.error.empty())
        refuse("the signed waybill is malformed: " + listing.error);
    // Only what the signature covers is installed.
    _filesToInstall.clear();
    for (const Waybill::Entry& entry : listing.entries)
        _filesToInstall.push_back(FileChecksum{entry.checksum, entry.fileName});
    notice("Updater::getFilesToInstall the waybill's signature verified\n");
}

// Stages the new layout on a copy of the FIS directory that is never written, and checks it and
// the RedBoot configuration the way the install will use them.
void Updater::checkRedbootConfiguration(const FileChecksum& entry, std::map<std::string, uint32_t>& partitionSizes)
{
    auto member = _tarArchive->getFileDescriptor("./" + entry.fileName);
    const std::string directory = scratchDirectory();
    std::string problem;
    std::string schema;
    {
        // If the schema file is missing, schema stays empty and the staged schema is written
        // empty.
        std::ifstream in(_partitionXmlPath + "/" + _redbootXsdFilename, std::ios::binary);
        schema.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The XML and its schema are written side by side in the scratch directory, because validate
    // takes a single directory for both.
    if (!writeAtomically(directory + "/" + _redbootXmlFilename, member->data, member->length, problem) ||
        !writeAtomically(directory + "/" + _redbootXsdFilename, schema.data(), schema.size(), problem))
        refuse("cannot stage " + _redbootXmlFilename + ": " + problem);
    Xml xml(_redbootXmlFilename, _redbootXsdFilename);
    if (!xml.validate(directory))
        refuse(_redbootXmlFilename + " does not validate against " + _redbootXsdFilename);

    Fis staged(_mtdDirectory, "FIS directory", true);
    // Descriptors are copied before staging so that the boot loader's parts can be compared with
    // their old values afterwards.
    std::map<std::string, FisImageDescriptor> before;
    for (const auto& partition : staged.getDirectory())
        before[partition.first] = *partition.second->getFisImageDescriptor();
    FisDirectoryInstall install(staged, xml);
    try {
        install.parseAndStageFisDirectoryXml();
        install.checkStagedLayout();
    } catch (const std::runtime_error& failure) {
        refuse(std::string("the new partition layout is refused: ") + failure.what());
    }
    // "RedBoot" and "FIS directory" must keep both base and size, while "RedBoot config" may
    // change size but not base. Parts missing from the staged directory are skipped.
    for (const char* bootLoaderPart : {"RedBoot", "FIS directory", "RedBoot config"}) {
        FisPartition* partition = staged.getPartitionByName(bootLoaderPart);
        if (!partition)
            continue;
        const FisImageDescriptor* now = partition->getFisImageDescriptor();
        const FisImageDescriptor& was = before[bootLoaderPart];
        const bool sizeMayChange = std::string(bootLoaderPart) == "RedBoot config";
        if (now->flashBase != was.flashBase || (!sizeMayChange && now->size != was.size))
            refuse(std::string("the new partition layout moves the boot loader's \"") + bootLoaderPart + "\"");
    }
    FisPartition* configPartition = staged.getPartitionByName("RedBoot config");
    if (!configPartition || !configPartition->getMtdDevice())
        refuse("the flash has no \"RedBoot config\" partition");
    // The options are parsed from the real flash contents and replaced in memory only, as
    // editFisDirectory will do later.
    RedbootFlashConfig config(xml, *configPartition->getMtdDevice());
    if (!config.parseFlashConfig())
        refuse("the RedBoot configuration in flash is not valid");
    try {
        config.parseXmlAndReplaceRedbootOptions();
    } catch (const std::runtime_error& failure) {
        refuse(std::string("the RedBoot options are refused: ") + failure.what());
    }
    // The options are checked against the size of the staged "RedBoot config" partition, not the
    // size it has now.
    if (!config.fitsIn(configPartition->getFisImageDescriptor()->size))
        refuse("the RedBoot options do not fit the new \"RedBoot config\" partition");
    // Only partitions with an MTD device get a staged size; entries from the caller for partitions
    // absent from the staged directory keep their earlier values.
    for (const auto& partition : staged.getDirectory())
        if (partition.second->getMtdDevice())
            partitionSizes[partition.first] = partition.second->getFisImageDescriptor()->size;
}

void Updater::getWaybill()
{
    // The anchors make the pattern match a whole member name ending in "-CHECKSUM", for example
    // "release-CHECKSUM", and group 1 captures all of it.
    RegularExpression expression("^(.*-CHECKSUM)$", 0);
    _waybillFound = _tarArchive->getFileName(expression);
    if (_waybillFound) {
        _waybillFileName = expression.getMatch(1);
        debug(0, "Updater::getWaybill(%s)\n", _waybillFileName.c_str());
        return;
    }
    _waybillFileName = "";
    error("Updater::getWaybill file not found\n");
}

void Updater::getFilesToInstall()
{
    auto member = _tarArchive->getFileDescriptor(_waybillFileName);
    if (!member)
        return;
    std::vector<std::string> lines = Waybill::splitLines(member->data, member->length);
    // Each waybill line is echoed to standard output.
    for (const std::string& line : lines)
        std::cout << line << std::endl;
    Waybill::Listing listing = Waybill::parse(lines);
    // Entries are kept even when parsing fails, but the error flag makes checkArchive refuse
    // before they are used.
    for (const Waybill::Entry& entry : listing.entries)
        _filesToInstall.push_back(FileChecksum{entry.checksum, entry.fileName});
    if (!listing.error.empty()) {
        _waybillFormatError = true;
        _waybillFormatMessage = listing.error;
        error("Updater::getFilesToInstall File Format Error: %s\n", listing.error.c_str());
        return;
    }
    // The signature is checked only for a well-formed waybill.
    checkWaybillSignature(member->data, member->length);
}

void Updater::installFiles()
{
    if (_waybillFormatError)
        return;
    debug(0, "Updater::installFiles %d files to install\n", int(_filesToInstall.size()));
    if (_filesToInstall.empty())
        return;
    // The RedBoot XML is handled before any image, so that images are written into the partitions
    // of the new layout.
    for (auto entry = _filesToInstall.begin(); entry != _filesToInstall.end(); ++entry) {
        if (entry->fileName != _redbootXmlFilename)
            continue;
        FileChecksum redboot = *entry;
        // erase invalidates entry, and the break right after it keeps the loop from using the
        // iterator again.
        _filesToInstall.erase(entry);
        const std::string path = _partitionXmlPath + "/" + _redbootXmlFilename;
        // A file left by an earlier run is never the one used.
        unlink(path.c_str());
        extractFileToFileSystem(path, redboot);
        editFisDirectory(_redbootXmlFilename);
        break;
    }
    for (const FileChecksum& entry : _filesToInstall) {
        auto known = _fileNameToInstallationDataMappings.find(entry.fileName);
        if (known == _fileNameToInstallationDataMappings.end()) {
            notice("Updater::installFiles unknown file %s\n", entry.fileName.c_str());
            continue;
        }
        // force overrides the mapping's ignore flag; unknown names are only logged.
        if (!known->second.ignore || _force)
            installFileFromTarArchive(known->second, entry);
        else
            information("Updater::installFiles ignoring %s\n", entry.fileName.c_str());
    }
}

void Updater::extractFileToFileSystem(const std::string& path, const FileChecksum& checksum)
{
    auto member = _tarArchive->getFileDescriptor("./" + checksum.fileName);
    if (!member)
        return;
    // O_EXCL fails when the file exists, which is why installFiles unlinks the path first.
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        error("Updater::extractFileToFileSystem failed to open %s: %s\n", path.c_str(), std::strerror(errno));
        throw std::runtime_error("Updater::extractFileToFileSystem failed to open " + path);
    }
    // A single write call; a short write is treated as a failure below.
    ssize_t written = write(descriptor, member->data, member->length);
    // errno is saved before fsync and close can change it.
    const int writeError = errno;
    const bool synced = fsync(descriptor) == 0;
    close(descriptor);
    if (written < 0 || std::size_t(written) != member->length || !synced) {
        error("Updater::extractFileToFileSystem failed to write %s: %s .\n", path.c_str(), std::strerror(writeError));
        throw std::runtime_error("Updater::extractFileToFileSystem failed to write " + path);
    }
    notice("Updater::ex extractFileToFileSystem extracted to %s\n", path.c_str());
}

void Updater::editFisDirectory(const std::string& name)
{
    notice("Updater::run File %s updating the fis directory\n", name.c_str());
    // Test mode returns before any flash is written.
    if (_testMode)
        return;
    show("Resizing Parts", doNotPowerOff);
    Xml xml(name, _redbootXsdFilename);
    // The same bytes were already validated against the same schema in checkRedbootConfiguration.
    xml.validate(_partitionXmlPath);
    FisDirectoryInstall install(*_fis, xml);
    FisPartition& configPartition = partitionFor("editFisDirectory", "RedBoot config");
    if (!configPartition.getMtdDevice())
        throw std::runtime_error("Updater::editFisDirectory \"RedBoot config\" has no MTD device");
    RedbootFlashConfig config(xml, *configPartition.getMtdDevice());
    if (!config.parseFlashConfig())
        throw std::runtime_error("Updater::editFisDirectory the RedBoot configuration in flash is not valid");
    // Order matters: the options are replaced in memory and the new FIS directory is committed,
    // and only then is the configuration resized to the committed "RedBoot config" size and
    // written.
    config.parseXmlAndReplaceRedbootOptions();
    debug(0, "parseXmlAndReplaceRedbootOptions done\n");
    install.parseAndStageFisDirectoryXml();
    install.commitChangesToFlash();
    config.resizeFlashConfigPartition(configPartition.getMtdDevice()->getSize());
    config.writeRedbootOptionsToFlashConfig();
    config.writeFlashConfigToFlash();
}

void Updater::installFileFromTarArchive(const InstallationData& data, const FileChecksum& checksum)
{
    const std::string& partitionName = data.partitionName;
    if (_lcd)
        show("Updating " + partitionName, doNotPowerOff);
    // In test mode the display still shows the partition name, but nothing is written.
    if (_testMode) {
        notice("Updater::installFileFromTarArchive %s in %s\n", checksum.fileName.c_str(), partitionName.c_str());
        return;
    }
    FisPartition& partition = partitionFor("installFileFromTarArchive", partitionName);
    // The whole partition is erased before it is written only when the mapping sets erase.
    if (data.erase) {
        information("Updater::installFileFromTarArchive erasing %s\n", partitionName.c_str());
        if (!partition.getMtdDevice())
            throw std::runtime_error("Updater::installFileFromTarArchive \"" + partitionName + "\" has no MTD device");
        partition.getMtdDevice()->eraseAllSectors();
    }
    programFlashWithFile(partition, checksum);
}

void Updater::programFlashWithFile(FisPartition& partition, const FileChecksum& checksum)
{
    // The image is read back twice: once inside extractFileToFlash right after the write, and
    // again by verifyFlashFile.
    extractFileToFlash(partition, checksum);
    verifyFlashFile(partition, checksum);
}

void Updater::extractFileToFlash(FisPartition& partition, const FileChecksum& checksum)
{
    auto member = _tarArchive->getFileDescriptor("./" + checksum.fileName);
    // A member missing from the archive is skipped without error; checkArchive has already refused
    // archives lacking a listed member.
    if (!member)
        return;
    notice("Updater::extractFileToFlash updating %s with %s. %d octets\n", partition.getName().c_str(),
           checksum.fileName.c_str(), int(member->length));
    // Both raise on a failed write or a difference read back.
    partition.writeMemory(member->data, unsigned(member->length));
    partition.verifyMemory(member->data, unsigned(member->length));
}

void Updater::verifyFlashFile(FisPartition& partition, const FileChecksum& checksum)
{
    auto member = _tarArchive->getFileDescriptor("./" + checksum.fileName);
    if (member)
        partition.verifyMemory(member->data, unsigned(member->length));
}

int Updater::openImage(const char* method, const std::string& directory, const std::string& fileName)
{
    const std::string path = directory + "/" + fileName;
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0)
        return descriptor;
    // errno is saved before building the message so that it is not lost.
    const int failure = errno;
    const std::string message =
        std::string("Updater::") + method + " failed to open file \"" + fileName + "\" " + std::strerror(failure);
    error("%s\n", message.c_str());
    throw std::runtime_error(message);
}

void Updater::installFile(const std::string& directory, const FileChecksum& checksum, const InstallationData& data)
{
    // The file is opened even in test mode, so a missing image fails there too.
    const FileDescriptor image(openImage("installFile", directory, checksum.fileName));
    const int descriptor = image.get();
    if (_testMode) {
        notice("Updater::installFile %s in %s\n", checksum.fileName.c_str(), data.partitionName.c_str());
        return;
    }
    FisPartition& partition = partitionFor("installFile", data.partitionName);
    if (data.erase) {
        information("Updater::installFile erasing %s\n", data.partitionName.c_str());
        if (!partition.getMtdDevice())
            throw std::runtime_error("Updater::installFile \"" + data.partitionName + "\" has no MTD device");
        partition.getMtdDevice()->eraseAllSectors();
    }
    information("Updater::installFile %s\n", checksum.fileName.c_str());
    // The descriptor is passed to writeFile, and its return value is logged as the byte count.
    const int written = partition.writeFile(descriptor);
    information("Updater::installFile Success! %s written, %d bytes\n", checksum.fileName.c_str(), written);
}

void Updater::verifyFile(const std::string& directory, const FileChecksum& checksum, const InstallationData& data)
{
    const FileDescriptor image(openImage("verifyFile", directory, checksum.fileName));
    const int descriptor = image.get();
    if (_testMode)
        return;
    FisPartition& partition = partitionFor("verifyFile", data.partitionName);
    information("Updater::verifyFile %s\n", checksum.fileName.c_str());
    // The flash contents are compared with the file through the descriptor.
    const int verified = partition.verifyFile(descriptor);
    information("Updater::verifyFile Success! %s verified, %d bytes\n", checksum.fileName.c_str(), verified);
}

void Updater::unlinkFile(const std::string& path)
{
    // A failed unlink is only logged, so a completed install is not reported as a failure.
    if (unlink(path.c_str()) == 0)
        information("Updater::unlinkFile File %s unlinked\n", path.c_str());
    else
        error("Updater::unlinkFile Failed to unlink file. %s: %s\n", path.c_str(), std::strerror(errno));
}

void Updater::saveConfigurationFiles()
{
    // A copy left in /tmp by an earlier run is stale: it is replaced, never reused.
    _configurationSaved = copyFile(_hardwareXmlFilename, onUnit(nvsetupXml), onUnit("/tmp"), true);
}

void Updater::restoreConfigurationFiles()
{
    if (!_configurationSaved)
        return;
    copyFile(_hardwareXmlFilename, onUnit("/tmp"), onUnit(nvsetupXml), true);
}

bool Updater::copyFile(const std::string& name, const std::string& sourceDirectory, const std::string& targetDirectory,
                       bool overwrite)
{
    const std::string source = sourceDirectory + "/" + name;
    const std::string target = targetDirectory + "/" + name;
    struct stat sourceStatus {};
    // The source must be a regular file. An empty name fails both tests, so no directory is ever
    // copied.
    const bool sourceExists = !name.empty() && stat(source.c_str(), &sourceStatus) == 0 && S_ISREG(sourceStatus.st_mode);
    const bool targetExists = !name.empty() && exists(target);
    debug(0, "Updater::copyFile %s -> %s\n", source.c_str(), target.c_str());
    if (!sourceExists) {
        error("Updater::copyFile file %s does not exist or is not assessible.\n", source.c_str());
        return false;
    }
    if (targetExists && !overwrite) {
        error("Updater::copyFile file %s already exist.\n", target.c_str());
        return false;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        error("Updater::copyFile failed to open %s: %s\n", source.c_str(), std::strerror(errno));
        return false;
    }
    // The whole file is read into memory and written through writeAtomically, so the target holds
    // either its old contents or all of the new ones.
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) {
        error("Updater::copyFile error copying file %s.\n", target.c_str());
        return false;
    }
    if (targetExists)
        notice("Updater::copyFile %s exists, unlinking \n", target.c_str());
    std::string problem;
    if (!writeAtomically(target, bytes.data(), bytes.size(), problem)) {
        error("Updater::copyFile railed to write %s: %s .\n", target.c_str(), problem.c_str());
        return false;
    }
    notice("Updater::copyFile copied %s -> %s\n", source.c_str(), target.c_str());
    return true;
}

void Updater::unmount(const std::string& path)
{
#ifdef ZENTAR_HOST_BUILD
    // On a host build under a unit root or in test mode, unmounting goes through the shell
    // command; otherwise umount(2) is called and its result is ignored.
    if (UnitRoot::isSet() || _testMode) {
        shell("umount " + path);
        return;
    }
#endif
    ::umount(path.c_str());
}

// A new ShellCommand carrying the test-mode flag is made for each command, and its run result is
// returned.
int Updater::shell(const std::string& command) { return ShellCommand(_testMode).run(command); }

void Updater::show(const std::string& row0, const std::string& row1)
{
    if (!_lcd)
        return;
    // flush follows every display call so that both rows are pushed out together.
    _lcd->display(row0, row1);
    _lcd->flush();
}
