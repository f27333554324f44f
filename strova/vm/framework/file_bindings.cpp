/*
 * Implements the native functions behind the script namespaces "File" and "System" and registers
 * them. Bind finds or creates one Globals object for the environment and packs its address into
 * the user bytes of the functions registered through General, which read it back on each call that
 * needs it. A non-empty content folder in that object confines the environment: file functions
 * test a path before they touch the disk, and a refusal reaches the script as a plain failure
 * result. Functions registered through Fast get no user bytes and only compute on their arguments.
 * The data bindings must be in place before Bind runs.
 */
#include "strova/vm/framework/file_bindings.h"

#include "strova/core/compare.h"
#include "strova/core/convert.h"
#include "strova/file/path.h"
#include "strova/glx/file_dialogs.h"
#include "strova/system/files/dialogs.h"
#include "strova/system/files/directory.h"
#include "strova/system/files/file.h"
#include "strova/system/files/file_system.h"
#include "strova/system/files/system_info.h"
#include "strova/system/files/volumes.h"
#include "strova/vm/context.h"
#include "strova/vm/framework/data_bindings.h"
#include "strova/vm/framework/formats.h"
#include "strova/vm/framework/system_globals.h"
#include "strova/vm/framework/threads.h"
#include "strova/vm/library/binders.h"
#include "strova/vm/library/host_link.h"
#include "strova/vm/library/strings.h"
#include "strova/vm/log.h"
#include "strova/vm/string.h"
#include "strova/vm/unaligned.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace Strova::SystemVM
{
namespace
{
// Every thread has its own copy, which starts false, so a thread counts as a script thread only
// after the flag was set on that very thread.
thread_local bool t_scriptThread = false;
} // namespace

bool IsScriptThread() { return t_scriptThread; }
// Changes the flag of the calling thread alone; setting it for another thread has to happen from
// within that thread.
void SetScriptThread(bool on) { t_scriptThread = on; }

// Links Globals to Object as its parent class. The type index given here is the one Bind builds
// the storage address from, so the two must stay the same.
const ObjectClass Globals::kObjectType{&Object::kObjectType, &RunTimeTypeIndex<Globals>::value, "SystemVM::Globals",
                                       Key("SystemVM::Globals")};
} // namespace Strova::SystemVM

namespace Strova::FileVM
{
namespace
{
using namespace VM::Detail;
using SystemVM::Globals;
using VM::Context;
using VM::kGlobal;
using VM::MakeKey;
using VM::String;
using File::WView;
using VM::GetEmptyString;
using VM::CastString;
using TextArray = GenericDynamicArray<VM::NonCircularObject>;

// Reads the pointer at offset 0 of the user bytes, as Registrar::UserBytes lays them out. Only
// functions registered with those bytes may call it. The pointer is borrowed: the Globals object
// has to stay in the environment for as long as its functions can be called.
const Globals& GlobalsOf(const ExternalFunction& function) { return *Load<const Globals*>(function.userData.GetData()); }
// The view borrows the string's characters, so it must not outlive the String argument.
WView TextOf(const String& text) { return text.GetText().GetView(); }

// True when the path may be used: always unless confined, else only inside the content folder.
bool Allowed(const ExternalFunction& function, WView path)
{
    const Globals& globals = GlobalsOf(function);
    // An empty content folder means unconfined, and is tested first so that LiesInside is asked
    // only with a real folder.
    if (globals.content.Empty() || LiesInside(globals.content.GetView(), path)) return true;
    // The line starts with the function's registered name, so the log shows which call was refused
    // as well as the path.
    Array<char> line(function.name);
    line.Push(MakeView(" refused outside the content folder: "));
    line.Push(ToCString(path).GetView());
    Debug::Detail::Print(VM::log, Debug::kLogWarning, line.GetView());
    return false;
}
// A folder argument may name the content folder itself.
bool FolderAllowed(const ExternalFunction& function, WView folder)
{
    const Globals& globals = GlobalsOf(function);
    if (globals.content.Empty()) return true;
    // A child that does not exist lies inside exactly when the folder, resolved, is the content folder or below it.
    Array<wchar_t> child = File::CorrectDirectory(folder);
    // Relies on CorrectDirectory ending the folder with a separator: "data" then becomes "data/"
    // plus the character 1, a child of the folder. Without the separator the character would
    // merely lengthen the folder's own name.
    child.Push(WView(L"\x01"));
    if (LiesInside(globals.content.GetView(), child.GetView())) return true;
    // The probe above is silent; this second test, on the folder as written, is the one that logs
    // a refusal.
    return Allowed(function, folder);
}

String* NewString(WView text) { return MakeString(text); }
String& NullString() { return GetEmptyString(); }

// The array gets its final size first and its slots are filled afterwards, so an empty list yields
// an array of size 0 rather than null.
TextArray* MakeTexts(Context& context, const Type& arrayType, const std::vector<std::wstring>& texts)
{
    TextArray* array = TextArray::CreateWithSize(&context, arrayType, static_cast<u32>(texts.size()));
    for (u32 i = 0; i < texts.size(); ++i)
    {
        // Holds the new string across the store and lets go of it at the end of each pass.
        Reference<Object> text(NewString(WView(texts[i].data(), static_cast<u32>(texts[i].size()))));
        TextArray::StoreSlot(array->start[i], text.GetObject());
    }
    return array;
}

// The type must be a tuple whose first two members are strings, like the "Tuple" of two strings
// that Bind instantiates.
Object* Pair(Context& context, const Type& type, WView a, WView b)
{
    Object* tuple = type.create(&context, type);
    StoreMember(*tuple, type, 0, *NewString(a));
    StoreMember(*tuple, type, 1, *NewString(b));
    return tuple;
}

// System

Object* GetVolumes(const ExternalFunction& function, Context& context)
{
    const Type& arrayType = *function.result.type;
    // Volumes are collected before any script object is made, because the array is created at its
    // final size and the count is known only after the walk.
    std::vector<std::pair<Array<wchar_t>, Array<wchar_t>>> found;
    Reference<System::Volumes> volumes = System::Volumes::Create();
    bool hidden = false;
    Array<wchar_t> path, name;
    // GetNext refills the same path and name on each pass, so the list takes copies. Hidden
    // volumes are left out and do not count towards the size.
    while (volumes->GetNext(hidden, path, name))
        if (!hidden) found.emplace_back(path, name);
    // The second pointer of the user bytes, at offset 8. The offset must agree with
    // Registrar::UserBytes.
    const Type& pair = *Load<const Type*>(function.userData.GetData() + 8);
    // Generic over the array class, since the two creation calls below yield different ones with
    // the same slots to fill.
    auto fill = [&](auto* array) -> Object* {
        for (u32 i = 0; i < found.size(); ++i)
        {
            Reference<Object> tuple(Pair(context, pair, found[i].first.GetView(), found[i].second.GetView()));
            array->StoreSlot(array->start[i], tuple.GetObject());
        }
        return array;
    };
    const u32 n = static_cast<u32>(found.size());
    // The array's native class follows the element type: a pair type flagged non-circular takes
    // the array of non-circular objects, any other the array of plain objects.
    if (pair.Has(kTypeNonCircular)) return fill(TextArray::CreateWithSize(&context, arrayType, n));
    return fill(GenericDynamicArray<Object>::CreateWithSize(&context, arrayType, n));
}

String* ShowFileDialog(const ExternalFunction&, Context&, u8 save, String& title, TextArray& extensions, String& path)
{
    // On a script thread no dialog opens. The script gets the same empty string as when nothing
    // was chosen, so it cannot tell the two apart.
    if (SystemVM::IsScriptThread()) return &NullString();
    Array<Array<wchar_t>> types;
    // Entries for which CastString gives null are skipped, so the dialog may receive fewer types
    // than the script passed.
    for (u32 i = 0; i < extensions.size; ++i)
        if (const Array<wchar_t>* text = CastString(*extensions.start[i])) types.Push(*text);
    const Array<wchar_t> chosen = RAZ::ShowFileDialog(save != 0, title.GetText(), types.GetView(), path.GetText());
    return chosen.Empty() ? &NullString() : NewString(chosen.GetView());
}

String* ShowFolderDialog(const ExternalFunction&, Context&, String& title, String& path)
{
    if (SystemVM::IsScriptThread()) return &NullString();
    const Array<wchar_t> chosen = RAZ::ShowFolderDialog(title.GetText(), path.GetText());
    return chosen.Empty() ? &NullString() : NewString(chosen.GetView());
}

u8 CreateDirectory(const ExternalFunction& f, Context&, String& path)
{
    // The order matters: && stops at a refusal, so a refused path never reaches the file system.
    // The other functions with a path test rely on the same rule.
    return Allowed(f, TextOf(path)) && System::CreateDirectory(TextOf(path)) ? 1 : 0;
}
// Uses FolderAllowed, since a script may ask about the content folder itself. A refused path reads
// as 0, just like a missing one.
u8 Exists(const ExternalFunction& f, Context&, String& path)
{
    return FolderAllowed(f, TextOf(path)) && System::Exists(TextOf(path)) ? 1 : 0;
}
u8 Delete(const ExternalFunction& f, Context&, String& path)
{
    return Allowed(f, TextOf(path)) && System::Delete(TextOf(path)) ? 1 : 0;
}
u8 Rename(const ExternalFunction& f, Context&, String& from, String& to)
{
    // Both ends are tested, or a confined script could move a file into or out of its folder. A
    // refused source ends the test, so one call logs at most one refusal.
    return Allowed(f, TextOf(from)) && Allowed(f, TextOf(to)) && System::Rename(TextOf(from), TextOf(to)) ? 1 : 0;
}
// Makes no path test of its own; Bind registers it only when the environment is not confined.
u8 Launch(const ExternalFunction&, Context&, String& path) { return System::Launch(TextOf(path)) ? 1 : 0; }

// File

String* DecodeUTF8(ByteArray& bytes)
{
    Array<wchar_t> text;
    const ArrayViewOfType<const u8> view = DataVM::BytesOf(bytes);
    DecodeUTF8(ArrayViewOfType<const char>(reinterpret_cast<const char*>(view.data), view.size), text);
    return NewString(text.GetView());
}

Object* EncodeUTF8(const ExternalFunction& function, Context& context, String& text)
{
    Array<char> bytes;
    Strova::EncodeUTF8(TextOf(text), bytes);
    // The array type comes from the function's registered result, so Bind must register this
    // function with the byte-array type.
    return CreateArchive(context, function.result.type.Get(),
                         ArrayViewOfType<const u8>(reinterpret_cast<const u8*>(bytes.GetData()), bytes.GetSize()));
}

// Sizes of 2 GiB and more read as the largest Int32.
s32 GetFileSize(const ExternalFunction& f, Context&, String& path)
{
    // A result of 0 stands for a refused path, a file that could not be opened and an empty file
    // alike.
    if (!Allowed(f, TextOf(path))) return 0;
    Reference<System::File> file = System::File::CreateRead(TextOf(path), true);
    if (!file->Status()) return 0;
    // The clamp works on 64 bits before the cast. A file of 3 GiB, 3221225472 bytes, gives
    // 2147483647, where a bare cast would give -1073741824.
    return static_cast<s32>(std::min<u64>(file->GetSize(), INT32_MAX));
}

Object* List(const ExternalFunction& function, Context& context, String& folder)
{
    const Type& tupleType = *function.result.type;
    Object* tuple = tupleType.create(&context, tupleType);
    // An empty argument is turned away before the folder test and therefore logs nothing. In both
    // cases the script gets the tuple as its type creates it, with neither list stored.
    if (TextOf(folder).size == 0 || !FolderAllowed(function, TextOf(folder))) return tuple;
    std::vector<std::wstring> folders, files;
    Reference<System::Directory> listing = System::Directory::Create(File::CorrectDirectory(TextOf(folder)).GetView(), false);
    bool isFolder = false;
    Array<wchar_t> name;
    while (listing->GetNext(isFolder, name))
    {
        // The trailing separator goes first, so that a folder listed as "a/b/" still yields "b" as
        // its last part and not an empty name.
        const WView last = Get<1>(File::SplitFilename(File::RemoveStroke(name.GetView())));
        (isFolder ? folders : files).emplace_back(last.data, last.size);
    }
    // Makes the result independent of the order in which the directory is read. The comparison is
    // by character code, so "B" comes before "a".
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    // The type of the first member serves both lists, which holds because Bind builds this tuple
    // from the same array type twice.
    const Type& texts = *tupleType.members[0].variable.type;
    StoreMember(*tuple, tupleType, 0, *MakeTexts(context, texts, folders));
    StoreMember(*tuple, tupleType, 1, *MakeTexts(context, texts, files));
    return tuple;
}

// The file as written when it exists, else beside the running script. A confined script's
// first file outside its folder does not hide the one beside it.
Object* Open(const ExternalFunction& function, Context& context, String& path)
{
    const Type* arrayType = function.result.type.Get();
    const Globals& globals = GlobalsOf(function);
    // The folder of the running script with the path appended: a script "maps/start" that opens
    // "a.txt" gets "maps/a.txt" as its second candidate.
    Array<wchar_t> beside(Get<0>(File::SplitFilename(context.GetCurrentSource())));
    beside.Push(TextOf(path));
    const Array<wchar_t> candidates[2] = {Array<wchar_t>(TextOf(path)), beside};
    const Array<wchar_t>* found = nullptr;
    const Array<wchar_t>* outside = nullptr;
    for (const Array<wchar_t>& candidate : candidates)
    {
        // A folder of the same name does not count as found, so the search goes on to the next
        // candidate.
        if (!System::Exists(candidate.GetView()) || System::IsFolder(candidate.GetView())) continue;
        // Asks LiesInside directly instead of Allowed, which would log a refusal even when the
        // next candidate succeeds.
        if (globals.content.Empty() || LiesInside(globals.content.GetView(), candidate.GetView()))
        {
            found = &candidate;
            break;
        }
        if (!outside) outside = &candidate;
    }
    if (!found)
    {
        // Says why, once, for the file that was there.
        if (outside) Allowed(function, outside->GetView());
        // Nothing found gives an array of no bytes, which a script cannot tell from an empty file.
        return CreateArchive(context, arrayType, {});
    }
    const Array<u8> bytes = File::Open(found->GetView());
    return CreateArchive(context, arrayType, bytes.GetView());
}

// File::Save refuses a file another holder has locked, writes beside it and renames, so a
// failed write keeps the old content.
u8 Save(const ExternalFunction& f, Context&, String& path, ByteArray& bytes)
{
    return Allowed(f, TextOf(path)) && File::Save(TextOf(path), DataVM::BytesOf(bytes)) ? 1 : 0;
}

u8 Copy(const ExternalFunction& f, Context&, String& from, String& to)
{
    return Allowed(f, TextOf(from)) && Allowed(f, TextOf(to)) && File::Copy(TextOf(from), TextOf(to)) ? 1 : 0;
}

String* ResolveRelativePath(String& base, String& relative)
{
    return NewString(File::ResolveRelativePath(TextOf(base), TextOf(relative)).GetView());
}

// A confined path that leads through a missing folder and back ("new/../") resolves inside,
// yet making its folders one by one would make the missing one where it is written: each
// folder is made only where it lies inside.
u8 CreatePath(const ExternalFunction& f, Context&, String& path)
{
    const WView text = TextOf(path);
    if (!Allowed(f, text)) return 0;
    if (GlobalsOf(f).content.Empty())
        File::CreatePath(text);
    else if (!System::Exists(text))
    {
        for (u32 i = 0; i < text.size; ++i)
        {
            // The view includes the separator: for "a/b/c" the loop looks at "a/" and then "a/b/",
            // while "c" is left to the call after the loop.
            const WView folder(text.data, i + 1);
            if (text.data[i] != L'/' || System::Exists(folder)) continue;
            // Stops at the first folder that would land outside; those made on earlier passes
            // stay.
            if (!Allowed(f, folder)) return 0;
            System::CreateDirectory(folder);
        }
        System::CreateDirectory(text);
    }
    // The answer comes from the disk and not from the calls above, so a path that was already
    // there also gives 1.
    return System::Exists(text) ? 1 : 0;
}

Object* SplitFilename(const ExternalFunction& function, Context& context, String& path)
{
    const Tuple<WView, WView> parts = File::SplitFilename(TextOf(path));
    return Pair(context, *function.result.type, Get<0>(parts), Get<1>(parts));
}

Object* SplitExtension(const ExternalFunction& function, Context& context, String& path)
{
    const Tuple<WView, WView> parts = File::SplitExtension(TextOf(path));
    return Pair(context, *function.result.type, Get<0>(parts), Get<1>(parts));
}

// The extension is all after the last dot, so an entry with a dot of its own ("tar.gz") never
// matches; letters up to 255 compare folded.
u8 CheckExtension(String& path, TextArray& extensions)
{
    const WView extension = Get<1>(File::SplitExtension(TextOf(path)));
    for (u32 i = 0; i < extensions.size; ++i)
    {
        const Array<wchar_t>* entry = CastString(*extensions.start[i]);
        // Equal lengths are required before any character is compared, which keeps the index in
        // the loop below within both texts.
        if (!entry || entry->GetSize() != extension.size) continue;
        u32 same = 0;
        while (same < extension.size &&
               Strova::Detail::FoldCase(extension.data[same]) == Strova::Detail::FoldCase((*entry)[same]))
            ++same;
        // All characters matched: "photo.PNG" against "png" counts up to 3 of 3. An empty entry
        // matches a path without an extension, as 0 equals 0.
        if (same == extension.size) return 1;
    }
    return 0;
}

String* SetExtension(String& path, String& extension)
{
    return NewString(File::CorrectExtension(TextOf(path), TextOf(extension)).GetView());
}

// Registration

struct Registrar
{
    VM::TBindings& environment;
    Bindings& b;
    u32 space;
    Globals* globals;
    Type* pair;

    // Two 8-byte pointers: the globals at offset 0, the pair type at offset 8. GlobalsOf and
    // GetVolumes read them by these offsets, so a change of layout has to reach all three.
    Array<u8> UserBytes() const
    {
        Array<u8> bytes;
        bytes.SetSizeForOverwrite(16);
        Store<const Globals*>(bytes.GetData(), globals);
        Store<const Type*>(bytes.GetData() + 8, pair);
        return bytes;
    }
    // For functions that take the ExternalFunction and the Context before the script's arguments.
    // The listed types describe only the script's arguments and must follow the order of Fn's
    // remaining parameters.
    template <auto Fn> void General(const char* name, Type* result, std::initializer_list<Type*> arguments)
    {
        Array<Argument> descriptors;
        for (Type* type : arguments)
            descriptors.Push(ByValue(type));
        const Array<u8> bytes = UserBytes();
        b.RegisterFunction(false, EntryOf(&Binder<Fn>::Call), space, MakeView(name), ExternalFunction::kFixed,
                           ByValue(result), descriptors.GetView(), {}, bytes.GetView());
    }
    // For functions whose parameters are the script's arguments alone. Without user bytes they
    // cannot reach the content folder, so a function that touches the disk belongs in General.
    template <auto Fn> void Fast(const char* name, Type* result, std::initializer_list<Type*> arguments)
    {
        Array<Argument> descriptors;
        for (Type* type : arguments)
            descriptors.Push(ByValue(type));
        b.RegisterFunction(true, EntryOf(&FastBinder<Fn>::Call), space, MakeView(name), ExternalFunction::kFixed,
                           ByValue(result), descriptors.GetView());
    }
    void Constant(const char* name, String& text)
    {
        b.RegisterExternalObject(*b.stringType, space, MakeView(name), text, true);
    }
};

// The order of the arguments is the order of the template's parameters. The templates asked for
// here, "Array" and "Tuple", must already be registered in the global namespace.
Type* Instantiate(VM::TBindings& environment, const char* name, std::initializer_list<Type*> arguments)
{
    Array<Type*> list;
    for (Type* type : arguments)
        list.Push(type);
    return environment.InstantiateTemplateType(MakeKey(kGlobal, Djb2(name)), list.GetView());
}
} // namespace

void Bind(File::ResourcePool& pool, VM::TBindings& environment, const Type* dynamic, ArrayViewOfType<const wchar_t> content)
{
    Bindings& b = environment;
    const u32 file = environment.RegisterNamespace(Array<char>("File"));
    const u32 system = environment.RegisterNamespace(Array<char>("System"));
    Type* bytes = DataVM::GetByteArrayType(b);
    // Without both types nothing further is bound, though the two namespaces above are already
    // registered.
    if (!dynamic || !bytes) return;

    // A fixed address made from the type index of Globals, so that a later Bind on the same
    // environment finds the object stored by the first.
    const Address at(Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<Globals>::value), Key(5381u));
    Object* stored = nullptr;
    b.OnQueryObject(at, stored);
    Globals* globals = stored ? static_cast<Globals*>(stored) : nullptr;
    if (!globals)
    {
        globals = new (*Strova::Detail::kStandardAllocator) Globals();
        // The order must match the names in folders below, since both are indexed alike: entry 0,
        // kPathCaches, becomes the script's "kPathTemp".
        const System::Path kinds[5] = {System::kPathCaches, System::kPathDesktop, System::kPathSharedSupport,
                                       System::kPathUserSupport, System::kPathDocuments};
        for (u32 i = 0; i < 5; ++i)
            globals->strings[i] = Reference<String>(NewString(System::GetPath(kinds[i]).GetView()));
        globals->strings[5] = Reference<String>(NewString(ToWString(File::kEOL).GetView()));
        globals->strings[6] = Reference<String>(NewString(File::kStroke));
        globals->pool = Reference<File::ResourcePool>(&pool);
        // Hands the object to the environment. The user bytes carry only its raw address, so they
        // depend on it being kept there.
        b.OnStoreObject(at, Reference<Object>(globals));
    }
    // A confined bind keeps the environment confined.
    if (content.size) globals->content = Array<wchar_t>(content);
    // Looks at the stored folder and not at the argument: a second Bind with an empty content
    // still counts as confined if the first one was given a folder.
    const bool confined = !globals->content.Empty();
    // The core library's writers ask the environment when no host knows the context.
    if (confined) VM::Detail::ConfineBindings(environment, globals->content.GetView());

    Type* string = b.stringType;
    Type* texts = Instantiate(environment, "Array", {string});
    Type* pair = Instantiate(environment, "Tuple", {string, string});
    Registrar sys{environment, b, system, globals, pair};
    Registrar fil{environment, b, file, globals, pair};

    // The same 16 bytes go to the task and thread bindings, which thereby share the layout of
    // UserBytes.
    const Array<u8> userBytes = sys.UserBytes();
    // Content scripts start no child programs.
    if (!confined) SystemVM::BindTask(environment, system, userBytes.GetView());
    // Script names for strings 0 to 4 of the globals, in the order of kinds above.
    const char* folders[5] = {"kPathTemp", "kPathDesktop", "kPathApplicationData", "kPathUserData", "kPathUserDocuments"};
    for (u32 i = 0; i < 5; ++i)
        sys.Constant(folders[i], *globals->strings[i]);
    Type* volumes = Instantiate(environment, "Array", {pair});
    sys.General<&GetVolumes>("GetVolumes", volumes, {});
    sys.General<&ShowFileDialog>("ShowFileDialog", string, {b.uint8Type, string, texts, string});
    sys.General<&ShowFolderDialog>("ShowFolderDialog", string, {string, string});
    sys.General<&CreateDirectory>("CreateDirectory", b.uint8Type, {string});
    sys.General<&Exists>("Exists", b.uint8Type, {string});
    sys.General<&Delete>("Delete", b.uint8Type, {string});
    sys.General<&Rename>("Rename", b.uint8Type, {string, string});
    if (!confined) sys.General<&Launch>("Launch", b.uint8Type, {string});
    SystemVM::BindThread(environment, system, userBytes.GetView());

    // Slots 5 and 6 follow the five folder paths, so adding a folder means moving these indices
    // too.
    fil.Constant("kEOL", *globals->strings[5]);
    fil.Constant("kStroke", *globals->strings[6]);
    fil.Fast<&DecodeUTF8>("DecodeUTF8", string, {bytes});
    // Member 0 receives the folders and member 1 the files, as List stores them.
    Type* listing = Instantiate(environment, "Tuple", {texts, texts});
    fil.General<&EncodeUTF8>("EncodeUTF8", bytes, {string});
    fil.General<&GetFileSize>("GetFileSize", b.int32Type, {string});
    fil.General<&List>("List", listing, {string});
    fil.General<&Open>("Open", bytes, {string});
    fil.General<&Save>("Save", b.uint8Type, {string, bytes});
    fil.General<&Copy>("Copy", b.uint8Type, {string, string});
    fil.Fast<&ResolveRelativePath>("ResolveRelativePath", string, {string, string});
    fil.General<&CreatePath>("CreatePath", b.uint8Type, {string});
    fil.General<&SplitFilename>("SplitFilename", pair, {string});
    fil.General<&SplitExtension>("SplitExtension", pair, {string});
    fil.Fast<&CheckExtension>("CheckExtension", b.uint8Type, {string, texts});
    fil.Fast<&SetExtension>("SetExtension", string, {string, string});

    BindFormats(environment, *dynamic);
}
} // namespace Strova::FileVM
