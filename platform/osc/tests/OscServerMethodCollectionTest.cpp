/*
 * Tests the dispatch of OscServerMethodCollection. An exact address runs its handler with the
 * caller's own message, tag and return address objects. A pattern runs every matching method in
 * the order they were added. Adding an address again replaces its handler and logs a line.
 * addChildServerMethod refuses malformed or pattern addresses and empty handlers. The fixture's
 * recording handlers append their address to _calls.
 */
#include "framework/LogCapture.h"
#include "osc/OscNetAddressUdp.h"
#include "osc/OscServerMethodCollection.h"
#include "osc/OscServerUnicast.h"
#include "osc/WOscMessage.h"
#include "osc/WOscTimeTag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MethodCollection : public ::testing::Test {
protected:
    // Adds a method that records its address each time it runs.
    void addRecording(const std::string& address)
    {
        // The address is captured by value, so each handler records its own address.
        _collection.addChildServerMethod(address, [this, address](const WOscMessage&, const WOscTimeTag&,
                                                                   const OscNetAddress&) { _calls.push_back(address); });
    }
    bool dispatch(const std::string& address)
    {
        // Dispatches with a default tag and a return address without transport; the result reports
        // whether any method ran.
        return _collection.dispatch(WOscMessage(address), WOscTimeTag(), OscNetAddress(&_server));
    }

    // _server is declared first because _collection is built from it, and members are initialised
    // in declaration order.
    OscServerUnicast _server{0};
    OscServerMethodCollection _collection{_server};
    std::vector<std::string> _calls;
};

TEST_F(MethodCollection, AnExactAddressRunsItsOwnMethodWithTheMessageTagAndReturnAddress)
{
    addRecording("/info/version/osc");
    const WOscMessage* seenMessage = nullptr;
    const WOscTimeTag* seenTag = nullptr;
    const OscNetAddress* seenAddress = nullptr;
    _collection.addChildServerMethod("/info/version/software",
                                     [&](const WOscMessage& message, const WOscTimeTag& tag, const OscNetAddress& from) {
                                         seenMessage = &message;
                                         seenTag = &tag;
                                         seenAddress = &from;
                                     });
    WOscMessage message("/info/version/software");
    WOscTimeTag tag(5, 6);
    OscNetAddressUdp from(&_server, "127.0.0.1", 4000);
    EXPECT_TRUE(_collection.dispatch(message, tag, from));
    // Pointer equality shows the handler gets the caller's objects themselves, not copies.
    EXPECT_EQ(seenMessage, &message);
    EXPECT_EQ(seenTag, &tag);
    EXPECT_EQ(seenAddress, &from);
    // The recorder at "/info/version/osc" did not run: an exact address reaches only its own
    // method.
    EXPECT_TRUE(_calls.empty());
    EXPECT_EQ(&_collection.getServer(), &_server);
}

TEST_F(MethodCollection, PatternsRunEveryMatchingMethodInTheOrderAdded)
{
    for (const char* address : {"/info/b", "/info/a", "/info/a/deeper", "/other"})
        addRecording(address);
    struct Case {
        const char* pattern;
        std::vector<std::string> runs;
    };
    // "*" and "?" stay within one part of the address, so neither reaches "/info/a/deeper";
    // "/info" has no method of its own. Results follow the order of adding, so "/info/b" comes
    // before "/info/a".
    std::vector<Case> cases = {
        {"/info/*", {"/info/b", "/info/a"}},
        {"/info/{a,c}", {"/info/a"}},
        {"/info/?", {"/info/b", "/info/a"}},
        {"/info/[a-a]/deeper", {"/info/a/deeper"}},
        {"/*", {"/other"}},
        {"/info/a", {"/info/a"}},
        {"/info", {}},
        {"/nothing/*", {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pattern);
        _calls.clear();
        EXPECT_EQ(dispatch(test.pattern), !test.runs.empty());
        EXPECT_EQ(_calls, test.runs);
    }
}

TEST_F(MethodCollection, AddingAnAddressAgainReplacesItsHandler)
{
    LogCapture log;
    int first = 0;
    int second = 0;
    _collection.addChildServerMethod("/a", [&](const WOscMessage&, const WOscTimeTag&, const OscNetAddress&) { ++first; });
    _collection.addChildServerMethod("/a", [&](const WOscMessage&, const WOscTimeTag&, const OscNetAddress&) { ++second; });
    EXPECT_TRUE(dispatch("/a"));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // The second add replaced the entry, so the collection still holds one method.
    EXPECT_EQ(_collection.size(), 1u);
    EXPECT_TRUE(log.contains("OscServerMethodCollection::addChildServerMethod \"/a\" added again; the new handler "
                             "replaces the old\n"));
}

TEST_F(MethodCollection, OnlyPlainAddressesAndRealHandlersAreAccepted)
{
    auto handler = [](const WOscMessage&, const WOscTimeTag&, const OscNetAddress&) {};
    // Refused: an empty address, "/" alone, no leading slash, a trailing slash, a space, and the
    // characters * # , { } ?.
    for (const char* address : {"", "/", "info", "/info/", "/info/*", "/a b", "/a#b", "/a,b", "/{a,b}", "/a?"})
        EXPECT_THROW(_collection.addChildServerMethod(address, handler), std::invalid_argument) << address;
    EXPECT_THROW(_collection.addChildServerMethod("/a", OscServerMethodCollection::Handler()), std::invalid_argument);
    // None of the refused calls added anything.
    EXPECT_EQ(_collection.size(), 0u);
}

}  // namespace
