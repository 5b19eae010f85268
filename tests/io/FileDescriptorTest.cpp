// The owned descriptor, and the rule that platform/io never hands out one of
// the standard descriptors 0, 1 and 2 (in a program started with them
// closed, the kernel would give them to the first files opened).
#include "platform/io/FileDescriptor.h"
#include "platform/io/FileReplacement.h"
#include "platform/io/ResolvedPath.h"
#include "platform/io/WholeFileRead.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileDescriptor, MovingIntoOneThatHoldsADescriptorClosesIt)
{
    const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int second = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        io::FileDescriptor target(first), source(second);
        target = std::move(source);
        EXPECT_FALSE(isOpen(first)) << "the descriptor the target held was left open";
        EXPECT_EQ(target.get(), second);
        EXPECT_FALSE(source);
        target = std::move(target);
        EXPECT_EQ(target.get(), second) << "moved into itself";
        EXPECT_TRUE(isOpen(second));
    }
    EXPECT_FALSE(isOpen(second));
}

// With 0, 1 and 2 closed for a while (the test's own are kept aside and put
// back before anything is checked), what platform/io opens stays above 2,
// and 0 to 2 are still closed after.
class StandardDescriptorsClosed {
public:
    StandardDescriptorsClosed()
    {
        for (int fd = 0; fd < 3; ++fd) {
            m_saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
            ::close(fd);
        }
    }
    ~StandardDescriptorsClosed() { restore(); }
    // Puts the test's own back; whether each was found open first.
    std::array<bool, 3> restore()
    {
        std::array<bool, 3> wasOpen {};
        for (int fd = 0; fd < 3; ++fd) {
            if (m_saved[fd] < 0)
                continue;
            wasOpen[fd] = isOpen(fd);
            ::dup2(m_saved[fd], fd);
            ::close(m_saved[fd]);
            m_saved[fd] = -1;
        }
        return wasOpen;
    }

private:
    int m_saved[3] = {-1, -1, -1};
};

TEST(FileDescriptor, PlatformIoHandsOutNoStandardDescriptor)
{
    TempDir dir;
    std::ofstream(dir.file("data")) << "old";
    int folder = -1, created = -1;
    std::string read;
    bool replaced = false;
    std::array<bool, 3> leftOpen {};
    {
        StandardDescriptorsClosed closed;
        {
            const io::ResolvedPath resolved = io::resolvePath(dir.file("data").string());
            folder = resolved.folder.get();
            read = io::readFile(dir.file("data").string(), 64).bytes;
            const io::FileReplacement replacement(dir.file("data").string());
            replaced = static_cast<bool>(replacement.replace("new"));
            io::FileDescriptor fresh;
            if (replacement.createFresh(fresh))
                created = fresh.get();
        }
        leftOpen = closed.restore();
    }
    EXPECT_GE(folder, 3);
    EXPECT_GE(created, 3);
    EXPECT_EQ(read, "old");
    EXPECT_TRUE(replaced);
    EXPECT_EQ(leftOpen, (std::array<bool, 3> {false, false, false}));
}

} // namespace
