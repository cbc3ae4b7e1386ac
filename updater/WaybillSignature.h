#pragma once

#include <string>
#include <vector>

// Checks a clear-signed waybill with gpgv against a keyring of trusted keys.
class WaybillSignature {
public:
    struct Result {
        bool valid = false;
        // The signed text as gpgv gives it back (the only text to trust), split into lines.
        std::vector<std::string> body;
        // Why the signature was refused.
        std::string error;
    };
    // scratchDirectory: a private directory for gpgv's home and files.
    static Result verify(const unsigned char* bytes, std::size_t length, const std::string& keyring,
                         const std::string& scratchDirectory);
};
