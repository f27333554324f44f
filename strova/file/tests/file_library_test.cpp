/*
 * Exercises the file library through its public calls: shared lifetime, null references, folder
 * listings, volume paths and type records. The lifetime test follows the parent's retain count
 * through acquire, release and a second acquire. The listing test builds a temporary folder first,
 * then reads it with and without hidden names. The remaining tests need no set-up.
 */
#include "strova/file/file_library.h"

#include "strova/core/object_of.h"
#include "strova/file/stream.h"
#include "strova/file/tokeniser.h"
#include "support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace
{
using namespace Strova;
using Strova::File::Directory;

// Keeps the stored order, so the comparisons below check sorting as well as content.
std::vector<std::string> Names(const Directory::Names& names)
{
    std::vector<std::string> out;
    for (const auto& item : names)
        out.push_back(FileTesting::Narrow(item.key.GetView()));
    return out;
}

TEST(FileLibrary, IsBuiltOnceAndKeepsItsParent)
{
    Reference<Object> parent(new (*Strova::Detail::kStandardAllocator) Object());
    // Later counts are measured against this baseline, because the local reference already counts
    // towards it.
    const u32 before = parent->GetRetainCount();
    {
        Reference<File::Library> first(&File::AquireLibrary(*parent));
        // A plain reference does not keep the library alive, so it must not be used after this
        // scope ends.
        File::Library& second = File::AquireLibrary(*parent);
        EXPECT_EQ(first.Get(), &second);
        EXPECT_EQ(&first->GetParent(), parent.Get());
        EXPECT_EQ(parent->GetRetainCount(), before + 1);
    }
    // The last release took the library down and let go of the parent.
    EXPECT_EQ(parent->GetRetainCount(), before);
    Reference<File::Library> again(&File::AquireLibrary(*parent));
    EXPECT_EQ(parent->GetRetainCount(), before + 1);
}

TEST(FileLibrary, NullObjectsOfItsTypesExist)
{
    Reference<File::ByteArray> bytes;
    Reference<ObjectOf<Array<Array<char>>>> texts;
    Reference<File::Detail::Tokeniser::Tree> token;
    EXPECT_TRUE(bytes.IsNull());
    // Going through a null reference must reach a readable object with an empty value, so callers
    // can read without a null check.
    EXPECT_TRUE(bytes->GetValue().Empty());
    EXPECT_TRUE(texts->GetValue().Empty());
    EXPECT_TRUE(token.IsNull());
    EXPECT_TRUE(token->GetChildren().Empty());
    EXPECT_EQ(token->key, Key(""));
}

TEST(FileLibrary, DirectorySortsNamesWithoutCase)
{
    Testing::TempFolder folder;
    for (const char* name : {"b.txt", "A.txt"})
        folder.Write(name, std::string("x"));
    for (const char* name : {"sub", "Sub2"})
        ::mkdir(folder(name).c_str(), 0755);
    folder.Write(".hidden", std::string("x"));
    Directory directory(folder.W().GetView(), false);
    EXPECT_EQ(Names(directory.files), (std::vector<std::string>{"A.txt", "b.txt"}));
    // This pair proves that case is ignored: by byte value 'S' (83) sorts before 's' (115), which
    // would put "Sub2/" first.
    EXPECT_EQ(Names(directory.folders), (std::vector<std::string>{"sub/", "Sub2/"}));
    Directory all(folder.W().GetView(), true);
    EXPECT_EQ(Names(all.files), (std::vector<std::string>{".hidden", "A.txt", "b.txt"}));
    // A path that does not exist must give two empty lists, not a failure.
    Directory missing(folder.W("none/").GetView(), true);
    EXPECT_TRUE(missing.files.Empty());
    EXPECT_TRUE(missing.folders.Empty());
}

TEST(FileLibrary, VolumesEndInAStroke)
{
    auto volumes = File::GetVolumes();
    for (const auto& volume : volumes)
    {
        // Stops the test here on an empty path, since the next check reads its last character.
        ASSERT_FALSE(volume.Get<0>().Empty());
        EXPECT_EQ(volume.Get<0>().GetLast(), L'/');
    }
}

TEST(FileLibrary, ValueObjectRecordsShareOneKey)
{
    const Key key = ObjectOf<Array<char>>::kObjectType.key;
    EXPECT_EQ(key, Key("Detail::GetTypeName< ObjectOf <TYPE> >()"));
    const ObjectClass* records[] = {
        &ObjectOf<Array<Array<char>>>::kObjectType, &ObjectOf<s32>::kObjectType,
        &ObjectOf<Array<s32>>::kObjectType,         &ObjectOf<float>::kObjectType,
        &ObjectOf<Array<float>>::kObjectType,       &ObjectOf<Key>::kObjectType,
        &ObjectOf<Array<Key>>::kObjectType,         &ObjectOf<Array<u8>>::kObjectType,
        &ObjectOf<Array<Array<u8>>>::kObjectType};
    for (const ObjectClass* record : records)
    {
        // The key is the same for every value type, so only the type index can tell these records
        // from the Array<char> one.
        EXPECT_EQ(record->key, key);
        EXPECT_NE(record->GetTypeIndex(), ObjectOf<Array<char>>::kObjectType.GetTypeIndex());
    }
}
} // namespace
