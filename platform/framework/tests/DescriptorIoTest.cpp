/*
 * Checks FileDescriptor, an owning wrapper around a POSIX descriptor, and the writeAll, pwriteAll
 * and preadAll helpers, which loop until the whole buffer is transferred and return false with
 * errno set on failure. Each descriptor is opened with O_CLOEXEC and wrapped at once, so it is
 * closed even when an assertion ends a test early. isOpen probes a raw number with fcntl F_GETFD,
 * which fails once that number is closed.
 */
#include "framework/DescriptorIo.h"
#include "framework/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

bool isOpen(int descriptor) { return fcntl(descriptor, F_GETFD) != -1; }

// The template must be a writable array because mkstemp overwrites the Xs. Unlinking at once
// leaves a file that vanishes with its last descriptor; if mkstemp fails, -1 is wrapped and the
// callers' isOpen assertions catch it.
FileDescriptor temporaryFile()
{
    char name[] = "/tmp/descriptor-io-XXXXXX";
    FileDescriptor file(mkstemp(name));
    unlink(name);
    return file;
}

TEST(FileDescriptor, ClosesWhatItOwnsOnceAndHandsItOver)
{
    int raw = -1;
    {
        FileDescriptor file(open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = file.get();
        ASSERT_TRUE(file.isOpen());
    }
    EXPECT_FALSE(isOpen(raw)) << "closed when it goes";

    FileDescriptor first(open("/dev/null", O_RDONLY | O_CLOEXEC));
    raw = first.get();
    // After the move, the source reports not open, so only second will close the descriptor.
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(raw, second.get());
    EXPECT_TRUE(isOpen(raw)) << "a move does not close";

    FileDescriptor third(open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int replaced = third.get();
    third = std::move(second);
    EXPECT_FALSE(isOpen(replaced)) << "the one it held before an assignment is closed";
    EXPECT_EQ(raw, third.get());

    const int released = third.release();
    EXPECT_FALSE(third.isOpen());
    EXPECT_TRUE(isOpen(released)) << "released, so the caller's to close";
    close(released);

    // A failed open yields -1, which the wrapper holds as not open instead of throwing.
    FileDescriptor failed(open("/nonexistent/file", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(failed.isOpen());
    EXPECT_EQ(-1, failed.get());
}

TEST(DescriptorIo, WriteAllCarriesOnThroughShortWritesIntoAPipe)
{
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    FileDescriptor reading(ends[0]), writing(ends[1]);
    // Far more than a pipe holds: the writes come back short until the reader drains it.
    std::vector<unsigned char> sent(1 << 20);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::vector<unsigned char> received;
    // The reader drains the pipe at the same time, because without it writeAll would block for
    // good once the pipe is full. Its loop ends only when read returns 0 at end of file.
    std::thread reader([&] {
        unsigned char buffer[4096];
        for (ssize_t got; (got = read(reading.get(), buffer, sizeof buffer)) > 0;)
            received.insert(received.end(), buffer, buffer + got);
    });
    const bool written = writeAll(writing.get(), sent.data(), sent.size());
    // Closing the write end is what gives the reader end of file; joining first would hang.
    writing.reset();
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(sent, received);
}

TEST(DescriptorIo, PositionedTransfersReachTheirOffsetAndTellTheEndFromAFailure)
{
    FileDescriptor file = temporaryFile();
    ASSERT_TRUE(file.isOpen());
    const std::string head = "0123456789", tail = "abcdef";
    ASSERT_TRUE(pwriteAll(file.get(), head.data(), head.size(), 0));
    // Writing at offset 4 overlays bytes 4 to 9 of the head, leaving "0123abcdef".
    ASSERT_TRUE(pwriteAll(file.get(), tail.data(), tail.size(), 4));

    char buffer[10] = {};
    ASSERT_TRUE(preadAll(file.get(), buffer, sizeof buffer, 0));
    EXPECT_EQ("0123abcdef", std::string(buffer, sizeof buffer));
    ASSERT_TRUE(preadAll(file.get(), buffer, 3, 7));
    EXPECT_EQ("def", std::string(buffer, 3));

    // errno is made nonzero first so the check proves preadAll cleared it. The file holds 10
    // bytes, so reading 4 at offset 8 finds 2 and then end of file, which is reported as false
    // with errno 0.
    errno = EINVAL;
    EXPECT_FALSE(preadAll(file.get(), buffer, 4, 8)) << "two bytes are there, four were asked for";
    EXPECT_EQ(0, errno) << "the end of the file, not an error";
}

TEST(DescriptorIo, FailuresSayWhy)
{
    struct Case {
        const char* what;
        const char* path;
        int flags;
        int expectedErrno;
    };
    // /dev/full refuses every write with ENOSPC, and a descriptor opened only for reading refuses
    // writes with EBADF.
    const Case cases[] = {
        {"a full device", "/dev/full", O_WRONLY, ENOSPC},
        {"a descriptor opened for reading", "/dev/null", O_RDONLY, EBADF},
    };
    const char bytes[] = "some bytes";
    for (const Case& c : cases) {
        FileDescriptor file(open(c.path, c.flags | O_CLOEXEC));
        ASSERT_TRUE(file.isOpen()) << c.what;
        errno = 0;
        EXPECT_FALSE(writeAll(file.get(), bytes, sizeof bytes)) << c.what;
        EXPECT_EQ(c.expectedErrno, errno) << c.what;
    }
    char buffer[4];
    // -1 is never a valid descriptor, so pread and pwrite fail with EBADF.
    EXPECT_FALSE(preadAll(-1, buffer, sizeof buffer, 0));
    EXPECT_EQ(EBADF, errno);
    EXPECT_FALSE(pwriteAll(-1, bytes, sizeof bytes, 0));
    EXPECT_EQ(EBADF, errno);
}

}  // namespace
