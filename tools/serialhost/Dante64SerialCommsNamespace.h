#pragma once

#include <string>

namespace Dante64SerialCommsNamespace {

enum MessageType : unsigned {
    // Requests; the first carries an on/off argument.
    SwitchRequest = 0,
    StateRequest = 1,
    SoftwareVersionRequest = 2,
    DanteCheckRequest = 3,
    // Responses.
    IntegerResponse = 4,
    TextResponse = 5,
};

// The outcome of a request.
struct ValueType {
    int status = 0; // 1 success, 0 failure
    int value = 0;  // not used
    std::string text;
};

} // namespace Dante64SerialCommsNamespace
