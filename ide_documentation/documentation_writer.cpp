// The documentation writer: one record and one documentation node per bound type, function,
// constant and named object, and the nodes so far in one text file in the documents folder.
#include "nimbrel/constants.h"
#include "nimbrel/metadata.h"
#include "quib/library.h"
#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/core/text.h"
#include "strova/file/key_map.h"
#include "strova/file/path.h"
#include "strova/file/property_sheet_formats.h"
#include "strova/file/stream.h"
#include "ide_documentation/documentation.h"
#include "strova/system/files/system_info.h"
#include "strova/vm/bindings.h"
#include "strova/vm/environment.h"

#include <map>
#include <set>
#include <vector>

namespace Creator
{
using namespace Strova;
using CView = ArrayViewOfType<const char>;
using WView = ArrayViewOfType<const wchar_t>;
using VM::Detail::Type;
using VM::Detail::ExternalFunction;
using Sheet = File::PropertySheet::Format;
using KnownSymbols = ObjectOf<Sequence<u64, bool>>;

namespace
{
// Function names whose records are written with the listed flag off in Update. The comparison is
// by the key of the bare name, whatever the namespace, so a global function called "opAdd" is
// unlisted just like a method of that name.
constexpr const char* kOperators[] = {"opCreate", "opCast", "opEqual", "opInequal", "opLessThan", "opLessThanOrEqual",
                                      "opGreaterThan", "opGreaterThanOrEqual", "opPreInc", "opPreDec", "opPostInc",
                                      "opPostDec", "opAdd", "opSubtract", "opMultiply", "opDivide", "opAddAssign",
                                      "opSubtractAssign", "opMultiplyAssign", "opDivideAssign", "opGet", "opSet",
                                      "opInvoke", "opBegin", "opNext", "opCreateArray"};
constexpr u32 kMethodFlag = 1;

CView ViewOf(const char* text) { return CView(text, u32(std::strlen(text))); }

// Converts a bindings key to the form stored in records. MakeSymbolValue folds the empty namespace
// into "Core", so a global name and the same name in "Core" give one symbol, and AddSymbol writes
// just the first of them.
u64 SymbolOf(u64 key)
{
    return MakeSymbolValue(Key(VM::NamespaceKeyOf(key)), Key(VM::NameKeyOf(key)));
}

// Lowest byte first, whatever the machine's byte order: 0x0102 becomes 02 01 and six zeros. The
// constructor and AddSymbol rebuild symbols in the same order, so the three places have to change
// together.
Array<u8> Bytes8(u64 value)
{
    Array<u8> bytes;
    for (u32 i = 0; i < 8; ++i)
        bytes.Push(u8(value >> (8 * i)));
    return bytes;
}

// FindFrom answers the text's size when there is no match, hence the comparison with text.size.
bool Contains(CView text, const char* part) { return Detail::FindFrom(text, ViewOf(part), 0) != text.size; }

// The flag alone is not enough: the first argument, which is the object the method works on, must
// be there and have a type. Callers rely on this and dereference arguments[0].type without a check
// of their own.
bool IsMethod(const ExternalFunction& f) { return (f.flags & kMethodFlag) != 0 && !f.arguments.Empty() && f.arguments[0].type; }
} // namespace

// Placeholder types, bound only for their run-time type indexes.
struct PlaceholderType0
{
};
// A separate struct for each placeholder, because the run-time type index is what tells them apart
// in the bindings.
struct PlaceholderType1
{
};
struct PlaceholderType2
{
};

// Lives as an object stored in its database, so the node tree in root grows over successive
// updates while the bindings are borrowed for one Update at a time. Types, constants, objects and
// functions all go through MakeSymbol, which starts a node, and AddSymbol, which drops repeats and
// then adds the node to the tree and a record to the database.
class DocumentationWriter final : public Object
{
public:
    static const ObjectClass kObjectType;

    explicit DocumentationWriter(Nimbrel::Database& db) : database(db)
    {
        m_class = &kObjectType;
        // The set of written symbols hangs on the global library object under its type index and
        // an empty key. The first writer creates it and later ones find it, so writers of
        // different databases share the same marks.
        Object* found = nullptr;
        Quib::global->OnQueryObject(Address(Data::Detail::TypeIndexOf<KnownSymbols>(), Key()), found);
        if (!found)
        {
            Reference<Object> made(new (*Strova::Detail::kStandardAllocator) KnownSymbols());
            // The raw pointer is taken before the reference is moved into the store; afterwards
            // made no longer holds the object.
            found = made.Get();
            Quib::global->OnStoreObject(Address(Data::Detail::TypeIndexOf<KnownSymbols>(), Key()), std::move(made));
        }
        known = Reference<KnownSymbols>(static_cast<KnownSymbols*>(found));
        File::PropertySheet::kStandardFormat->OnReset(root);
        // The key map belongs to root and is used for nodes that are still outside the tree, so
        // root must live as long as the writer and must not be reset later.
        keymap = &Sheet::InitaliseKeyMap(root);
        for (const char* name : {"rtn", "args", "constructors", "members", "subtype", "signatures"})
            Sheet::RegisterKey(*keymap, ViewOf(name));
        for (const char* name : kOperators)
            operators.insert(Key(std::string_view(name)).value);
        // Symbols already in the table are marked as written, so this writer gives them neither a
        // second record nor a node in the text file. A field shorter than 8 bytes fills the low
        // bytes and leaves the rest zero. Without a "Symbol" column nothing is marked.
        const Quib::Database::Table& table = database.GetTable();
        if (const Quib::Database::Column* symbol = table.FindColumn(Key("Symbol")))
            for (u32 row = 0; row < table.GetRecordCount(); ++row)
            {
                const ArrayViewOfType<const u8> field = table.GetField(row, *symbol);
                u64 v = 0;
                for (u32 i = 0; i < 8 && i < field.size; ++i)
                    v |= u64(field.data[i]) << (8 * i);
                known->GetValue().Retrieve(v) = true;
            }
    }

    void Update(VM::TBindings& environment, CView name);

    // A plain reference on purpose of ownership: the database holds the writer, so a counted
    // reference back would keep both alive for good.
    Nimbrel::Database& database;
    std::set<u32> operators;
    Reference<KnownSymbols> known;
    Data::Dynamic root;
    Data::Dynamic* keymap = nullptr;

private:
    // Valid only while Update runs, since m_environment is null outside it. Text, ConvertMember,
    // AddSymbol and DocumentType depend on it.
    VM::Detail::Bindings& B() { return *m_environment; }
    CView Text(u32 key)
    {
        const auto* text = B().GetStaticString(key);
        return text ? *text : CView();
    }
    // A missing type gives symbol 0 instead of a failure, so arguments and members without a type
    // still get a "type" entry.
    u64 SymbolOfType(const Type* type) { return type ? SymbolOf(type->key) : 0; }

    // Sets the three entries that AddSymbol reads back. It looks up "type" and "name" without a
    // null check, so a node passed to it has to start here.
    Reference<Data::Dynamic> MakeSymbol(u64 key, const char* kind, CView name)
    {
        Reference<Data::Dynamic> node(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        Sheet::SetBinary(*keymap, *node, ViewOf("symbol"), Bytes8(SymbolOf(key)));
        Sheet::SetAttribute(*keymap, *node, ViewOf("type"), Array<char>(ViewOf(kind)));
        Sheet::SetAttribute(*keymap, *node, ViewOf("name"), Array<char>(name));
        return node;
    }
    // Finds the named child or adds an empty one, so repeated calls with one name extend the same
    // list.
    Data::Dynamic& List(Data::Dynamic& node, const char* name)
    {
        Data::Dynamic* found = Sheet::FindChild(node, Key(std::string_view(name)));
        if (found) return *found;
        Reference<Data::Dynamic> list(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        return Sheet::AddChild2(*keymap, node, ViewOf(name), *list);
    }
    Data::Dynamic& Append(Data::Dynamic& list)
    {
        Reference<Data::Dynamic> item(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
        return Sheet::AddChildOrdered2(*keymap, list, CView(), *item);
    }
    // Adds one signature to the list. A null or void result leaves "rtn" out, which is how
    // constructors are written, and an empty argument list leaves "args" out. Labels are made from
    // the position, starting at 1: two arguments become "p1" and "p2".
    void AddFunctionNode(Data::Dynamic& list, const Type* result, ArrayViewOfType<const VM::Detail::Argument> arguments)
    {
        Data::Dynamic& signature = Append(list);
        if (result && result != B().voidType)
        {
            Reference<Data::Dynamic> rtn(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
            Sheet::SetBinary(*keymap, *rtn, ViewOf("type"), Bytes8(SymbolOfType(result)));
            Sheet::AddChild2(*keymap, signature, ViewOf("rtn"), *rtn);
        }
        if (arguments.size == 0) return;
        Data::Dynamic& args = List(signature, "args");
        for (u32 i = 0; i < arguments.size; ++i)
        {
            Data::Dynamic& argument = Append(args);
            Sheet::SetBinary(*keymap, argument, ViewOf("type"), Bytes8(SymbolOfType(arguments.data[i].type.Get())));
            Array<char> label(ViewOf("p"));
            label.Push(ToCString(i + 1).GetView());
            Sheet::SetAttribute(*keymap, argument, ViewOf("label"), std::move(label));
        }
    }
    // Moves a method into a namespace named after its owner: a key in "Core" with the owner
    // "Array" ends up in "Core::Array". The new namespace is registered because AddSymbol later
    // turns the symbol's low half back into text to fill the namespace columns.
    u64 ConvertMember(u64 key, const Type& owner)
    {
        Array<char> text(Text(VM::NamespaceKeyOf(key)));
        text.Push(CView("::"));
        text.Push(owner.name);
        const u32 space = m_environment->RegisterNamespace(std::move(text));
        return VM::MakeKey(space, VM::NameKeyOf(key));
    }
    void AddSymbol(Data::Dynamic& node, bool listed, const Type* parent);
    void DocumentType(const Type& type, bool listed);
    void DocumentDefine(u64 key, CView name, const Type* type)
    {
        Reference<Data::Dynamic> node = MakeSymbol(key, "define", name);
        Sheet::SetBinary(*keymap, *node, ViewOf("type"), Bytes8(SymbolOfType(type)));
        AddSymbol(*node, true, nullptr);
    }

    VM::TBindings* m_environment = nullptr;
};
const ObjectClass DocumentationWriter::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<DocumentationWriter>::value,
                                                   "Creator::DocumentationWriter", Key("Creator::DocumentationWriter"));

// Writes a node once per symbol. The first call for a symbol settles its content and its listed
// flag, and later calls return early, so the order of the passes in Update matters.
void DocumentationWriter::AddSymbol(Data::Dynamic& node, bool listed, const Type* parent)
{
    const File::PropertySheet::BytesObject* symbolBytes = nullptr;
    {
        Object* found = nullptr;
        node.OnQueryObject(Address(File::PropertySheet::BytesObject::GetTypeIndex(), Key("symbol")), found);
        symbolBytes = static_cast<const File::PropertySheet::BytesObject*>(found);
    }
    u64 symbol = 0;
    for (u32 i = 0; symbolBytes && i < 8 && i < symbolBytes->GetValue().GetSize(); ++i)
        symbol |= u64(symbolBytes->GetValue()[i]) << (8 * i);
    bool& mark = known->GetValue().Retrieve(symbol);
    if (mark) return;
    // Marked before the record is added, so the symbol counts as written from here on whatever
    // AddItem does.
    mark = true;

    Data::Dynamic& copy = Append(root);
    // The entries are shared by reference, not cloned: node, the copy in root and info below point
    // to the same objects. Finish a node before passing it in, since changing a shared child
    // afterwards would change the tree too.
    for (const auto& entry : node.GetEntries())
        copy.OnStoreObject(entry.key, Reference<Object>(entry.value));
    const Array<char>& kind = Sheet::FindText(node, Key("type"))->GetValue();
    const Array<char>& name = Sheet::FindText(node, Key("name"))->GetValue();

    Data::Dynamic metadata;
    Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, Key("Symbol"), symbol, false);
    Nimbrel::SetMetaData(metadata, Nimbrel::UInt8, Key("IndexFlags"), u8(listed ? 1 : 0), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::CString, Key("Name"), name, false);
    Array<CView> parts;
    // The low half of the symbol is the namespace key. "Core::Array" fills Namespace with "Core"
    // and SubNamespace with "Array"; a fourth part and beyond are dropped. A namespace without
    // text falls back to "Core".
    Explode(Text(u32(symbol)), CView("::"), parts);
    if (parts.Empty()) parts.Push(CView("Core"));
    const char* columns[3] = {"Namespace", "SubNamespace", "SubSubNamespace"};
    for (u32 i = 0; i < parts.GetSize() && i < 3; ++i)
        Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key(std::string_view(columns[i])), Array<char>(parts[i]), false);
    Nimbrel::SetMetaData(metadata, Nimbrel::Enum, Key("Type"), kind, false);

    // The node is packed as a sheet of its own, together with root's key map, so that the record's
    // "Info" does not depend on the text file.
    Data::Dynamic info;
    File::PropertySheet::kStandardFormat->OnReset(info);
    for (const auto& entry : node.GetEntries())
        info.OnStoreObject(entry.key, Reference<Object>(entry.value));
    info.OnStoreObject(Address(Data::Detail::TypeIndexOf<Data::Dynamic>(), Key("keymap")), Reference<Object>(keymap));
    Array<u8> packed;
    File::PropertySheet::kStandardFormat->OnPack(info, packed);
    Nimbrel::SetMetaData(metadata, Nimbrel::Binary, Key("Info"), packed, false);
    // Set for methods only; the other callers pass no parent, and their records then have no
    // "ParentSymbol" value.
    if (parent) Nimbrel::SetMetaData(metadata, Nimbrel::UInt64, Key("ParentSymbol"), SymbolOfType(parent), false);

    Nimbrel::Database::Chunks chunks;
    chunks.Insert(Nimbrel::kMetaData, Nimbrel::EncodeMetaData(metadata));
    database.AddItem(chunks);
    Debug::Print(Nimbrel::log, name);
}

// Builds a type's node from the bindings. Base class and constructors are written for object types
// only, while methods and members are looked up for value types as well.
void DocumentationWriter::DocumentType(const Type& type, bool listed)
{
    Reference<Data::Dynamic> node = MakeSymbol(type.key, "type", type.name);
    Sheet::SetAttribute(*keymap, *node, ViewOf("subtype"), Array<char>(ViewOf(type.IsObjectType() ? "object" : "value")));
    const VM::Detail::Bindings::ExternalFunctions& functions = B().GetExternalFunctionTable();
    if (type.IsObjectType())
    {
        // The base class is named only if it is bound itself; otherwise the node has no "inherits"
        // entry.
        if (const ObjectClass* base = type.objectClass->parent)
            if (const Type* bound = B().GetTypeByRTTID(base->GetTypeIndex()))
                Sheet::SetBinary(*keymap, *node, ViewOf("inherits"), Bytes8(SymbolOfType(bound)));
        // The default constructor is written at most once by this pair of checks. With the flag
        // set and only an opCreate taking an int, the list gets that signature plus an empty one;
        // if an opCreate without arguments exists too, empty becomes true and nothing is added.
        // Without the flag, an opCreate without arguments is skipped.
        const bool all = type.Has(VM::Detail::kTypeDefaultCtr);
        Data::Dynamic& constructors = List(*node, "constructors");
        bool empty = false;
        for (const ExternalFunction& f : B().GetExternalFunctions(VM::MakeKey(type.GetNamespaceKey(), CView("opCreate"))))
        {
            // The lookup covers the opCreate functions of the whole namespace, so those that
            // create other types are passed over here.
            if (f.result.type.Get() != &type) continue;
            if (!all && f.arguments.Empty()) continue;
            empty = empty || f.arguments.Empty();
            AddFunctionNode(constructors, nullptr, f.arguments.GetView());
        }
        if (all && !empty) AddFunctionNode(constructors, nullptr, {});
    }
    Array<u8> methods;
    std::set<u64> seen;
    for (u32 i = 0; i < functions.GetSize(); ++i)
    {
        const ExternalFunction& f = functions.GetValue(i);
        if (!IsMethod(f) || f.arguments[0].type.Get() != &type) continue;
        const u64 key = ConvertMember(f.key, type);
        // Overloads share one key, so a method with three overloads is listed once. The list is
        // the symbols packed end to end, 8 bytes each: three different methods take 24 bytes.
        if (!seen.insert(key).second) continue;
        methods.Push(Bytes8(SymbolOf(key)).GetView());
    }
    if (!methods.Empty()) Sheet::SetBinary(*keymap, *node, ViewOf("methods"), std::move(methods));
    if (!type.members.Empty())
    {
        Data::Dynamic& members = List(*node, "members");
        for (const VM::Detail::Member& m : type.members)
        {
            Data::Dynamic& member = Append(members);
            Sheet::SetBinary(*keymap, member, ViewOf("type"), Bytes8(SymbolOfType(m.variable.type.Get())));
            // The length is given explicitly because the bytes are zeros, and measuring them as a
            // string would give 0.
            Sheet::SetBinary(*keymap, member, ViewOf("flags"), Array<u8>(ArrayViewOfType<const u8>((const u8*)"\0\0\0\0", 4)));
            const CView text = Text(m.nameKey);
            // A member whose name has no text keeps its place in the list, with its type and flags
            // but no name.
            if (!text.Empty()) Sheet::SetAttribute(*keymap, member, ViewOf("name"), Array<char>(text));
        }
    }
    AddSymbol(*node, listed, nullptr);
}

// The steps depend on their order: bound types first, then the placeholders and the template
// instances made from them, then the functions, and the file last. Since AddSymbol keeps the first
// node of a symbol, moving a pass can change which records are listed.
void DocumentationWriter::Update(VM::TBindings& environment, CView name)
{
    m_environment = &environment;
    // SymbolOf replaces the empty namespace with "Core", so that key needs a text before symbols
    // are turned back into namespace names.
    environment.RegisterNamespace(Array<char>(CView("Core")));
    const u32 rttids[3] = {Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<PlaceholderType0>::value),
                           Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<PlaceholderType1>::value),
                           Strova::Detail::TakeTypeIndex(RunTimeTypeIndex<PlaceholderType2>::value)};
    auto isPlaceholder = [&rttids](const Type* t) { return t && (t->rttid == rttids[0] || t->rttid == rttids[1] || t->rttid == rttids[2]); };
    auto firstArgument = [&environment](const Type& t) -> const Type*
    {
        const VM::TBindings::InstantiatedTemplateType* instance = environment.GetInstantiatedTemplateType(t);
        return instance && !instance->arguments.Empty() ? instance->arguments[0].Get() : nullptr;
    };

    // Collected before any DocumentType call, so that the loop runs over a fixed list.
    std::vector<const Type*> types;
    for (u32 i = 0; i < B().GetTypeTable().GetSize(); ++i)
        types.push_back(B().GetTypeTable().GetValue(i));
    // Template instances and types with "Iterator" in their name get a record but are not listed.
    // Templates are shown through their placeholder instances further down.
    for (const Type* t : types)
        DocumentType(*t, !environment.GetInstantiatedTemplateType(*t) && !Contains(t->name, "Iterator"));

    const char* names[3] = {"TYPE", "TYPE1", "TYPE2"};
    Type* placeholders[3] = {};
    for (u32 i = 0; i < 3; ++i)
    {
        // Bindings updated before already hold the placeholders, which are then reused. On new
        // bindings they are registered after the first pass, which would otherwise have listed
        // them.
        placeholders[i] = B().GetTypeByRTTID(rttids[i]);
        if (!placeholders[i])
        {
            Array<u8> zero;
            // The default value is all zeros and grows with the index: 8 bytes for "TYPE", 16 for
            // "TYPE1" and 24 for "TYPE2".
            zero.SetSize(8 * (i + 1));
            for (u8& b : zero)
                b = 0;
            Array<VM::Detail::Member> none;
            placeholders[i] = B().RegisterValueType(rttids[i], VM::kGlobal, ViewOf(names[i]), zero.GetView(), none);
        }
    }
    // The keys are copied first because instantiating works on the same environment that holds the
    // table.
    std::vector<u64> templates;
    for (u32 i = 0; i < environment.GetTemplateTypes().GetSize(); ++i)
        templates.push_back(environment.GetTemplateTypes().GetKey(i));
    for (const u64 key : templates)
    {
        const VM::TBindings::TemplateType* t = environment.GetTemplateType(key);
        if (!t) continue;
        // One-argument templates are instantiated with "TYPE"; those taking up to 2 or 8 arguments
        // get "TYPE1" and "TYPE2". Other argument counts are not instantiated here.
        if (t->maxArguments == 1)
            environment.InstantiateTemplateType(key, ArrayViewOfType<Type* const>(&placeholders[0], 1));
        else if (t->maxArguments == 2 || t->maxArguments == 8)
            environment.InstantiateTemplateType(key, ArrayViewOfType<Type* const>(&placeholders[1], 2));
    }
    for (Type* p : placeholders)
        if (p) DocumentType(*p, false);
    // The type table is read again to pick up the instances just made.
    types.clear();
    for (u32 i = 0; i < B().GetTypeTable().GetSize(); ++i)
        types.push_back(B().GetTypeTable().GetValue(i));
    // Testing the first argument is enough, because the instances made above begin with "TYPE" or
    // "TYPE1".
    for (const Type* t : types)
        if (isPlaceholder(firstArgument(*t)) && !Contains(t->name, "Iterator")) DocumentType(*t, true);

    // Gathers overloads under one symbol, which gives one node with several signatures. The map
    // holds pointers into the function table, so no function may be registered until the last loop
    // over it is done. Its order makes the function nodes come out by symbol value, not by
    // registration.
    std::map<u64, std::vector<const ExternalFunction*>> grouped;
    const VM::Detail::Bindings::ExternalFunctions& functions = B().GetExternalFunctionTable();
    for (u32 i = 0; i < functions.GetSize(); ++i)
    {
        const ExternalFunction& f = functions.GetValue(i);
        u64 key = f.key;
        if (IsMethod(f))
        {
            const Type& owner = *f.arguments[0].type;
            const Type* first = firstArgument(owner);
            // Methods of an instance with a real argument type are left out, since the placeholder
            // instance of the template stands for them. Methods of ordinary types have no first
            // argument here and are kept.
            if (first && !isPlaceholder(first)) continue;
            key = ConvertMember(key, owner);
        }
        grouped[SymbolOf(key)].push_back(&f);
    }

    for (u32 i = 0; i < environment.GetConstValues().GetSize(); ++i)
    {
        const VM::TBindings::Constant& c = environment.GetConstValues().GetValue(i);
        DocumentDefine(c.key, c.name, c.type.Get());
    }
    // Objects whose name has no text are skipped. Constants and objects come before functions, so
    // they win if a symbol is shared.
    for (u32 i = 0; i < B().GetExternalObjectTable().GetSize(); ++i)
    {
        const VM::Detail::ExternalObject& o = B().GetExternalObjectTable().GetValue(i);
        const CView text = Text(VM::NameKeyOf(o.key));
        if (!text.Empty()) DocumentDefine(o.key, text, o.type.Get());
    }

    for (const auto& [symbol, overloads] : grouped)
    {
        const ExternalFunction& first = *overloads.front();
        // The key has already been through SymbolOf, and MakeSymbol applies it again. That changes
        // nothing as long as bindings keys hold the namespace and the name in the same halves as
        // symbols do.
        Reference<Data::Dynamic> node = MakeSymbol(symbol, "function", first.name);
        const Type* parent = nullptr;
        if (IsMethod(first))
        {
            parent = first.arguments[0].type.Get();
            Sheet::SetAttribute(*keymap, *node, ViewOf("subtype"), Array<char>(ViewOf("method")));
            Sheet::SetBinary(*keymap, *node, ViewOf("parent"), Bytes8(SymbolOfType(parent)));
        }
        Data::Dynamic& signatures = List(*node, "signatures");
        for (const ExternalFunction* f : overloads)
        {
            ArrayViewOfType<const VM::Detail::Argument> arguments = f->arguments.GetView();
            // The object itself is not shown as an argument: a method bound with the object and an
            // int is written with a single "p1" for the int.
            if (IsMethod(*f)) arguments = ArrayViewOfType<const VM::Detail::Argument>(arguments.data + 1, arguments.size - 1);
            AddFunctionNode(signatures, f->result.type.Get(), arguments);
        }
        AddSymbol(*node, !operators.count(Key(std::string_view(first.name.data, first.name.size)).value), parent);
    }

    // The whole tree is packed on each update, not just the new nodes, so the file replaces its
    // earlier content with everything so far. A rejected name or a failed save is only logged; the
    // records stay in the database.
    const Array<wchar_t> path = GetDocumentationOutputPath(name);
    Array<u8> bytes;
    File::PropertySheet::kStandardFormat->OnPack(root, bytes);
    if (path.Empty())
        Debug::Print(Nimbrel::log, "documentation: not a file name:", name);
    else if (!File::Save(path.GetView(), bytes.GetView()))
    {
        Array<char> written;
        EncodeUTF8(path.GetView(), written);
        Debug::Print(Nimbrel::log, "documentation: could not write", written);
    }
    // The writer outlives this call, while the bindings belong to the caller.
    m_environment = nullptr;
}

// Names holding a separator, and the two directory names, are refused so that the name stays a
// single file name. "game" gives "game-doc.txt" in the documents folder; an empty name passes and
// gives "-doc.txt".
Array<wchar_t> GetDocumentationOutputPath(CView name)
{
    for (const char c : name)
        if (c == '/' || c == '\\') return {};
    if (name == CView(".") || name == CView("..")) return {};
    Array<wchar_t> path(System::GetPath(System::kPathDocuments));
    path.Push(ToWString(name).GetView());
    path.Push(WView(L"-doc.txt", 8));
    return path;
}

void UpdateDocumentation(VM::TBindings& environment, const CView& name, Nimbrel::Database& database)
{
    // A database that takes no writes gets nothing, and no symbol is taken as written.
    if (!database.CheckAccess(Nimbrel::kWrite))
    {
        Debug::Print(Nimbrel::log, "documentation: the database takes no writes");
        return;
    }
    // One writer per database, found by its type index and created on the first update. Reusing it
    // is what carries the nodes of earlier updates into the next file.
    Object* found = nullptr;
    const Address at(Data::Detail::TypeIndexOf<DocumentationWriter>(), Key());
    database.OnQueryObject(at, found);
    if (!found)
    {
        Reference<Object> made(new (*Strova::Detail::kStandardAllocator) DocumentationWriter(database));
        found = made.Get();
        database.OnStoreObject(at, std::move(made));
    }
    static_cast<DocumentationWriter&>(*found).Update(environment, name);
}
} // namespace Creator
