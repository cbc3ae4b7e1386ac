#pragma once

#include "net/NetworkInterfaceBackend.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The test-mode interface table: the unit's "lo" and "eth0" until tests change it. Changes
// act on the table only and are recorded, so that tests can read what would have been applied.
// When the environment variable ZENTAR_SIM_ETH0 names an interface of the process's network
// namespace, "eth0" is wired to it: sockets bound to eth0 or its VLAN interfaces send and receive
// there (the VLAN tag handled in user space) and eth0 has its hardware address; nothing else
// about that interface is read or changed.
class SimulatedNetworkInterfaceBackend : public NetworkInterfaceBackend {
public:
    static constexpr const char* _wiringVariable = "ZENTAR_SIM_ETH0";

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

    // Back to the unit's interfaces, with no recorded changes; the wiring is read again.
    void reset();
    // Adds an interface, or replaces the one of the same name.
    void addInterface(const NetworkInterfaceDescription& interface);
    std::vector<AppliedAddress> getAppliedAddresses() const;
    // False: addVlan answers with the name asked for but no interface appears, as a kernel does
    // that names its VLAN interfaces otherwise. Until reset.
    void setVlansAppear(bool appear);

private:
    SimulatedNetworkInterfaceBackend();
    NetworkInterfaceDescription* find(const std::string& name);

    mutable std::mutex _mutex;
    std::vector<NetworkInterfaceDescription> _interfaces;
    std::vector<AppliedAddress> _appliedAddresses;
    bool _vlansAppear = true;
};
