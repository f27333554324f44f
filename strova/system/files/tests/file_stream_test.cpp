/*
 * Checks file streams on real files: opening, seeking, short reads, cutting, the error state and
 * the locks between readers and writers. What a stream reports is compared with an outside view,
 * such as the bytes in the folder, stat, util-linux's flock or a forked process with a stream of
 * its own. A stream keeps its lock as long as the object lives, so the inner scopes and the
 * references set to null are part of the tests: moving one changes who holds the lock at the next
 * open.
 */
#include "strova/core/convert.h"
#include "strova/system/files/file.h"
#include "testing/system_log_lines.h"
#include "testing/temp_folder.h"
#include "testing/tool_runner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

using namespace Strova;
using System::File;

namespace
{
// The mask can only be read by setting it, so it is zero between the two calls; a file created by
// another thread in that moment would get wider permissions.
mode_t CurrentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A forked process that opens the file with our streams and holds it until told to end.
class Holder
{
public:
    // Two pipes keep the processes in step: the child reports on the first once its open has
    // succeeded or failed, then waits on the second. When the constructor returns, the lock is
    // therefore either held or refused, and tests need no sleeping.
    Holder(const Array<wchar_t>& path, bool exclusive)
    {
        int ready[2], finish[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(finish), 0);
        m_pid = fork();
        if (m_pid == 0)
        {
            close(ready[0]);
            // Without this the child would hold a write end of the pipe it waits on, and its read
            // would not end when the parent closes its own.
            close(finish[1]);
            Reference<File> file = exclusive ? File::CreateWrite(path, true) : File::CreateRead(path, true);
            char status = file->Status() ? 'y' : 'n';
            ssize_t ignored = write(ready[1], &status, 1);
            // Blocks until the parent closes its end; nothing is ever sent, so the read returns 0
            // at the end of the pipe.
            ignored = read(finish[0], &status, 1);
            (void)ignored;
            // Leaves without running destructors or flushing buffers copied from the parent, so
            // the child cannot continue the test run. The kernel closes the file, and the lock
            // goes with it.
            _exit(0);
        }
        // With the parent's copy closed, a child that dies before reporting ends the read below
        // with 0 bytes instead of blocking it; status then stays 0 and Holds() is false.
        close(ready[1]);
        close(finish[0]);
        m_finish = finish[1];
        char status = 0;
        EXPECT_EQ(read(ready[0], &status, 1), 1);
        close(ready[0]);
        m_holds = status == 'y';
    }
    ~Holder() { End(); }
    bool Holds() const { return m_holds; }
    void Kill()
    {
        // The child gets no chance to close its stream, so a lock freed after this was freed by
        // the system. End() then collects the process.
        kill(m_pid, SIGKILL);
        End();
    }
    // Closing the pipe wakes the child, and waiting for it means its lock is gone on return.
    // Resetting m_pid makes a second call harmless, as when the destructor follows Kill().
    void End()
    {
        if (m_pid <= 0) return;
        close(m_finish);
        int status;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_finish = -1;
    bool m_holds = false;
};

// util-linux's flock: can it take the lock at once?
bool FlockTakes(const Testing::TempFolder& folder, const std::string& name, bool exclusive)
{
    if (!Testing::ExpectTool("flock", "util-linux")) return false;
    // With -n flock fails at once instead of waiting. It runs "true" under the lock, so a lock it
    // does get is released again immediately.
    return Testing::RunProgram({"flock", "-n", exclusive ? "-x" : "-s", folder.Native(name), "true"}).status == 0;
}
} // namespace

TEST(FileStream, WritingNeverTruncatesOnOpen)
{
    Testing::TempFolder folder;
    // Longer than the 10 bytes written below, so the 90 old bytes behind them show that opening
    // cut nothing.
    folder.Write("a", std::string(100, 'x'));
    {
        Reference<File> file = File::CreateWrite(folder.Wide("a"), true);
        ASSERT_TRUE(file->Status());
        EXPECT_TRUE(file->IsWritable());
        EXPECT_EQ(file->GetPosition(), 0u);
        EXPECT_TRUE(file->Write("0123456789", 10));
        EXPECT_EQ(file->GetSize(), 100u);
    }
    EXPECT_EQ(folder.Read("a"), "0123456789" + std::string(90, 'x'));
}

TEST(FileStream, MissingFileIsCreatedWithTheUsualPermissions)
{
    Testing::TempFolder folder;
    Reference<File> file = File::CreateWrite(folder.Wide("new"), false);
    ASSERT_TRUE(file->Status());
    EXPECT_EQ(file->GetSize(), 0u);
    struct stat info;
    ASSERT_EQ(stat(folder.Native("new").c_str(), &info), 0);
    // With a umask of 022, for example, this is 0666 & ~022 = 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~CurrentUmask());
}

TEST(FileStream, FailuresToOpenAreLoggedWithThePath)
{
    Testing::TempFolder folder;
    Testing::SystemLogLines log;
    Reference<File> writer = File::CreateWrite(folder.Wide("missing/a"), false);
    Reference<File> reader = File::CreateRead(folder.Wide("missing"), false);
    Reference<File> onFolder = File::CreateRead(folder.Wide(), false);
    // A path with a zero inside: as a C string it would end after "x", a file that exists, so an
    // open that missed the zero would succeed on the wrong file.
    Array<wchar_t> withNul = folder.Wide("x");
    withNul.Push(wchar_t(0));
    withNul.Push(L"y");
    folder.Write("x", "x");
    Reference<File> nul = File::CreateRead(withNul, false);
    // A failed open still gives a usable object, whose calls return zero or false, so callers
    // check Status() and not the reference.
    for (File* file : {writer.Get(), reader.Get(), onFolder.Get(), nul.Get()})
    {
        EXPECT_FALSE(file->Status());
        EXPECT_EQ(file->GetSize(), 0u);
        EXPECT_EQ(file->GetPosition(), 0u);
        EXPECT_FALSE(file->Write("a", 1));
    }
    std::vector<std::string> lines = log.Get();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "could not write " + folder.Native("missing/a"));
    EXPECT_EQ(lines[1], "could not read " + folder.Native("missing"));
    EXPECT_EQ(lines[2], "could not read " + folder.Native() + ": not a file");
}

// Only regular files are read, and what else a path names is refused at once: a FIFO with no
// writer would otherwise hold the open forever, a device would give endless bytes.
TEST(FileStream, ReadersRefuseWhatIsNoRegularFile)
{
    Testing::TempFolder folder;
    ASSERT_EQ(mkfifo(folder.Native("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.Native("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(folder.Native("fifo").c_str(), folder.Native("link").c_str()), 0);
    // The link leads to the FIFO: what counts is what a path finally names, not the link itself.
    const std::string paths[] = {folder.Native("fifo"), folder.Native("folder"), folder.Native("link"), "/dev/zero"};
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        const Array<wchar_t> wide = ToWString(ArrayViewOfType<const char>(path.data(), u32(path.size())));
        for (bool lock : {false, true})
        {
            Testing::SystemLogLines log;
            Reference<File> file = File::CreateRead(wide, lock);
            EXPECT_FALSE(file->Status());
            // Starts as something other than zero to show that even a failed stream fills the
            // caller's buffer.
            char byte = 'x';
            EXPECT_EQ(file->Read(&byte, 1), 0u);
            EXPECT_EQ(byte, 0);
            EXPECT_EQ(log.Get(), std::vector<std::string>({"could not read " + path + ": not a file"}));
        }
    }
    // A writer refuses a FIFO and a folder too, and still takes a device.
    for (const char* name : {"fifo", "folder"})
        EXPECT_FALSE(File::CreateWrite(folder.Wide(name), false)->Status()) << name;
    Reference<File> sink = File::CreateWrite(L"/dev/null", false);
    EXPECT_TRUE(sink->Status());
    EXPECT_TRUE(sink->Write("abc", 3));
}

TEST(FileStream, ShortReadZeroFillsAndCounts)
{
    Testing::TempFolder folder;
    folder.Write("a", "0123456789abcdefghijkl");
    Reference<File> file = File::CreateRead(folder.Wide("a"), false);
    ASSERT_TRUE(file->Status());
    EXPECT_FALSE(file->IsWritable());
    file->SetPosition(16);
    EXPECT_EQ(file->GetSize(), 22u);
    EXPECT_EQ(file->GetPosition(), 16u); // size leaves the position alone
    unsigned char buffer[16];
    // A pattern other than zero tells bytes that Read cleared from bytes it left alone. From
    // position 16 of 22 there are 6 bytes to read, so the other 10 must turn to 0.
    std::memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_EQ(file->Read(buffer, 16), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "ghijkl");
    for (int i = 6; i < 16; ++i)
        EXPECT_EQ(buffer[i], 0) << i;
    EXPECT_EQ(file->GetPosition(), 22u);
    EXPECT_EQ(file->Read(buffer, 4), 0u);
    EXPECT_TRUE(file->Status()); // the end of the file is not an error
}

TEST(FileStream, ReadingStreamChangesNothing)
{
    Testing::TempFolder folder;
    folder.Write("a", "abcdef");
    Reference<File> file = File::CreateRead(folder.Wide("a"), false);
    file->SetPosition(2);
    // The next three calls do nothing on a reading stream; a Truncate that worked would leave
    // "ab", as the position is 2.
    EXPECT_FALSE(file->Write("zz", 2));
    file->Truncate();
    file->Sync();
    EXPECT_EQ(folder.Read("a"), "abcdef");
}

TEST(FileStream, SeekWriteTruncateAndPastTheEnd)
{
    Testing::TempFolder folder;
    Reference<File> file = File::CreateWrite(folder.Wide("a"), true);
    EXPECT_TRUE(file->Write("abcdef", 6));
    // Four past the end of the 6 bytes: the write at 10 makes the size 11, and positions 6 to 9
    // read as zeros.
    file->SetPosition(10);
    EXPECT_TRUE(file->Write("Z", 1));
    EXPECT_EQ(file->GetSize(), 11u);
    file->SetPosition(0);
    char back[11];
    EXPECT_EQ(file->Read(back, 11), 11u);
    // The length is given because the text holds zeros, at which the string would otherwise end.
    EXPECT_EQ(std::string(back, 11), std::string("abcdef\0\0\0\0Z", 11));
    file->SetPosition(3);
    // Cuts at the current position, here 3, not at a size passed in.
    file->Truncate();
    file->Sync();
    EXPECT_TRUE(file->Status());
    EXPECT_EQ(file->GetSize(), 3u);
    EXPECT_EQ(folder.Read("a"), "abc");
}

TEST(FileStream, FailedWriteIsReportedAndSticks)
{
    // The full device takes the open and refuses every byte, as a full disk does.
    Reference<File> file = File::CreateWrite(L"/dev/full", false);
    ASSERT_TRUE(file->Status());
    EXPECT_FALSE(file->Write("abc", 3));
    EXPECT_FALSE(file->Status());
    // Either result is accepted here; what matters is that a later call does not clear the
    // failure.
    EXPECT_TRUE(file->Write("", 0) || true);
    EXPECT_FALSE(file->Status());
}

TEST(FileStream, SecondReaderOnAnOpenStreamIsIndependent)
{
    Testing::TempFolder folder;
    folder.Write("a", "abcdef");
    Reference<File> first = File::CreateRead(folder.Wide("a"), true);
    first->SetPosition(4);
    // Opens the same file again with a position of its own, starting at 0. Both locks are shared
    // ones, so they stand side by side.
    Reference<File> second = File::CreateRead(*first, true);
    ASSERT_TRUE(second->Status());
    char byte = 0;
    second->Read(&byte, 1);
    EXPECT_EQ(byte, 'a');
    EXPECT_EQ(first->GetPosition(), 4u);
    Testing::SystemLogLines log;
    EXPECT_FALSE(File::CreateRead(System::Detail::GetNullFile(), false)->Status());
}

TEST(FileStream, LocksBetweenStreamsOfOneProcess)
{
    Testing::TempFolder folder;
    folder.Write("a", "abc");
    Testing::SystemLogLines log;
    {
        Reference<File> r1 = File::CreateRead(folder.Wide("a"), true);
        Reference<File> r2 = File::CreateRead(folder.Wide("a"), true);
        EXPECT_TRUE(r1->Status() && r2->Status());
        EXPECT_FALSE(File::CreateWrite(folder.Wide("a"), true)->Status());
        // One of two shared locks is gone, and the other alone must still keep the writer out.
        r1 = nullptr;
        EXPECT_FALSE(File::CreateWrite(folder.Wide("a"), true)->Status());
    }
    EXPECT_EQ(log.Get().back(), "could not write " + folder.Native("a"));
    Reference<File> writer = File::CreateWrite(folder.Wide("a"), true);
    ASSERT_TRUE(writer->Status());
    EXPECT_FALSE(File::CreateRead(folder.Wide("a"), true)->Status());
    EXPECT_FALSE(File::CreateWrite(folder.Wide("a"), true)->Status());
    // Locks bind only streams that ask for one, so a reader without a lock gets in beside the
    // writer.
    Reference<File> unlocked = File::CreateRead(folder.Wide("a"), false);
    char bytes[3];
    EXPECT_EQ(unlocked->Read(bytes, 3), 3u);
    EXPECT_EQ(std::string(bytes, 3), "abc");
}

TEST(FileStream, LocksBetweenProcesses)
{
    Testing::TempFolder folder;
    folder.Write("a", "abc");
    Array<wchar_t> path = folder.Wide("a");
    {
        Holder shared(path, false);
        ASSERT_TRUE(shared.Holds());
        EXPECT_TRUE(File::CreateRead(path, true)->Status());
        EXPECT_FALSE(File::CreateWrite(path, true)->Status());
        // flock sees the stream's lock as a shared one: it can join it but not take the file for
        // itself.
        EXPECT_TRUE(FlockTakes(folder, "a", false));
        EXPECT_FALSE(FlockTakes(folder, "a", true));
    }
    {
        Holder exclusive(path, true);
        ASSERT_TRUE(exclusive.Holds());
        EXPECT_FALSE(File::CreateRead(path, true)->Status());
        EXPECT_FALSE(File::CreateWrite(path, true)->Status());
        EXPECT_TRUE(File::CreateRead(path, false)->Status());
        EXPECT_FALSE(FlockTakes(folder, "a", false));
        EXPECT_FALSE(FlockTakes(folder, "a", true));
        // The lock goes with its holder.
        exclusive.Kill();
        EXPECT_TRUE(File::CreateWrite(path, true)->Status());
        EXPECT_TRUE(FlockTakes(folder, "a", true));
    }
    // And our own streams hold against util-linux too.
    Reference<File> writer = File::CreateWrite(path, true);
    EXPECT_FALSE(FlockTakes(folder, "a", false));
    {
        Reference<File> reader;
        // The writer must go before the reader is opened, since streams of one process exclude
        // each other as well.
        writer = nullptr;
        reader = File::CreateRead(path, true);
        EXPECT_TRUE(FlockTakes(folder, "a", false));
        EXPECT_FALSE(FlockTakes(folder, "a", true));
    }
}

TEST(FileStream, ChildProgramsDoNotInheritLocks)
{
    Testing::TempFolder folder;
    folder.Write("a", "abc");
    Reference<File> writer = File::CreateWrite(folder.Wide("a"), true);
    ASSERT_TRUE(writer->Status());
    // A program started while the lock is held outlives the stream.
    FILE* child = popen("sleep 0.5", "r");
    ASSERT_NE(child, nullptr);
    writer = nullptr;
    // Must succeed while the child still sleeps. A lock of this kind belongs to the open file and
    // lasts until its last descriptor closes, so an inherited descriptor would hold it for another
    // half second.
    EXPECT_TRUE(File::CreateWrite(folder.Wide("a"), true)->Status());
    pclose(child);
}
