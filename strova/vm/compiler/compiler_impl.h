#pragma once
#include "strova/core/sequence.h"
#include "strova/file/tokeniser.h"
#include "strova/vm/compiler/compiler.h"
#include "strova/vm/error.h"
#include "strova/vm/executable.h"

#include <atomic>

// The compiler's own parts, shared by its source files. Nothing outside the compiler and its
// tests includes this.

namespace Strova::VM
{
using Token = File::Detail::Tokeniser::Token;
using Tree = File::Detail::Tokeniser::Tree;
using CView = ArrayViewOfType<const char>;
using WView = ArrayViewOfType<const wchar_t>;

// The compile-time form of a frame or of the globals: the default bytes and object slots that
// linking packs.
struct LayoutTemplateImpl
{
    Detail::FrameLayoutTemplate frame;
    // The most bytes that the calls compiled since the last mark push at once, counted from
    // where the first of them starts (a statement starts on an empty stack, so it starts a
    // mark), and the most of that over the code.
    u32 peak = 0;
    u32 waiting = 0;
};

class CompilerImpl final : public Compiler
{
public:
    static const ObjectClass kObjectType;

    // The position every instruction and error takes.
    struct Source
    {
        VM::Source source;
        const Tree* root = nullptr;
        // The cursor over the root's children of a file's own parse: the tokens of the
        // statements before it may go while no template keeps the tree.
        const Token* const* top = nullptr;
    };

    // A compile error; a type error (kType) may be caught to reject one candidate.
    template <bool kType> struct ErrorType
    {
        Source source;
        CView message;

        [[noreturn]] static void Throw(const Source& source, CView message) { throw ErrorType{source, message}; }
    };
    using SyntaxError = ErrorType<false>;
    using TypeError = ErrorType<true>;

    static constexpr CView kErrorPathNotFound{"path not found"};
    static constexpr CView kErrorTemplateUnknownSymbol{"unknown symbol '[P1]'"};
    static constexpr CView kErrorTemplateExpectedToken{"expected [P1]"};
    static constexpr CView kErrorArgumentsMismatch{"arguments mismatch"};
    static constexpr CView kErrorInvalidFunctionDeclaration{"invalid function declaration"};
    static constexpr CView kErrorInvalidKeywordHere{"keyword invalid here"};
    static constexpr CView kErrorInvalidFunctionLocation{"function cannot be declared here"};
    static constexpr CView kErrorInvalidNumberSuffix{"invalid number suffix"};
    static constexpr CView kErrorExpectedNewOrNull{"expected new or null"};
    static constexpr CView kErrorExpectedBooleanExpression{"expected boolean expression"};
    static constexpr CView kErrorExpectedConstant{"expected constant"};
    static constexpr CView kErrorExpectedType{"expected type"};
    static constexpr CView kErrorExpectedTemplateType{"expected template typename"};
    static constexpr CView kErrorExpectedStatement{"expected statement"};
    static constexpr CView kErrorDuplicateSymbol{"duplicate symbol"};
    static constexpr CView kErrorExpectedNamespace{"expected namespace"};
    static constexpr CView kErrorExpectedBrackets{"expected brackets"};
    static constexpr CView kErrorExpectedSemiColon{"expected semicolon"};
    static constexpr CView kErrorExpectedColon{"expected colon"};
    static constexpr CView kErrorExpectedAssignmentOperator{"expected assignment operator"};
    static constexpr CView kErrorExpectedReturn{"expected return"};
    static constexpr CView kErrorExpectedBreak{"expected break"};
    static constexpr CView kErrorExpectedName{"expected name"};
    static constexpr CView kErrorExpectedMemberOrMethod{"expected member or method"};
    static constexpr CView kErrorExpectedVariable{"expected variable"};
    static constexpr CView kErrorExpectedAnonFunction{"expected anonymous function definition"};
    static constexpr CView kErrorNonNullableType{"non nullable type"};
    static constexpr CView kErrorNonNewableType{"matching constructor not found"};
    static constexpr CView kErrorNonIterableType{"non-iterable type"};
    static constexpr CView kErrorStructsAreZeroInitalised{"structs members are zero initalised"};
    static constexpr CView kErrorStructsCanNotContainObjects{"structs can not contain objects"};
    static constexpr CView kErrorStructsCanNotHaveMethods{"structs can not have methods"};
    static constexpr CView kErrorInvalidSize{"zero or invalid size"};
    static constexpr CView kErrorCanNotAssignTemporary{"can not assign temporary"};
    static constexpr CView kErrorCanNotPassTemporaryByRef{"can not pass temporary by reference"};
    static constexpr CView kErrorCanNotAccessTemporaryMember{"can not pass temporary by reference"};
    static constexpr CView kErrorCanNotBraceInitaliseObjects{"can not brace-initalise objects (use new)"};
    static constexpr CView kErrorCanNotDeduceType{"can not deduce type here"};
    static constexpr CView kErrorOperatorNotFound{"operator not found"};
    static constexpr CView kErrorInternalError{"internal error"};
    static constexpr CView kDefaultErrors[2] = {CView("syntax error"), CView("type mismatch")};
    static constexpr CView kErrorSyntax = kDefaultErrors[0];
    static constexpr CView kErrorTypeMismatch = kDefaultErrors[1];
    static constexpr CView kErrorAmbiguousCall{"ambiguous function call"};
    static constexpr CView kErrorMatchingFunctionNotFound{"'[P1]' matching function not found"};
    static constexpr CView kErrorNamespacedFunction{"namespaced function must be pre-declared"};
    static constexpr CView kNamespaceDelimiter{"::"};
    // Source positions hold an 8-bit file index.
    static constexpr CView kErrorTooManyFiles{"too many files"};
    static constexpr CView kErrorNestedTooDeeply{"nested too deeply"};
    static constexpr CView kErrorExplicitTemplateArgs{"explicit template args mismatch"};
    static constexpr CView kErrorTodo{"todo"};
    static constexpr CView kErrorCannotBindReference{"cannot bind to reference param"};

    class Scope;

    // Stands for the type of an auto declaration until the value's type is known.
    class PlaceholderType : public Detail::Type
    {
    };

    struct StringLiteral
    {
        u64 key = 0;
        Reference<Object> object;
    };

    struct Conversion
    {
        Detail::Type* result = nullptr;
        u32 cost = 0;
    };

    // Everything one compile builds up; made afresh for every compile.
    struct State
    {
        State(IDE::Client& ideClient, Strova::Detail::Allocator& blockAllocator);

        IDE::Client* client;
        Reference<Strova::Detail::Allocator> allocator;
        Sequence<u64, u8> includedFiles;
        Array<wchar_t> currentPath;
        TBindings* bindings = nullptr;
        Reference<TBindings> heldBindings;
        Sequence<u64, StringLiteral> stringLiterals;
        ExecutableImpl* executable = nullptr;
        // The frame layouts of the function bodies compiled so far, packed one after another
        // into blocks that never move (a growing array's copy of megabytes came at the peak);
        // each function holds where its own lies in them read as one, packedBytes before the
        // last block.
        Array<Array<u8>> packedLayouts;
        u32 packedBytes = 0;
        // The open function bodies whose namespace names are not interned yet, and the
        // counter value of each name.
        struct OpenBody
        {
            u32 key;
            s32 unique;
        };
        Array<OpenBody> openBodies;
        s32 uniqueNames = -1;
        Scope* newest = nullptr;
        u32 scopeCount = 0;
        Scope* current = nullptr;
        Array<wchar_t> scratchPath;
        Sequence<u64, Conversion> conversions;
        Sequence<u64, u32> instances;
        // Nested conversion-operator lookups; bounded so that two conversions defined in
        // terms of each other cannot recurse without end.
        u32 castDepth = 0;
        // Nesting of expressions, statement levels and type arguments being parsed.
        u32 depth = 0;
        // The compile's first scope: template functions are compiled below it.
        Scope* global = nullptr;
        // Script template types and functions: their tokens and parameters.
        struct TemplateTypeRecord
        {
            Reference<Tree> tree;
            u8 file = 0;
            const Token* first = nullptr;
            Array<const Token*> impls;
            // The trees of impls in other parts of a large file: their tokens must stay.
            Array<Reference<Tree>> implTrees;
            Array<u32> parameters;
        };
        struct TemplateFunctionRecord
        {
            Reference<Tree> tree;
            u8 file = 0;
            Array<Detail::Argument> arguments;
            Array<Detail::Argument> templateArguments;
            const Token* first = nullptr;
        };
        Sequence<u64, TemplateTypeRecord> templateTypes;
        Sequence<u64, Array<TemplateFunctionRecord>> templateFunctions;
        // The decoded text of the parts whose trees those records hold (the tokens view it).
        Array<Array<u8>> heldTexts;
        // One placeholder per parameter name; held for the compile.
        Sequence<u32, Reference<PlaceholderType>> placeholders;
        // Template types being instantiated inside one another.
        u32 templateDepth = 0;
    };

    // Bounds how deep the parsers recurse, so that a script nested without end (brackets in
    // brackets, includes that name ever longer paths) ends in an error, not a stack overflow.
    class DepthGuard
    {
    public:
        static constexpr u32 kMaximum = 128;
        DepthGuard(CompilerImpl& compiler, const Source& source);
        // Any other nesting count, bounded by its own maximum.
        DepthGuard(u32& depth, u32 maximum, const Source& source);
        ~DepthGuard() { --m_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        u32& m_depth;
    };

    // A lexical scope: where names are declared and found, and where code goes.
    class Scope
    {
    public:
        Scope(CompilerImpl& compiler, bool global, bool subScope, Scope* parent, LayoutTemplateImpl& layout,
              Array<Detail::Instruction>& instructions, u32 namespaceKey);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        virtual ~Scope();

        // Offered break, continue and return; true when handled.
        virtual bool OnHandleExit(u32 keyword, Source& source, const Token*& cursor);

        void RegisterUsing(u32 namespaceKey);
        Scope& GetRoot();
        const Detail::Variable& RegisterVariable(const Source& source, CView name, Detail::Type& type);
        Detail::Type* ParseType(Source& source, const Token*& cursor);
        bool IsFrame() const { return !global && !subScope; }
        bool IsRoot() const { return parent == nullptr; }
        // The nearest frame scope along the parents, or null.
        const Scope* GetFrame() const;

        CompilerImpl& compiler;
        Scope* enclosing;
        Scope* parent;
        Strova::Detail::Allocator& allocator;
        TBindings& environment;
        Detail::Bindings& bindings;
        LayoutTemplateImpl* layout;
        Array<Detail::Instruction>* instructions;
        u8 global;
        u8 subScope;
        // Set by the break or return that ends a case body at its own level: the scope's
        // statements stop there.
        u8 ended = 0;
        u32 namespaceKey;
        Array<u32> usings;
        struct Alias
        {
            u32 nameKey = 0;
            Detail::Type* type = nullptr;
        };
        Array<Alias> aliases;
        Sequence<u32, Detail::Variable> variables;
    };

    class SubScope : public Scope
    {
    public:
        explicit SubScope(Scope& parent);
        bool OnHandleExit(u32 keyword, Source& source, const Token*& cursor) override;
    };

    // A scope with its own instruction array, for code that is compiled apart (arguments).
    class RenderScope : public Scope
    {
    public:
        RenderScope(Scope& parent, Array<Detail::Instruction>& instructions);
    };

    // The one instruction count an attempt may roll back to.
    struct InstructionsRestorePoint
    {
        explicit InstructionsRestorePoint(Array<Detail::Instruction>& array) : instructions(array), count(array.GetSize()) {}
        void Rollback();

        Array<Detail::Instruction>& instructions;
        u32 count;
    };

    // The arguments of one call under construction.
    struct CallInput
    {
        struct Arg
        {
            Detail::Type* type = nullptr;
            const Token* first = nullptr;
            Array<Detail::Instruction> code;
            // The most bytes its code's calls push at once (LayoutTemplateImpl::peak).
            u32 peak = 0;
            // Code the caller places itself may abort (an operator chain's right-hand value).
            bool mayAbort = false;
        };

        CallInput(Source& source, Scope& scope);
        ~CallInput();
        CallInput(const CallInput&) = delete;
        CallInput& operator=(const CallInput&) = delete;

        // Reads an argument list; true when it was written as key-value pairs.
        bool Build(const Token*& cursor, u32 maximum);
        // Reads one argument up to a terminator (or ";" or the end); returns the terminator's key.
        u32 Add(const Token*& cursor, std::initializer_list<u32> terminators);
        // An argument already read (its code moves into the input); a null type is void.
        void AddRendered(Detail::Type* type, const Token* first, Array<Detail::Instruction>& code);
        // The terminator that ends an argument starting at the cursor (null at the end).
        static const Token* FindEnd(const Token* cursor, std::initializer_list<u32> terminators);
        void Add(Detail::Type* type);
        void AddTArg(const Detail::Argument& argument);
        // Reads an at-sign list of template arguments into the input; true when there was one.
        bool ParseTArgs(const Token*& cursor);

        Source& source;
        Scope& scope;
        u8 receiver = 0;
        // The call stores into its first argument ("+=", prefix "++"): a temporary there would
        // take the store and lose it.
        bool storesFirst = false;
        // Where the call put its last argument's code in the scope's instructions; kNotPlaced
        // until it did.
        static constexpr u32 kNotPlaced = ~0u;
        u32 lastAt = kNotPlaced;
        Array<Detail::Argument> templateArguments;
        Array<Arg> arguments;
        u32 templateHash = 5381;
        u32 argumentHash = 5381;
    };

    explicit CompilerImpl(File::ResourcePool& resources);
    ~CompilerImpl() override;

    Reference<Executable> Compile(WView path, TBindings& environment, IDE::Client& client) override;
    // One file into the scope: the root file and every include.
    // False when the file does not exist.
    bool Compile(WView path, Scope& scope);

    [[noreturn]] void MakeCustomError(const Source& source, CView text, CView argument);
    CView StoreMessage(CView text);
    // A name made of the prefix and the next value of the unique-name counter, interned.
    CView UniqueName(CView prefix);
    // The key of the name UniqueName would make, from the same counter, with nothing interned:
    // for labels, which need only their key.
    u32 UniqueLabel(CView prefix);
    // A function body's own namespace: the key of a unique name, the name itself interned only
    // when something is declared there (DeclareIn), which few bodies have. Closed as the body ends.
    u32 OpenBodyNamespace();
    void CloseBodyNamespace(u32 key);
    // The namespace of a declaration, its name interned first when it is an open body's.
    u32 DeclareIn(u32 space);
    // An open body's namespace that nothing is declared in yet: lookups there find nothing.
    bool IsEmptyBody(u32 space) const
    {
        for (const State::OpenBody& open : m_state.openBodies)
            if (open.key == space) return true;
        return false;
    }
    State& GetState() { return m_state; }
    Detail::Bindings& GetBindings() const { return *m_state.bindings; }
    TBindings& GetEnvironment() const { return *m_state.bindings; }
    ExecutableImpl& GetExecutable() const { return *m_state.executable; }

    // Statements.
    Detail::Type* ParseScope(Source& source, const Token*& cursor, Scope& scope);
    void ExpectStatement(Source& source, const Token*& cursor, Scope& scope);
    void ParseDirective(Source& source, const Token*& cursor, Scope& scope);
    void Include(Source& source, CView text, Scope& scope);
    void ParseIf(Source& source, const Token*& cursor, Scope& scope, u32 exitLabel);
    void ParseForeach(Source& source, const Token*& cursor, Scope& scope);
    void ParseSwitch(Source& source, const Token*& cursor, Scope& scope);

    // Classes, structs and templates.
    Detail::Type* ParseClass(Source& source, Scope& scope, const Token*& cursor, u32 namespaceKey, CView instanceName);
    void ParseImpl(Source& source, const Token*& cursor, Scope& scope);
    // A method or (a word, then) a constructor of the type; otherwise the error given.
    void ParseMember(Source& source, const Token*& cursor, Scope& scope, Detail::Type& type, CView otherwise);
    bool ParseTemplate(Source& source, const Token*& cursor, Scope& scope);
    PlaceholderType& GetPlaceholder(u32 nameKey, CView name, u8 stackSize);
    bool IsPlaceholder(const Detail::Type* type) const;
    static void InstantiateType(TBindings& environment, u32 namespaceKey, CView name,
                                ArrayViewOfType<Detail::Type* const> arguments);
    static void InstantiateTemplateFunction(TBindings& environment, u32 namespaceKey, CView name,
                                            ArrayViewOfType<const Detail::Argument> templateArguments,
                                            ArrayViewOfType<const Detail::Argument> arguments);

    // Expressions.
    Detail::Type* ParseExpression(Source& source, Scope& scope, const Token*& cursor, Detail::Type* expected);
    // What an expression starts with: its value pushed, or (done) the whole expression read.
    struct Operand
    {
        Detail::Type* type = nullptr;
        Detail::Variable location;
        bool done = false;
    };
    void ParseOperand(Source& source, Scope& scope, const Token*& cursor, Detail::Type*& expected, Operand& operand);
    // What follows an operand: operators, increments, an assignment, the conversion to expected.
    Detail::Type* ParseRest(Source& source, Scope& scope, const Token*& cursor, Detail::Type* expected, Operand& operand);
    Detail::Type* ParseOperatorChain(Source& source, Scope& scope, const Token*& cursor, Detail::Type* left);
    Detail::Type* ParseConstLiteral(Source& source, Scope& scope, const Token*& cursor);
    Detail::Type* AutoCast(Source& source, Scope& scope, Detail::Type* from, Detail::Type* to, u32& counter);
    Detail::Variable ParseChain(Source& source, Scope& scope, const Token*& cursor, Detail::Type* expected,
                                const Detail::Variable& current);
    Detail::Type* ParseConstructor(Source& source, Scope& scope, const Token*& cursor, Detail::Type& type);
    Detail::Type* ParseVariableDeclaration(Source& source, Scope& scope, const Token*& cursor);
    // A variable visible from the scope: its function's own scopes and the globals.
    const Detail::Variable* FindVariable(Scope& scope, u32 nameKey) const;
    // Brace lists, square-bracket lists and bind; null when the cursor starts none.
    Detail::Type* ParseBraceList(Source& source, Scope& scope, const Token*& cursor, Detail::Type* expected);
    Detail::Type* ParseSquareList(Source& source, Scope& scope, const Token*& cursor);
    Detail::Type* ParseBind(Source& source, Scope& scope, const Token*& cursor);
    Detail::Type* ParseBindApply(Source& source, Scope& scope, Detail::Function& function,
                                 ArrayViewOfType<Detail::Type* const> bound);
    // The ancestors of a type, itself first.
    Array<Detail::Type*> RetrieveInheritanceInfo(Detail::Type& type);

    // Names and lookup.
    void ReadNamespacedSymbol(Source& source, const Token*& cursor, Array<char>& text);
    // The namespace keys a lookup tries, in the order it tries them.
    Array<u32> CandidateNamespaces(ArrayViewOfType<const u32> usings, CView prefix) const;
    // A (namespaced) name read at the cursor: the key of its last part and the namespaces
    // in which the scope looks it up.
    // A written name's key and the namespaces to try, in order: a plain name tries the
    // scope's usings newest first (viewed, not copied), a prefixed one its own list.
    struct WrittenName
    {
        u32 nameKey = 5381;
        Array<u32> spaces;
        ArrayViewOfType<const u32> usings;
        bool plain = false;

        u32 GetCount() const { return plain ? usings.size : spaces.GetSize(); }
        u32 operator[](u32 i) const { return plain ? usings[usings.size - 1 - i] : spaces[i]; }
    };
    WrittenName ReadWrittenName(Source& source, const Token*& cursor, Scope& scope);
    bool ParseTArgs(Source& source, const Token*& cursor, Scope& scope, Array<Detail::Argument>& sink);

    // Calls.
    Detail::Type* ParseCall(Source& source, Scope& scope, const Token*& cursor, Detail::Type* object);
    Detail::Type* Resolve(CView namespaceText, u32 nameKey, CallInput& input);
    Array<Detail::Function*> Lookup(CView namespaceText, u32 nameKey, CallInput& input);
    // Lookup's steps: the namespaces searched, in order (templates of the name instantiated for
    // the input); the first candidate that takes the arguments' types exactly, or null; every
    // candidate, the exact one first.
    Array<u32> LookupSpaces(CView namespaceText, u32 nameKey, CallInput& input);
    Detail::Function* FindExact(ArrayViewOfType<const u32> spaces, u32 nameKey, CallInput& input);
    Array<Detail::Function*> Candidates(ArrayViewOfType<const u32> spaces, u32 nameKey, CallInput& input);
    // An empty array from the spares (storage kept), and the way back to them.
    template <class T> static Array<T> TakeSpare(Array<Array<T>>& spares)
    {
        if (spares.Empty()) return Array<T>();
        Array<T> taken = std::move(spares.GetLast());
        spares.SetSize(spares.GetSize() - 1);
        return taken;
    }
    // Calls nest only so deep: more spares than that are never taken again (arguments' code
    // comes back from arrays that were not spares), so the rest are let go.
    static constexpr u32 kMaxSpares = 64;
    template <class T> static void GiveBack(Array<Array<T>>& spares, Array<T>&& array)
    {
        if (spares.GetSize() >= kMaxSpares)
        {
            Array<T> dropped(std::move(array));
            return;
        }
        array.SetSize(0);
        spares.Push(std::move(array));
    }
    // An array from the spares that goes back to them when it goes out of scope.
    template <class T> struct Spare
    {
        explicit Spare(Array<Array<T>>& from) : spares(from), array(TakeSpare(from)) {}
        Spare(Array<Array<T>>& from, Array<T>&& held) : spares(from), array(std::move(held)) {}
        ~Spare() { GiveBack(spares, std::move(array)); }
        Spare(const Spare&) = delete;
        Spare& operator=(const Spare&) = delete;
        Array<Array<T>>& spares;
        Array<T> array;
    };
    void InstantiateTemplates(ArrayViewOfType<const TBindings::TemplateFunction* const> templates, CallInput& input);
    // An argument that has no type of its own, read (into scratch code) as a candidate's
    // parameter type would have it; its type, or the type error it throws.
    Detail::Type* ReadForCandidate(CallInput& input, const Token* first, Detail::Type* parameter);
    // How many expressions this compiler has read (tests).
    u64 GetExpressionsRead() const { return m_expressionsRead; }
    Detail::Type* ApplyCall(CallInput& input, Detail::Function& function);
    // The call instructions of a function whose arguments are on the stack.
    void EmitCall(Source& source, Array<Detail::Instruction>& code, Detail::Function& function);

    // Functions.
    Detail::ScriptFunction* ParseFunction(Source& source, const Token*& cursor, Scope& scope);
    Detail::ScriptFunction* ParseMethod(Source& source, const Token*& cursor, Scope& scope, Detail::Type& type);
    Detail::ScriptFunction* AssumeConstructor(Source& source, const Token*& cursor, Scope& scope, Detail::Type& type);
    Detail::ScriptFunction& RetrieveFunction(Scope& scope, u32 namespaceKey, CView name,
                                             ArrayViewOfType<const Detail::Argument> templateArguments,
                                             const Detail::Argument& result,
                                             ArrayViewOfType<const Detail::Argument> arguments);
    void AssumeBody(Source& source, const Token* cursor, Scope& scope, Detail::ScriptFunction& function);

    PlaceholderType& GetAutoPlaceholder() const { return *m_auto; }

    // The compiler that is instantiating script templates on this thread.
    static thread_local CompilerImpl* st_current;

private:
    void AssumeArguments(Source& source, const Token* cursor, Scope& scope);
    void CompleteFunction(Source& source, const Token*& cursor, Scope& scope, Detail::ScriptFunction& function);

    PlaceholderType* m_auto;
    const File::Detail::Tokeniser* m_tokeniser;
    const File::Detail::Tokeniser* m_directiveTokeniser;
    Reference<Object> m_library;
    State m_state;
    Array<Array<char>> m_messages;
    Array<Detail::Argument> m_arguments;
    // Emptied arrays the calls give back, so that a compile reuses their storage instead of
    // allocating it for every call.
    Array<Array<Detail::Function*>> m_spareCandidates;
    Array<Array<u32>> m_spareKeys;
    Array<Array<CallInput::Arg>> m_spareArguments;
    // Every candidate of a call, and every candidate of each call nested in its arguments,
    // reads an untyped argument again: nested, that grows exponentially. While the outermost
    // candidate is matched, each reading's outcome is kept and repeated.
    struct Reading
    {
        const Token* first = nullptr;
        Detail::Type* parameter = nullptr;
        u32 line = 0;
        u32 lineAfter = 0;
        Detail::Type* result = nullptr;
        bool failed = false;
        TypeError error{};
    };
    Array<Reading>* m_readings = nullptr;
    u64 m_expressionsRead = 0;
    // The kept reading of an expression from `first` as `parameter` on `line` (only a failed
    // one when asked), or null.
    const Reading* KeptReading(const Token* first, Detail::Type* parameter, u32 line, bool failedOnly) const;
    // Makes `readings` the record while it lives, then puts back the one before.
    struct ReadingsRecord
    {
        ReadingsRecord(CompilerImpl& compiler, Array<Reading>* readings) : owner(compiler), outer(compiler.m_readings)
        {
            compiler.m_readings = readings;
        }
        ~ReadingsRecord() { owner.m_readings = outer; }
        CompilerImpl& owner;
        Array<Reading>* const outer;
    };
    // One operator of a chain and its right operand.
    struct ChainLink
    {
        const char* name = nullptr;
        const Token* first = nullptr;
        Detail::Type* type = nullptr;
        Array<Detail::Instruction> code;
        // The most bytes its code's calls push at once (LayoutTemplateImpl::peak).
        u32 peak = 0;
        // Where its operator's call put the right-hand value in the code of the operand before.
        u32 at = 0;
    };
    // A chain's right-hand value from link i on, laid out once (ParseOperatorChain).
    static void PlaceRightValue(Array<ChainLink>& links, u32 i, Array<Detail::Instruction>& target, u32 at);
    Array<Array<ChainLink>> m_spareLinks;
    // Operands' code: only small arrays are kept.
    Array<Array<Detail::Instruction>> m_spareCode;
    static constexpr u32 kSpareCodeCapacity = 64;
};

// Implicit template parameters are numbered across every compile of the process.
extern std::atomic<u32> g_tidx;

namespace Detail
{
// Appends one instruction at the source's line and file.
Instruction& Emit(Array<Instruction>& code, const VM::Source& source, Opcode opcode, u32 size = 0, u64 operand = 0);
Type* AddPushVariable(Array<Instruction>& code, const VM::Source& source, const Variable& variable, bool byAddress);
void AddAssignVariable(Array<Instruction>& code, const VM::Source& source, const Variable& variable);

// Values that wait on the stack while later code runs (a call's earlier arguments, a struct
// value's earlier members, the object of a member assignment) are told to the linker, so that
// an abort in that code releases the objects among them. A value of `bytes` bytes, an object
// reference when `owned`; then the instruction that takes the last `count` such values.
void EmitWaiting(Array<Instruction>& code, const VM::Source& source, u32 bytes, bool owned);
void EmitTaken(Array<Instruction>& code, const VM::Source& source, u32 count);
// Whether running the code may abort the run.
bool MayAbort(ArrayViewOfType<const Instruction> code);
} // namespace Detail
} // namespace Strova::VM
