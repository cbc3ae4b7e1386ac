/*
 * Registers one status read through a lambda capturing this, so the object must outlive the
 * collection's use of it. Each request takes a fresh UnitStatus snapshot, copies every field into
 * ControlProtocol::Status with enum-like fields widened to int32, and sends it through OscReply.
 */
#include "daemon/osc/UnitStatusOscHandlers.h"

#include "daemon/osc/OscReply.h"
#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/WOscMessage.h"
#include "ports/UnitStatus.h"

UnitStatusOscHandlers::UnitStatusOscHandlers(OscServerMethodCollection& methods, const UnitStatusSource* source)
    : _source(source)
{
    methods.addChildServerMethod(ControlProtocol::status,
                                 [this](const WOscMessage& message, const WOscTimeTag& timeTag,
                                        const OscNetAddress& returnAddress) { getStatus(message, timeTag, returnAddress); });
}

// Arguments are ignored, as by the other reads.
void UnitStatusOscHandlers::getStatus(const WOscMessage&, const WOscTimeTag&, const OscNetAddress& returnAddress)
{
    // Without a source a default-constructed UnitStatus is sent, so the read still answers.
    const UnitStatus status = _source ? _source->getUnitStatus() : UnitStatus();
    ControlProtocol::Status answer;
    answer.localData = static_cast<int32_t>(status.localData);
    answer.localAudio = static_cast<int32_t>(status.localAudio);
    answer.remoteData = static_cast<int32_t>(status.remoteData);
    answer.remoteAudio = static_cast<int32_t>(status.remoteAudio);
    answer.snakeState = static_cast<int32_t>(status.snakeState);
    answer.snakeSource = status.snakeSource;
    answer.fibreMode = status.fibreMode;
    answer.clockSource = status.clockSource;
    answer.syncPort = static_cast<int32_t>(status.syncPort);
    answer.sampleRate = status.sampleRate;
    answer.lcdLine1 = status.lcdLine1;
    answer.lcdLine2 = status.lcdLine2;
    // Encoded without the request's address, unlike the configuration reads that answer at the
    // reply prefix plus that address.
    OscReply::send(answer.encode(), returnAddress);
}
