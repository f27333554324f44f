/*
 * Builds the property-sheet formats that the rest of the program reaches through exported
 * pointers, and answers volume and folder queries by draining the platform's enumerators into
 * plain containers. The formats sit in raw union storage that one static object fills and later
 * empties, so the pointers may be copied at any time but followed only while that object lives.
 * The library object comes from a shared holder and keeps a reference to its parent.
 */
#include "strova/file/file_library.h"

#include "strova/core/the.h"
#include "strova/file/null_object.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/stream.h"
#include "strova/system/files/directory.h"
#include "strova/system/null_object.h"
#include "strova/system/files/volumes.h"

#include <new>

namespace Strova::File
{
namespace
{
using namespace PropertySheet;

using TextList = ObjectOf<Array<Array<char>>>;

// The formats live as long as the library and end after every static destructor that could
// still reach them.
union StringStorage
{
    // The empty constructor and destructor leave the format unbuilt: FormatsInitialiser starts and
    // ends its life by hand.
    StringStorage() {}
    ~StringStorage() {}
    StringFormat format;
};
union StandardStorage
{
    StandardStorage() {}
    ~StandardStorage() {}
    TypedFormat format;
};
StringStorage g_string;
StandardStorage g_standard;

struct FormatsInitialiser
{
    FormatsInitialiser()
    {
        ::new (&g_string.format) StringFormat();
        TypedFormat& typed = *::new (&g_standard.format) TypedFormat();
        typed.AddPropertySetType(kDynamic);
        for (const ValueType* type : {&kKey32, &kInt32, &kFloat32, &kString, &kArchive})
            typed.AddValueType(*type);
        // Each token kind falls back to one of the five types added above. Plain words and
        // single-quoted text share kKey32, so six token kinds map to five types.
        typed.SetTokenDefault(TokenType::kWord, kKey32);
        typed.SetTokenDefault(TokenType::kSingleQuoted, kKey32);
        typed.SetTokenDefault(TokenType::kInteger, kInt32);
        typed.SetTokenDefault(TokenType::kReal, kFloat32);
        typed.SetTokenDefault(TokenType::kDoubleQuoted, kString);
        typed.SetTokenDefault(TokenType::kDollarWord, kArchive);
    }
    // Made before the units that use the formats, so ended after all of them, at the library's
    // unload as at exit.
    ~FormatsInitialiser()
    {
        // Ended in the reverse of the order in which they were built.
        g_standard.format.~TypedFormat();
        g_string.format.~StringFormat();
    }
};
STROVA_FILE_NULL_PRIORITY FormatsInitialiser g_formats;

STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<ByteArray, ByteArray> g_nullBytes;
STROVA_FILE_NULL_PRIORITY System::Detail::NullHolder<TextList, TextList> g_nullTextList;

using TheLibrary = Strova::Detail::The<Library>;
} // namespace

namespace PropertySheet
{
StringFormat* const kStringFormat = &g_string.format;
TypedFormat* const kStandardFormat = &g_standard.format;
const Interface* const kStandard = &g_standard.format;
} // namespace PropertySheet

Library::Library(Object& parent) : m_parent(&parent) {}

Library::~Library() = default;

Library& AquireLibrary(Object& parent) { return TheLibrary::Acquire(parent); }

Array<Tuple<Array<wchar_t>, Array<wchar_t>>> GetVolumes()
{
    Array<Tuple<Array<wchar_t>, Array<wchar_t>>> volumes;
    Reference<System::Volumes> list = System::Volumes::Create();
    // GetNext needs somewhere to put this flag. Nothing here reads it, so a volume is listed
    // whatever it says.
    bool flag = false;
    Array<wchar_t> path, name;
    while (list->GetNext(flag, path, name))
        volumes.Push(Tuple<Array<wchar_t>, Array<wchar_t>>(path, name));
    return volumes;
}

Directory::Directory(ArrayViewOfType<const wchar_t> folder, bool includeHidden)
{
    Reference<System::Directory> list = System::Directory::Create(folder, includeHidden);
    bool isFolder = false;
    Array<wchar_t> name;
    while (list->GetNext(isFolder, name))
    {
        if (isFolder)
        {
            // The slash is added before the insert so that it is part of the sorted name: a folder
            // "Maps" is kept as "Maps/", a file "a.txt" as it stands.
            name.Push(L'/');
            folders.Insert(name.GetView());
        }
        else
        {
            files.Insert(name.GetView());
        }
    }
}
} // namespace Strova::File
