#include "webserver/modify_passwords_file.h"

#include "http/mongoose.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool isLineOf(const char* line, const char* user, const char* realm)
{
    // The %255 widths cut longer fields, so only their first 255 characters are compared.
    char lineUser[256] = {};
    char lineRealm[256] = {};
    return std::sscanf(line, "%255[^:]:%255[^:]:%*s", lineUser, lineRealm) == 2 && std::strcmp(lineUser, user) == 0 &&
           std::strcmp(lineRealm, realm) == 0;
}

}  // namespace

bool modify_passwords_file(const char* fileName, const char* realm, const char* user, const char* password)
{
    if (fileName == nullptr || realm == nullptr || user == nullptr)
        return false;
    if (password != nullptr && *password == '\0')
        password = nullptr;

    // Opening for append creates an empty file when none exists, so the read below does not fail
    // for a new file.
    File(std::fopen(fileName, "a+")).reset();
    File in(std::fopen(fileName, "r"));
    if (!in)
        return false;
    const std::string temporary = std::string(fileName) + ".tmp";
    File out(std::fopen(temporary.c_str(), "w"));
    if (!out)
        return false;

    // Thirty-two hexadecimal digits plus the terminator.
    char hash[33];
    if (password != nullptr)
        mongoose::mg_md5(hash, user, ":", realm, ":", password, static_cast<const char*>(nullptr));

    bool found = false;
    char line[512];
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        if (!isLineOf(line, user, realm)) {
            std::fputs(line, out.get());
            continue;
        }
        // Every matching line is replaced, or dropped when there is no password; with a password,
        // each match gets the new hash.
        found = true;
        if (password != nullptr)
            std::fprintf(out.get(), "%s:%s:%s\n", user, realm, hash);
    }
    if (!found && password != nullptr)
        std::fprintf(out.get(), "%s:%s:%s\n", user, realm, hash);

    // The input stream is closed before the rename.
    in.reset();
    // rename() replaces the file in one step: no moment without it.
    if (std::fclose(out.release()) != 0 || std::rename(temporary.c_str(), fileName) != 0) {
        // On any failure the original file is left as it was and the companion is deleted.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
