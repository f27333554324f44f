#include "strova/core/convert.h"
#include "strova/core/debug.h"
#include "strova/data/compression.h"
#include "strova/data/dynamic.h"
#include "strova/file/path.h"
#include "strova/vm/compiler/compiler_impl.h"
#include "strova/vm/library.h"
#include "strova/vm/log.h"

namespace Strova::VM
{
const ObjectClass Compiler::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<Compiler>::value, "VM::Compiler",
                                        Key("VM::Compiler"));
const ObjectClass CompilerImpl::kObjectType(&Compiler::kObjectType, &RunTimeTypeIndex<CompilerImpl>::value,
                                            "VM::CompilerImpl", Key("VM::CompilerImpl"));

thread_local CompilerImpl* CompilerImpl::st_current = nullptr;

namespace Detail
{
const ObjectClass TextFile::kObjectType(&Object::kObjectType, &RunTimeTypeIndex<TextFile>::value, "VM::TextFile",
                                        Key("VM::TextFile"));

TextFile::TextFile(Array<u8>&& content) : bytes(std::move(content)) { m_class = &kObjectType; }

Object& TextFile::operator()(Key key, Object& argument)
{
    if (key == Key("SetError"))
    {
        error = Reference<Object>(&argument);
        return *error;
    }
    if (key == Key("GetError")) return *error;
    return Strova::Detail::gNullObject;
}

u32 TextFileType() { return Data::Detail::TypeIndexOf<TextFile>(); }

void PublishError(File::ResourcePool& resources, WView path, u32 line, Array<char>&& stage, Array<char>&& message)
{
    File::FileSystem::Lock lock(resources.GetFileSystem());
    const File::ResourcePool::Token* token = resources.Query(lock, TextFileType(), path);
    if (!token || token->object.IsNull()) return;
    Reference<Object> record(new (*Strova::Detail::kStandardAllocator)
                                 ErrorRecord(ErrorTuple(Array<wchar_t>(path), line, std::move(stage), std::move(message))));
    (*token->object)(Key("SetError"), *record);
}

Instruction& Emit(Array<Instruction>& code, const VM::Source& source, Opcode opcode, u32 size, u64 operand)
{
    return code.Push(MakeInstruction(opcode, size, operand, source.line, source.file));
}

void EmitWaiting(Array<Instruction>& code, const VM::Source& source, u32 bytes, bool owned)
{
    Emit(code, source, Opcode::PendingMark, bytes, owned ? 1 : 0);
}

void EmitTaken(Array<Instruction>& code, const VM::Source& source, u32 count)
{
    if (count) Emit(code, source, Opcode::PendingMark, kPendingTaken, count);
}

bool MayAbort(ArrayViewOfType<const Instruction> code)
{
    for (const Instruction& record : code)
        if (MayAbort(record.GetOpcode())) return true;
    return false;
}
} // namespace Detail

namespace
{
// The label of a log line: the word, then the file name, cut to 128 bytes.
Array<char> LabelOf(CView word, WView path)
{
    Array<char> label(word);
    label.Push(ToCString(Get<1>(File::SplitFilename(path))).GetView());
    if (label.GetSize() > 128) label.SetSize(128);
    return label;
}

void LogElapsed(const Array<char>& label, double start)
{
    Array<char> line(label.GetView());
    line.Push(' ');
    line.Push(ToCString(static_cast<float>(Debug::Detail::GetHighResTime() - start), 3).GetView());
    Debug::Detail::Print(log, Debug::kLogMessage, line.GetView());
}

using TokenFailure = File::Detail::Tokeniser::Failure;

// A large file is tokenised in parts of about this many bytes, each compiled and let go before
// the next is read: the tokens of a whole file take many times its bytes.
constexpr u32 kPartBytes = 64 * 1024;

// Where a file may be cut: before a word that is no keyword, at the outermost level, right after
// a ";" or a "}" there (a statement has ended and none goes on with such a word), at least
// kPartBytes after the previous cut. Each cut with the line the scan counts there.
class CutFinder final : public File::Detail::Tokeniser::Callbacks
{
public:
    CutFinder(const char* text, const Sequence<Key>& keywords) : m_text(text), m_keywords(keywords) {}

    Reference<Callbacks> OnPush(u32, char) override
    {
        ++m_depth;
        m_ended = false;
        return Reference<Callbacks>(this);
    }
    void OnPop(u32, char bracket, Callbacks&) override
    {
        --m_depth;
        m_ended = m_depth == 0 && bracket == '}';
    }
    void OnPreprocessor(u32, File::Detail::Tokeniser::View) override
    {
        if (!m_depth) m_ended = false;
    }
    void OnComment(u32, File::Detail::Tokeniser::View) override {}
    void OnValue(u32 line, Token::Type type, File::Detail::Tokeniser::View text) override
    {
        if (m_depth) return;
        const u32 at = static_cast<u32>(text.data - m_text);
        if (m_ended && type == Token::kWord && at - m_last >= kPartBytes &&
            m_keywords.Search(Key(std::string_view(text.data, text.size))) < 0)
        {
            cuts.Push(at);
            lines.Push(line);
            m_last = at;
        }
        m_ended = false;
    }
    void OnSymbol(u32, File::Detail::Tokeniser::View text) override
    {
        if (!m_depth) m_ended = text.size == 1 && text.data[0] == ';';
    }

    Array<u32> cuts;
    Array<u32> lines;

private:
    const char* m_text;
    const Sequence<Key>& m_keywords;
    u32 m_depth = 0;
    u32 m_last = 0;
    bool m_ended = false;
};

// The pool's object for a file's bytes. A large file is scanned once here for the cuts between
// its parts and kept as the parts, coded one by one: its whole text is never held while it
// compiles. A file the tokeniser refuses stays whole, so that its one part gives the error.
Detail::TextFile& MakeTextFile(Array<u8>&& bytes, const File::Detail::Tokeniser& tokeniser)
{
    Detail::TextFile* file = new (*Strova::Detail::kStandardAllocator) Detail::TextFile(Array<u8>());
    if (bytes.GetSize() <= 2 * kPartBytes)
    {
        file->bytes = std::move(bytes);
        return *file;
    }
    const CView text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    Reference<CutFinder> finder(new (*Strova::Detail::kStandardAllocator) CutFinder(text.data, tokeniser.keywords));
    try
    {
        tokeniser.Parse(text, *finder);
    }
    catch (const TokenFailure&)
    {
        finder->cuts.Clear();
    }
    if (finder->cuts.Empty())
    {
        file->bytes = std::move(bytes);
        return *file;
    }
    file->lines.Push(0u);
    file->lines.Push(finder->lines.GetView());
    file->parts.DoAllocate<false>(finder->cuts.GetSize() + 1);
    for (u32 part = 0; part <= finder->cuts.GetSize(); ++part)
    {
        const u32 from = part ? finder->cuts[part - 1] : 0u;
        const u32 to = part < finder->cuts.GetSize() ? finder->cuts[part] : bytes.GetSize();
        const Array<u8> block = Data::Compress(*Data::kLZ4, bytes.GetView().Sub(from, to - from));
        // Copied at its size: the coded block keeps the storage of the bound.
        file->parts.Push(Array<u8>(block.GetView()));
    }
    return *file;
}

// A part's lines count from its first line in the file.
void ShiftLines(Tree& root, u32 first)
{
    Array<Token*> pending;
    if (Token* token = root.GetChildren().GetFirst()) pending.Push(token);
    while (!pending.Empty())
    {
        Token* token = pending.GetLast();
        pending.SetSize(pending.GetSize() - 1);
        for (; token; token = token->GetNext())
        {
            const u32 line = token->line + first;
            token->line = line < 0xFFFFFFu ? line : 0xFFFFFFu;
            if (Token* child = token->GetChildren().GetFirst()) pending.Push(child);
        }
    }
}
} // namespace

Compiler::Compiler(File::ResourcePool& resources) : m_resources(&resources) { m_class = &kObjectType; }

Reference<Compiler> Compiler::Create(File::ResourcePool& resources)
{
    return Reference<Compiler>(new (*Strova::Detail::kStandardAllocator) CompilerImpl(resources));
}

CompilerImpl::State::State(IDE::Client& ideClient, Strova::Detail::Allocator& blockAllocator)
    : client(&ideClient), allocator(&blockAllocator)
{
}

CompilerImpl::CompilerImpl(File::ResourcePool& resources)
    : Compiler(resources), m_auto(new (*Strova::Detail::kStandardAllocator) PlaceholderType()),
      m_state(IDE::Client::GetNull(), *Strova::Detail::kStandardAllocator)
{
    m_class = &kObjectType;
    m_auto->RetainAtomic();
    m_auto->key = MakeKey(kGlobal, Djb2("auto"));
    m_auto->name = CView("auto");
    m_auto->flags = 7;
    m_auto->size = 0;
    m_auto->stackSize = 0;
    Reference<Library> library = AquireLibrary();
    m_tokeniser = &library->GetTokeniserOne();
    m_directiveTokeniser = &library->GetTokeniserTwo();
    m_library = Reference<Object>(library.Get());
}

CompilerImpl::~CompilerImpl() { m_auto->ReleaseAtomic(); }

CView CompilerImpl::StoreMessage(CView text) { return m_messages.Push(Array<char>(text)).GetView(); }

void CompilerImpl::MakeCustomError(const Source& source, CView text, CView argument)
{
    Array<char> message;
    const CView placeholder("[P1]");
    for (u32 i = 0; i < text.size;)
    {
        if (i + placeholder.size <= text.size && text.Sub(i, placeholder.size) == placeholder)
        {
            message.Push(argument);
            i += placeholder.size;
            continue;
        }
        message.Push(text[i++]);
    }
    SyntaxError::Throw(source, StoreMessage(message.GetView()));
}

namespace
{
// The suffix of a unique name: the counter's bytes in memory order, as lower-case hex.
void UniqueSuffix(s32 value, char (&out)[8])
{
    u8 bytes[4];
    std::memcpy(bytes, &value, 4);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (u32 i = 0; i < 4; ++i)
    {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
}

Array<char> UniqueText(CView prefix, s32 value)
{
    char suffix[8];
    UniqueSuffix(value, suffix);
    Array<char> name;
    name.Reserve(prefix.size + 8);
    name.Push(prefix);
    name.Push(CView(suffix, 8));
    return name;
}
} // namespace

CView CompilerImpl::UniqueName(CView prefix)
{
    return GetBindings().AquireStaticString(UniqueText(prefix, m_state.uniqueNames--));
}

u32 CompilerImpl::OpenBodyNamespace()
{
    const s32 unique = m_state.uniqueNames;
    const u32 key = UniqueLabel(CView("anon"));
    m_state.openBodies.Push(State::OpenBody{key, unique});
    return key;
}

void CompilerImpl::CloseBodyNamespace(u32 key)
{
    Array<State::OpenBody>& open = m_state.openBodies;
    for (u32 i = open.GetSize(); i-- > 0;)
        if (open[i].key == key)
        {
            open.Remove(i);
            return;
        }
}

u32 CompilerImpl::DeclareIn(u32 space)
{
    Array<State::OpenBody>& open = m_state.openBodies;
    for (u32 i = open.GetSize(); i-- > 0;)
        if (open[i].key == space)
        {
            GetBindings().AquireStaticString(UniqueText(CView("anon"), open[i].unique));
            open.Remove(i);
            break;
        }
    return space;
}

u32 CompilerImpl::UniqueLabel(CView prefix)
{
    char suffix[8];
    UniqueSuffix(m_state.uniqueNames--, suffix);
    char name[64];
    const u32 size = prefix.size < 56 ? prefix.size : 56;
    std::memcpy(name, prefix.data, size);
    std::memcpy(name + size, suffix, 8);
    return Djb2(std::string_view(name, size + 8));
}


Reference<Executable> CompilerImpl::Compile(WView path, TBindings& environment, IDE::Client& client)
{
    const Array<char> label = LabelOf(CView("compile "), path);
    const double start = Debug::Detail::GetHighResTime();
    CompilerImpl* const outer = st_current;
    st_current = this;

    Detail::Bindings& bindings = environment;
    bindings.Finalise();
    // Scopes' arrays come from the standard allocator, which takes them back when the scope
    // ends: a block allocator kept every scope of the file until the compile was done.
    m_state.~State();
    new (&m_state) State(client, *Strova::Detail::kStandardAllocator);
    m_state.bindings = &environment;
    m_state.heldBindings = Reference<TBindings>(&environment);

    Reference<Executable> result = Executable::Create(bindings);
    ExecutableImpl& executable = static_cast<ExecutableImpl&>(*result);
    m_state.executable = &executable;
    m_messages.Clear();

    LayoutTemplateImpl globals;
    {
        class GlobalScope final : public Scope
        {
        public:
            GlobalScope(CompilerImpl& compiler, LayoutTemplateImpl& layout, Array<Detail::Instruction>& code)
                : Scope(compiler, true, false, nullptr, layout, code, kGlobal)
            {
            }
        };
        GlobalScope scope(*this, globals, executable.globalCode);
        m_state.global = &scope;
        try
        {
            try
            {
                if (!Compile(path, scope))
                    SyntaxError::Throw(Source{VM::Source{0, 0}, nullptr}, kErrorPathNotFound);
                executable.globalWaiting = globals.waiting;
                Array<Array<u8>>& blocks = m_state.packedLayouts;
                executable.Link(globals.frame, ArrayViewOfType<Array<u8>>(blocks.GetData(), blocks.GetSize()), {});
                m_state.packedLayouts = Array<Array<u8>>();
            }
            catch (const SyntaxError& error)
            {
                throw Error(error.source.source, Array<char>(kErrorStageCompile), Array<char>(error.message));
            }
            catch (const TypeError& error)
            {
                throw Error(error.source.source, Array<char>(kErrorStageCompile), Array<char>(error.message));
            }
        }
        catch (const Error& error)
        {
            executable.Reset();
            if (executable.files.Empty()) executable.files.Push(Array<wchar_t>());
            const u32 file = error.source.file < executable.files.GetSize() ? error.source.file : 0;
            Detail::PublishError(*m_resources, executable.files[file].GetView(), error.source.line,
                                 Array<char>(error.stage), Array<char>(error.message));
        }
    }
    m_state.bindings = nullptr;
    m_state.heldBindings = Reference<TBindings>();
    st_current = outer;
    LogElapsed(label, start);
    return result;
}

bool CompilerImpl::Compile(WView path, Scope& scope)
{
    ExecutableImpl& executable = GetExecutable();
    const u32 index = executable.files.GetSize();
    File::FileSystem::Lock lock(m_resources->GetFileSystem());
    const File::Detail::Tokeniser& tokeniser = *m_tokeniser;
    const File::ResourcePool::CreateFn load = [&tokeniser](const File::ResourcePool::Token&,
                                                           File::InStream& stream) -> Object&
    { return MakeTextFile(stream.ReadAll(), tokeniser); };
    File::ResourcePool::Token& token = m_resources->RetrieveToken(lock, load, Detail::TextFileType(), path, {});
    const bool found = !token.missing;
    u8& marked = m_state.includedFiles.Retrieve(reinterpret_cast<u64>(&token));
    if (marked) return found;
    marked = 1;

    executable.files.Push(Array<wchar_t>(token.resolvedPath.GetView()));
    m_state.currentPath = token.resolvedPath.GetView();
    m_state.client->AddFile(path, *token.object);
    // Held while it is parsed: a part's tree views its text, or the part decoded below.
    Reference<Object> file(token.object);
    const Detail::TextFile* text =
        file->IsKindOf(Detail::TextFile::kObjectType) ? static_cast<const Detail::TextFile*>(file.Get()) : nullptr;
    const u32 parts = text && !text->parts.Empty() ? text->parts.GetSize() : 1u;
    // The text of the part being compiled and of the next, when the file is kept in parts: the
    // next part is parsed while the tree of the last still views its own.
    Array<u8> decoded[2];
    const auto textOf = [&](u32 part) -> CView
    {
        if (!text) return CView();
        if (text->parts.Empty()) return CView(reinterpret_cast<const char*>(text->bytes.GetData()), text->bytes.GetSize());
        Array<u8>& into = decoded[part & 1];
        if (!Data::Decompress(*Data::kLZ4, text->parts[part].GetView(), into))
            throw Error(VM::Source{text->lines[part], static_cast<u8>(index)}, Array<char>(kErrorStageParse),
                        Array<char>("error"));
        return CView(reinterpret_cast<const char*>(into.GetData()), into.GetSize());
    };

    // Made straight from the parse: an empty holder would count the shared null token, which
    // compiles on other threads count as well.
    const auto parse = [&](CView part, u32 first) -> Reference<Tree>
    {
        try
        {
            if (!first) return m_tokeniser->Parse(part, false);
            // Later parts are never empty, so this tree is the compile's own.
            Reference<Tree> tree = m_tokeniser->Parse(part, false);
            ShiftLines(*tree, first);
            return tree;
        }
        catch (const TokenFailure& failure)
        {
            throw Error(VM::Source{failure.Get<0>() + first, static_cast<u8>(index)},
                        Array<char>(kErrorStageParse), Array<char>(failure.Get<1>().GetView()));
        }
    };
    Reference<Tree> root = parse(textOf(0), 0);
    // A part's tree that a template record holds keeps viewing its decoded text: the text
    // then stays with the records.
    const auto keepIfHeld = [&](u32 part)
    {
        Array<u8>& own = decoded[part & 1];
        if (!own.Empty() && root->GetRetainCount() > 1)
        {
            m_state.heldTexts.Push(std::move(own));
            own = Array<u8>();
        }
    };
    const Array<char> label = LabelOf(CView("compile"), path);
    const double start = Debug::Detail::GetHighResTime();
    Source source{VM::Source{0, static_cast<u8>(index)}, root.Get()};
    const Token* cursor = nullptr;
    for (u32 part = 0;; ++part)
    {
        cursor = root->GetChildren().GetFirst();
        source.top = &cursor;
        ParseScope(source, cursor, scope);
        if (part + 1 == parts) break;
        keepIfHeld(part);
        {
            // Swapped, not emptied first: an empty holder would count the shared null tree.
            Reference<Tree> next = parse(textOf(part + 1), text->lines[part + 1]);
            root = std::move(next);
        }
        source.root = root.Get();
    }
    keepIfHeld(parts - 1);
    LogElapsed(label, start);
    return found;
}
} // namespace Strova::VM
