/*
 * Fake configuration manager for the OSC handler tests. Get calls return whatever store() last
 * put. Set calls are appended to a list and never change what a get returns. Every member locks
 * the same mutex, so the server thread and the test can use it at the same time.
 */
#pragma once

#include "daemon/core/ZentarConfigurationManager.h"
#include "libnetif/EthernetInterfaceConfiguration.h"
#include "ports/AudioConfiguration.h"

#include <mutex>
#include <vector>

// Stands in for the daemon's configuration manager: gives the stored records and keeps every
// record a handler passes on, so a test sees exactly what would have been applied. The server
// thread calls it while the test reads it.
class FakeConfigurationManager : public ZentarConfigurationManager {
public:
    explicit FakeConfigurationManager(Zentar& application) : ZentarConfigurationManager(application) {}

    void getEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        configuration = _storedEthernet;
    }
    // Records the request and leaves _storedEthernet alone, so a later get still returns the
    // stored record.
    void setEthernetInterfaceConfiguration(EthernetInterfaceConfiguration& configuration) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ethernetSets.push_back(configuration);
    }
    void getAudioConfiguration(AudioConfiguration& configuration) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        configuration = _storedAudio;
    }
    void setAudioConfiguration(AudioConfiguration& configuration) override
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _audioSets.push_back(configuration);
    }

    // Test-side seeding of what the get returns; not recorded as a set.
    void store(const EthernetInterfaceConfiguration& configuration)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _storedEthernet = configuration;
    }
    void store(const AudioConfiguration& configuration)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _storedAudio = configuration;
    }
    // Returns a copy taken under the lock, so the test reads a snapshot while the server thread
    // may be appending.
    std::vector<EthernetInterfaceConfiguration> ethernetSets() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _ethernetSets;
    }
    std::vector<AudioConfiguration> audioSets() const
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _audioSets;
    }
    // Empties only the set lists; the stored records stay, so cases can be reset without seeding
    // again.
    void clear()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _ethernetSets.clear();
        _audioSets.clear();
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex _mutex;
    EthernetInterfaceConfiguration _storedEthernet;
    AudioConfiguration _storedAudio;
    std::vector<EthernetInterfaceConfiguration> _ethernetSets;
    std::vector<AudioConfiguration> _audioSets;
};
