/*
 * Lets a test put style sheet text into a map and read the parsed styles back by name. SetUp
 * serves the map through the base fixture's file system, Sheet asks the pool for a sheet, and
 * Child and Find then reach a style and a value stored in it.
 */
#pragma once
#include "strova/glx/style_sheet.h"
#include "strova/glx/tests/memory_files.h"
#include "strova/glx/tests/raz_fixture.h"
#include "strova/vm/compiler/ide_client.h"

#include <string>

namespace RazTest
{
// Sheets served from memory through the fixture's resource pool.
class SheetFixture : public RazFixture
{
protected:
    void SetUp() override
    {
        RazFixture::SetUp();
        MemoryLocator::Serve(*fileSystem, files);
    }
    void TearDown() override
    {
        // The pool is flushed under the file system lock while the base fixture still holds both.
        IDE::Global::SetEnabled(false);
        {
            File::FileSystem::Lock lock(*fileSystem);
            pool->Flush(lock);
        }
        RazFixture::TearDown();
    }

    StyleSheet& Sheet(const wchar_t* path, float scale = 1.0f)
    {
        return RAZ::Detail::RetrieveStyleSheet(*pool, ArrayViewOfType<const wchar_t>(path, static_cast<u32>(std::wcslen(path))),
                                          scale, IDE::Client::GetNull());
    }
    // A style below the root by the names of its path.
    static const Style* Child(const Style& root, std::initializer_list<const char*> names)
    {
        // An empty list gives the root itself; the first name not found gives null.
        const Style* s = &root;
        for (const char* n : names)
        {
            s = s->QueryChildByID(Key(std::string_view(n)), nullptr);
            if (!s) return nullptr;
        }
        return s;
    }
    template <class T> static const T* Find(const Data::Dynamic& style, const char* name)
    {
        Strova::Object* found = nullptr;
        style.OnQueryObject(Address(ObjectOf<T>::GetTypeIndex(), Key(std::string_view(name))), found);
        return found ? &static_cast<const ObjectOf<T>*>(found)->GetValue() : nullptr;
    }
    static std::string TextOf(const Array<char>* text)
    {
        if (!text) return "<none>";
        std::string s(text->GetData(), text->GetSize());
        // Drops one stored terminator, so that the four chars "abc\0" compare equal to "abc".
        if (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }

    std::map<std::wstring, std::string> files;
};
} // namespace RazTest
