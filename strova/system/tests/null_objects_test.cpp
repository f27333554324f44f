/*
 * Checks the objects that empty references point at, which let callers use a reference without
 * testing it for null. The template drops and releases them far more often than they were
 * retained, to show that their lifetime does not hang on a count. The last test then calls their
 * methods and expects harmless answers: no data, no state kept and no outputs changed.
 */
#include "strova/system/tasks/critical_section.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file.h"
#include "strova/system/tasks/task.h"
#include "strova/system/files/volumes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Strova;
using namespace Strova::System;

namespace
{
// A million drops of plain references, then a million releases that were never retained.
template <class T> void SurvivesAMillionReleases()
{
    T* null = Strova::Detail::NullInstance<T>::instance;
    ASSERT_NE(null, nullptr);
    for (int i = 0; i < 1000000; ++i)
    {
        Reference<T> held;
        ASSERT_EQ(held.Get(), null);
    }
    // These releases have no matching retain, so an ordinary count would run out and the object
    // would be destroyed while later references still need it.
    for (int i = 0; i < 1000000; ++i)
        Strova::Detail::Release<T>(null);
    EXPECT_FALSE(null->IsOnHeap());
    EXPECT_EQ(Reference<T>().Get(), null);
}
} // namespace

TEST(NullObjects, SurviveAMillionReleases)
{
    SurvivesAMillionReleases<Task>();
    SurvivesAMillionReleases<CriticalSection>();
    SurvivesAMillionReleases<File>();
    SurvivesAMillionReleases<Directory>();
    SurvivesAMillionReleases<Volumes>();
    EXPECT_FALSE(Reference<Task>()->IsBusy());
}

TEST(NullObjects, AnswerThatThereIsNothing)
{
    Reference<Task> task;
    EXPECT_FALSE(task->IsBusy());
    task->Wait();
    task->Terminate();
    EXPECT_TRUE(task->Is<Task>()); // the null task carries the task record

    Reference<CriticalSection> lock;
    // Two enters against one leave: the null lock must neither block nor need the calls to
    // balance.
    lock->Enter();
    lock->Enter();
    lock->Leave();

    Reference<File> file;
    EXPECT_FALSE(file->Status());
    // True although the Write below fails, so this answer alone does not promise that data is
    // stored.
    EXPECT_TRUE(file->IsWritable());
    EXPECT_EQ(file->GetSize(), 0u);
    file->SetPosition(10);
    EXPECT_EQ(file->GetPosition(), 0u);
    unsigned char buffer[4];
    // Filled with a nonzero pattern so that the zeros checked below can only come from Read, which
    // clears the buffer even though it reports 0 bytes.
    std::memset(buffer, 0xAA, sizeof(buffer));
    EXPECT_EQ(file->Read(buffer, 4), 0u);
    EXPECT_EQ(buffer[0] | buffer[3], 0); // never stale bytes
    EXPECT_FALSE(file->Write("abcd", 4));
    file->Sync();
    file->Truncate();
    EXPECT_FALSE(file->Is<File>()); // the other null objects keep the plain record
    EXPECT_EQ(file.Get(), &System::Detail::GetNullFile());

    // The outputs start with recognisable values, so a GetNext that wrote to them before returning
    // false would be noticed.
    bool flag = true;
    Array<wchar_t> name(L"kept"), path(L"kept");
    Reference<Directory> directory;
    EXPECT_FALSE(directory->GetNext(flag, name));
    Reference<Volumes> volumes;
    EXPECT_FALSE(volumes->GetNext(flag, path, name));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(name == L"kept" && path == L"kept");
}
