/*
 * Allocates the frame buffer at full capacity, filled with zeros.
 */
#include "net/RawEthernetPacket.h"

RawEthernetPacket::RawEthernetPacket() : _frame(_maximumFrameLength, 0) {}
