/*
 * Tests SocketPoller with pipes and a pending signal. Pipes check time-outs, the ready count,
 * per-descriptor events, re-adding with other events, removal and closed descriptors. A SIGUSR1
 * that is blocked and already pending checks the signal mask. If SIGUSR1 is outside the mask,
 * ppoll unblocks it during the wait and the poll ends with EINTR. If it is inside, it stays
 * pending and the poll times out.
 */
#include "net/SocketPoller.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Two pipes; writing a byte makes a read end ready.
class Pipes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pipe(_first), 0);
        ASSERT_EQ(pipe(_second), 0);
    }
    void TearDown() override
    {
        for (int descriptor : {_first[0], _first[1], _second[0], _second[1]})
            close(descriptor);
    }
    // One byte in a pipe makes its read end report POLLIN.
    static void makeReady(int writeEnd) { ASSERT_EQ(write(writeEnd, "x", 1), 1); }

    int _first[2];
    int _second[2];
};

TEST_F(Pipes, NothingReadyTimesOutWithZero)
{
    // 0.01 s becomes tv_sec 0 and tv_nsec 10000000, so the test waits only briefly.
    SocketPoller poller(0.01, nullptr);
    poller.addSocket(_first[0]);
    poller.addSocket(_second[0]);
    EXPECT_EQ(poller.poll(), 0);
    EXPECT_EQ(poller.returnedEvents(_first[0]), 0);
    EXPECT_EQ(poller.returnedEvents(_second[0]), 0);
}

TEST_F(Pipes, ReadyDescriptorsAreCountedAndReportedEachWithItsEvents)
{
    SocketPoller poller(5.0, nullptr);
    poller.addSocket(_first[0]);
    poller.addSocket(_second[0]);
    makeReady(_second[1]);
    // Only the second pipe has data, so the count is 1 and the first descriptor reads 0.
    EXPECT_EQ(poller.poll(), 1);
    EXPECT_EQ(poller.returnedEvents(_first[0]), 0);
    EXPECT_EQ(poller.returnedEvents(_second[0]), POLLIN);

    makeReady(_first[1]);
    EXPECT_EQ(poller.poll(), 2);
    EXPECT_EQ(poller.returnedEvents(_first[0]), POLLIN);
    EXPECT_EQ(poller.returnedEvents(_second[0]), POLLIN);
    EXPECT_EQ(poller.returnedEvents(_first[1]), 0) << "a descriptor never added";
}

TEST_F(Pipes, AddingAgainReplacesTheEventsAndRemovedDescriptorsAreNotPolled)
{
    SocketPoller poller(0.01, nullptr);
    // A write end never reports POLLIN, so this times out. An empty pipe's write end is ready for
    // POLLOUT at once, so re-adding it with POLLOUT gives 1.
    poller.addSocket(_first[1], POLLIN);
    EXPECT_EQ(poller.poll(), 0);
    poller.addSocket(_first[1], POLLOUT);
    EXPECT_EQ(poller.poll(), 1);
    EXPECT_EQ(poller.returnedEvents(_first[1]), POLLOUT);

    poller.removeSocket(_first[1]);
    // With the table empty, ppoll gets no descriptors and simply waits out the time-out, returning
    // 0.
    EXPECT_EQ(poller.poll(), 0);
    EXPECT_EQ(poller.returnedEvents(_first[1]), 0);
}

TEST_F(Pipes, AClosedDescriptorIsReportedInvalid)
{
    int spare[2];
    ASSERT_EQ(pipe(spare), 0);
    close(spare[0]);
    close(spare[1]);
    SocketPoller poller(5.0, nullptr);
    poller.addSocket(spare[0]);
    // A closed descriptor counts as ready, with POLLNVAL in its events, so the poll returns at
    // once despite the 5 s time-out.
    EXPECT_EQ(poller.poll(), 1);
    EXPECT_EQ(poller.returnedEvents(spare[0]), POLLNVAL);
}

// An empty handler is installed because SIGUSR1's default action ends the process; this way
// delivery only interrupts the wait.
void ignoreSignal(int) {}

// SIGUSR1 is blocked in the test thread and already pending: the poller's mask decides
// whether it interrupts the wait.
class PendingSignal : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct sigaction action {};
        action.sa_handler = ignoreSignal;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &_previousAction), 0);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &_previousMask), 0);
        // The signal is blocked, so it stays pending on this thread until a mask lets it through.
        ASSERT_EQ(pthread_kill(pthread_self(), SIGUSR1), 0);
        ASSERT_EQ(pipe(_pipe), 0);
    }
    void TearDown() override
    {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        timespec now{};
        // A zero time-out takes the signal if it is still pending, so restoring the old mask below
        // does not deliver it.
        sigtimedwait(&usr1, nullptr, &now);
        pthread_sigmask(SIG_SETMASK, &_previousMask, nullptr);
        sigaction(SIGUSR1, &_previousAction, nullptr);
        close(_pipe[0]);
        close(_pipe[1]);
    }

    struct sigaction _previousAction {};
    sigset_t _previousMask;
    int _pipe[2];
};

TEST_F(PendingSignal, ASignalOutsideTheMaskEndsThePollWithAnError)
{
    sigset_t nothingBlocked;
    sigemptyset(&nothingBlocked);
    // An empty mask unblocks SIGUSR1 during the wait. The 30 s time-out means a 0 result cannot be
    // confused with the interruption.
    SocketPoller poller(30.0, &nothingBlocked);
    poller.addSocket(_pipe[0]);
    EXPECT_LT(poller.poll(), 0);
    EXPECT_EQ(errno, EINTR);
}

TEST_F(PendingSignal, ASignalInTheMaskStaysBlockedWhilePolling)
{
    sigset_t handledElsewhere;
    sigemptyset(&handledElsewhere);
    sigaddset(&handledElsewhere, SIGUSR1);
    // SIGUSR1 stays blocked while waiting, so the poll times out with 0.
    SocketPoller poller(0.01, &handledElsewhere);
    poller.addSocket(_pipe[0]);
    EXPECT_EQ(poller.poll(), 0);
    sigset_t pending;
    sigpending(&pending);
    // The signal is still pending afterwards, left for the thread meant to handle it.
    EXPECT_TRUE(sigismember(&pending, SIGUSR1));
}

}  // namespace
