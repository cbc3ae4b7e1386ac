/*
 * Verifies a clear-signed waybill by running gpgv on a copy written into the scratch directory,
 * and hands back the text gpgv wrote out rather than the input bytes. It counts as valid only when
 * gpgv exits with 0 and its status output holds a VALIDSIG line.
 */
#include "updater/WaybillSignature.h"

#include "updater/Waybill.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {
bool writeFile(const std::string& path, const unsigned char* bytes, std::size_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), std::streamsize(length));
    return bool(out.flush());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as an empty string, which holds no VALIDSIG line and splits into no
    // lines.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace

WaybillSignature::Result WaybillSignature::verify(const unsigned char* bytes, std::size_t length,
                                                  const std::string& keyring, const std::string& scratchDirectory)
{
    Result result;
    const std::string home = scratchDirectory + "/gnupg";
    const std::string waybill = scratchDirectory + "/waybill.asc";
    const std::string body = scratchDirectory + "/waybill.txt";
    const std::string status = scratchDirectory + "/status";
    // The return value is ignored, so a home left by an earlier call with the same scratch
    // directory is reused.
    mkdir(home.c_str(), 0700);
    // Removes a body left by an earlier call with the same scratch directory before gpgv writes a
    // new one.
    unlink(body.c_str());
    if (!writeFile(waybill, bytes, length)) {
        result.error = "cannot write " + waybill;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // "--status-fd 1" below makes gpgv write status lines to descriptor 1, which this opens on the
    // status file; descriptor 2 goes to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, status.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"gpgv",      "--homedir", home,   "--keyring", keyring, "--status-fd",
                                      "1",         "--output",  body,   waybill};
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks gpgv up on PATH; argv points into words, which stays alive until the
    // spawn has returned.
    int spawned = posix_spawnp(&pid, "gpgv", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        result.error = "gpgv cannot be run";
        return result;
    }
    int exitStatus = 0;
    // Waits again only when a signal interrupted the wait.
    while (waitpid(pid, &exitStatus, 0) < 0 && errno == EINTR) {
    }
    const std::string statusText = readFile(status);
    if (!WIFEXITED(exitStatus) || WEXITSTATUS(exitStatus) != 0 ||
        statusText.find("[GNUPG:] VALIDSIG ") == std::string::npos) {
        result.error = "the signature does not verify against the trusted keys";
        return result;
    }
    const std::string text = readFile(body);
    result.body = Waybill::splitLines(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    result.valid = true;
    return result;
}
