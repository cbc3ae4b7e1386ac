/*
 * Serves the audio set-up read and write, both registered in the constructor as handlers bound to
 * this object. The read copies the configuration manager's current record into four integers and
 * replies to the request's address under the reply prefix. The write decodes four integers, checks
 * them in order against the values AudioConfiguration allows, logs and returns at the first
 * failure, and only then builds and stores a new record, so a rejected request changes nothing;
 * the write sends no reply.
 */
#include "daemon/osc/ZentarAudioConfigurationOscHandlers.h"

#include "daemon/core/ZentarConfigurationManager.h"
#include "daemon/osc/OscReply.h"
#include "framework/SystemLoggerSingleton.h"
#include "osc/ControlProtocol.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/WOscMessage.h"
#include "ports/AudioConfiguration.h"

#include <functional>

using namespace std::placeholders;

ZentarAudioConfigurationOscHandlers::ZentarAudioConfigurationOscHandlers(
    OscServerMethodCollection& methods, ZentarConfigurationManager& configurationManager)
    : _configurationManager(configurationManager)
{
    methods.addChildServerMethod(
        ControlProtocol::audioConfiguration,
        std::bind(&ZentarAudioConfigurationOscHandlers::getAudioConfiguration, this, _1, _2, _3));
    methods.addChildServerMethod(
        ControlProtocol::audioConfigurationSet,
        std::bind(&ZentarAudioConfigurationOscHandlers::setAudioConfiguration, this, _1, _2, _3));
}

void ZentarAudioConfigurationOscHandlers::getAudioConfiguration(const WOscMessage& message, const WOscTimeTag&,
                                                                const OscNetAddress& returnAddress)
{
    AudioConfiguration configuration;
    _configurationManager.getAudioConfiguration(configuration);
    ControlProtocol::Audio answer;
    // Enums go out as their integer values, the same numbers the write checks against.
    answer.snakeSource = static_cast<int32_t>(configuration.snakeSource);
    answer.clockSource = static_cast<int32_t>(configuration.clockSource);
    answer.portGroup = static_cast<int32_t>(configuration.Aes50SyncAutoHuntPortGroup);
    answer.sampleRate = static_cast<int32_t>(configuration.sampleRate);
    WOscMessage reply = answer.encode(ControlProtocol::replyPrefix + message.GetOscAddress());
    OscReply::send(reply, returnAddress);
}

void ZentarAudioConfigurationOscHandlers::setAudioConfiguration(const WOscMessage& message, const WOscTimeTag&,
                                                                const OscNetAddress&)
{
    SystemLogger& log = SystemLoggerSingleton::Instance();
    // An empty result means the message did not decode as four integers.
    const std::optional<ControlProtocol::Audio> settings = ControlProtocol::Audio::decode(message);
    if (!settings) {
        log.error("ZentarAudioConfigurationOscHandlers::setAudioConfiguration expecting 4 integers in message\n");
        return;
    }
    const int32_t snakeSource = settings->snakeSource;
    const int32_t clockSource = settings->clockSource;
    const int32_t huntingGroup = settings->portGroup;
    const int32_t sampleRate = settings->sampleRate;

    // Only the named constants pass, so no other number is cast to an enum below.
    if (snakeSource != AudioConfiguration::optical && snakeSource != AudioConfiguration::copper) {
        log.error("ZentarAudioConfigurationOscHandlers::setAudioConfiguration SnakeSource invalid\n");
        return;
    }
    if (clockSource != AudioConfiguration::internal && clockSource != AudioConfiguration::snake &&
        clockSource != AudioConfiguration::aes50) {
        log.error("ZentarAudioConfigurationOscHandlers::setAudioConfiguration ClockSource invalid\n");
        return;
    }
    // The unsigned cast makes negatives huge: -1 becomes 4294967295 and is refused, while 0 to 255
    // pass.
    if (static_cast<uint32_t>(huntingGroup) > _maximumHuntingGroup) {
        log.error("ZentarAudioConfigurationOscHandlers::setAudioConfiguration Aes50SyncAutoHuntPortGroup invalid\n");
        return;
    }
    // Only the 48000 and 96000 constants are accepted.
    if (sampleRate != AudioConfiguration::sampleRate48000 && sampleRate != AudioConfiguration::sampleRate96000) {
        log.error("ZentarAudioConfigurationOscHandlers::setAudioConfiguration SampleRate invalid\n");
        return;
    }

    // A fresh record from the four checked values, stored in one call.
    AudioConfiguration requested;
    requested.snakeSource = static_cast<AudioConfiguration::SnakeSource>(snakeSource);
    requested.clockSource = static_cast<AudioConfiguration::ClockSource>(clockSource);
    requested.Aes50SyncAutoHuntPortGroup = static_cast<uint32_t>(huntingGroup);
    requested.sampleRate = static_cast<AudioConfiguration::SampleRate>(sampleRate);
    _configurationManager.setAudioConfiguration(requested);
}
