/*
 * Encodes each control-protocol message into a WOscMessage and decodes one back, checking only how
 * many arguments of each type it carries. Encoding adds the fields in a fixed order. Decoding
 * reads each field by its index within its own type, so only the order among the strings, among
 * the integers and among the booleans has to agree between the two sides. Decoders give
 * std::nullopt for a message of the wrong shape and otherwise take no view of the values.
 */
#include "osc/ControlProtocol.h"

namespace ControlProtocol {

WOscMessage WhoIsThere::encode() const
{
    WOscMessage message(whoIsThere);
    message.Add(replyAddress);
    message.Add(replyPort);
    message.Add(version);
    return message;
}

std::optional<WhoIsThere> WhoIsThere::decode(const WOscMessage& message)
{
    // Extra arguments are ignored, and a missing second string leaves version empty.
    if (message.GetNumStrings() < 1 || message.GetNumInts() < 1)
        return std::nullopt;
    WhoIsThere request;
    request.replyAddress = message.GetString(0).ToString();
    request.replyPort = message.GetInt(0);
    if (message.GetNumStrings() >= 2)
        request.version = message.GetString(1).ToString();
    return request;
}

WOscMessage IAmHere::encode() const
{
    // Strings go out as deviceType, boardName, ipAddress and oscVersion (indices 0 to 3), and
    // controlPort is integer 0, which is how decode reads them.
    WOscMessage message(replyWhoIsThere);
    message.Add(deviceType);
    message.Add(boardName);
    message.Add(ipAddress);
    message.Add(controlPort);
    message.Add(oscVersion);
    return message;
}

std::optional<IAmHere> IAmHere::decode(const WOscMessage& message)
{
    if (message.GetNumStrings() < 2)
        return std::nullopt;
    IAmHere answer;
    answer.deviceType = message.GetString(0).ToString();
    answer.boardName = message.GetString(1).ToString();
    // A message with only two strings decodes with an empty address, an empty version and a
    // control port of 0.
    if (message.GetNumStrings() >= 3)
        answer.ipAddress = message.GetString(2).ToString();
    if (message.GetNumStrings() >= 4)
        answer.oscVersion = message.GetString(3).ToString();
    if (message.GetNumInts() >= 1)
        answer.controlPort = message.GetInt(0);
    return answer;
}

WOscMessage Version::encode(const std::string& address) const
{
    WOscMessage message(address);
    message.Add(text);
    return message;
}

std::optional<Version> Version::decode(const WOscMessage& message)
{
    // Any strings after the first are ignored.
    if (message.GetNumStrings() < 1)
        return std::nullopt;
    return Version{message.GetString(0).ToString()};
}

WOscMessage EthernetInterface::encode(const std::string& address) const
{
    WOscMessage message(address);
    // The wire order is mixed, but by type the strings are interfaceName 0 and ipAddress 1, the
    // integers are allocation 0 and maskLength 1, and the boolean is dhcpServer 0. Decode reads
    // exactly these indices.
    message.Add(interfaceName);
    message.Add(allocation);
    message.Add(dhcpServer);
    message.Add(ipAddress);
    message.Add(maskLength);
    return message;
}

std::optional<EthernetInterface> EthernetInterface::decode(const WOscMessage& message)
{
    // Counts must be exact here: one argument too many or too few of any of the three types
    // rejects the message.
    if (message.GetNumStrings() != 2 || message.GetNumInts() != 2 || message.GetNumBools() != 1)
        return std::nullopt;
    EthernetInterface settings;
    settings.interfaceName = message.GetString(0).ToString();
    settings.ipAddress = message.GetString(1).ToString();
    settings.allocation = message.GetInt(0);
    settings.maskLength = message.GetInt(1);
    settings.dhcpServer = message.GetBool(0);
    return settings;
}

WOscMessage WebInterface::encode() const
{
    WOscMessage message(webInterfaceSet);
    message.Add(ipAddress);
    message.Add(maskLength);
    return message;
}

std::optional<WebInterface> WebInterface::decode(const WOscMessage& message)
{
    if (message.GetNumStrings() != 1 || message.GetNumInts() != 1)
        return std::nullopt;
    return WebInterface{message.GetString(0).ToString(), message.GetInt(0)};
}

WOscMessage Audio::encode(const std::string& address) const
{
    WOscMessage message(address);
    message.Add(snakeSource);
    message.Add(clockSource);
    message.Add(portGroup);
    message.Add(sampleRate);
    return message;
}

std::optional<Audio> Audio::decode(const WOscMessage& message)
{
    // Only the integer count is checked. The four are read in encoding order, so reordering them
    // in encode changes what each side takes them to mean.
    if (message.GetNumInts() != 4)
        return std::nullopt;
    return Audio{message.GetInt(0), message.GetInt(1), message.GetInt(2), message.GetInt(3)};
}

WOscMessage Status::encode() const
{
    WOscMessage message(replyStatus);
    // The ten integers go out in the same order as the pointer table in decode. A field added to
    // one list must also go into the other and into fieldCount.
    for (const int32_t value : {localData, localAudio, remoteData, remoteAudio, snakeState, snakeSource, fibreMode, clockSource, syncPort,
                                sampleRate})
        message.Add(value);
    message.Add(lcdLine1);
    message.Add(lcdLine2);
    return message;
}

std::optional<Status> Status::decode(const WOscMessage& message)
{
    if (message.GetNumInts() != fieldCount || message.GetNumStrings() != 2)
        return std::nullopt;
    Status status;
    int32_t* const fields[fieldCount] = {&status.localData,   &status.localAudio,  &status.remoteData,
                                         &status.remoteAudio, &status.snakeState,  &status.snakeSource,
                                         &status.fibreMode,   &status.clockSource, &status.syncPort,
                                         &status.sampleRate};
    // Integer i lands in fields[i]; for example, integer 8 is syncPort.
    for (int i = 0; i < fieldCount; ++i)
        *fields[i] = message.GetInt(i);
    status.lcdLine1 = message.GetString(0).ToString();
    status.lcdLine2 = message.GetString(1).ToString();
    return status;
}

bool Status::operator==(const Status& other) const
{
    // Compares all twelve fields. A new field left out here would make two different statuses
    // compare equal.
    return localData == other.localData && localAudio == other.localAudio && remoteData == other.remoteData &&
           remoteAudio == other.remoteAudio && snakeState == other.snakeState &&
           snakeSource == other.snakeSource && fibreMode == other.fibreMode && clockSource == other.clockSource &&
           syncPort == other.syncPort && sampleRate == other.sampleRate && lcdLine1 == other.lcdLine1 &&
           lcdLine2 == other.lcdLine2;
}

}  // namespace ControlProtocol
