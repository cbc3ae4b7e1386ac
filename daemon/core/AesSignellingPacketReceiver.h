#pragma once

// Whoever takes the signalling frames the tunnel listener reads: the software-controlled audio
// manager on the unit, a recorder in tests.
class AesSignellingPacketReceiver {
public:
    virtual ~AesSignellingPacketReceiver() = default;

    // Called on the listener's thread with one received frame of exactly length bytes; the
    // receiver copies what it keeps.
    virtual void generateAesSignellingPacketReceivedEvent(const unsigned char* frame, unsigned length) = 0;
};
