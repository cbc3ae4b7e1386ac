#pragma once

#include <string>
#include <vector>

// The waybill of an update archive: a clear-signed message whose body is sha256sum output.
class Waybill {
public:
    struct Entry {
        std::string checksum;
        std::string fileName;
    };
    struct Listing {
        std::vector<Entry> entries;
        // Empty when the text parsed; else the first problem found.
        std::string error;
    };

    // Lines end with a line feed only (a carriage return stays part of its line); a final line
    // feed yields no empty last line.
    static std::vector<std::string> splitLines(const unsigned char* bytes, std::size_t length);
    // Walks the clear-signed layout: the begin line, armour headers up to the first empty line,
    // listing lines, the signature block, and the end line as the last line.
    static Listing parse(const std::vector<std::string>& lines);
    // The body that gpgv verified: listing lines only (a final empty line is allowed).
    static Listing parseVerifiedBody(const std::vector<std::string>& lines);

    static constexpr const char* _beginMessage = "-----BEGIN PGP SIGNED MESSAGE-----";
    static constexpr const char* _beginSignature = "-----BEGIN PGP SIGNATURE-----";
    static constexpr const char* _endSignature = "-----END PGP SIGNATURE-----";
    static constexpr const char* _listingPattern = "^([[:xdigit:]]{64,64})[[:space:]]+(.+)$";
};
