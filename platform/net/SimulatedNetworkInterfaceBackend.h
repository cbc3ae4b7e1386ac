#pragma once

#include "NetworkInterfaceBackend.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The test-mode interface table: the unit's "lo" and "eth0" until tests change it. Changes
// act on the table only and are recorded, so that tests can read what would have been applied.
class SimulatedNetworkInterfaceBackend : public NetworkInterfaceBackend {
public:
    // An address and mask that configure would have given an interface, as dotted texts.
    struct AppliedAddress {
        std::string interface;
        std::string address;
        std::string netmask;
    };

    // One table per process, shared by every test-mode snapshot.
    static std::shared_ptr<SimulatedNetworkInterfaceBackend> instance();

    std::vector<NetworkInterfaceDescription> list(int descriptor) override;
    void setAddress(int descriptor, const NetworkInterfaceDescription& interface, in_addr address,
                    in_addr netmask) override;
    void setUp(int descriptor, const NetworkInterfaceDescription& interface, bool up) override;
    std::string addVlan(int descriptor, const NetworkInterfaceDescription& base, int vlanId) override;
    bool removeVlan(int descriptor, const std::string& name) override;

    // Back to the unit's interfaces, with no recorded changes.
    void reset();
    // Adds an interface, or replaces the one of the same name.
    void addInterface(const NetworkInterfaceDescription& interface);
    std::vector<AppliedAddress> getAppliedAddresses() const;

private:
    SimulatedNetworkInterfaceBackend();
    NetworkInterfaceDescription* find(const std::string& name);

    mutable std::mutex _mutex;
    std::vector<NetworkInterfaceDescription> _interfaces;
    std::vector<AppliedAddress> _appliedAddresses;
};
