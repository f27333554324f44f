/*
 * Keeps the chain of scopes a compilation works in, and turns named variables into frame offsets
 * and then into push or assign instructions. A scope has two links: parent, along which names and
 * frames are looked up, and enclosing, the scope made just before it. Construction puts a scope on
 * top of the compiler's shared state and destruction takes it off, so lifetimes must nest
 * strictly. RegisterVariable fixes a variable's location, from which AddPushVariable and
 * AddAssignVariable later choose opcode and operand.
 */
#include "strova/core/object.h"
#include "strova/vm/compiler/compiler_impl.h"

#include <cstring>

namespace Strova::VM
{
using Detail::Instruction;
using Detail::Opcode;
using Detail::Type;
using Detail::Variable;

CompilerImpl::Scope::Scope(CompilerImpl& owner, bool isGlobal, bool isSubScope, Scope* parentScope,
                           LayoutTemplateImpl& layoutTemplate, Array<Instruction>& code, u32 space)
    : compiler(owner), enclosing(owner.m_state.newest), parent(parentScope), allocator(*owner.m_state.allocator),
      environment(owner.GetEnvironment()), bindings(owner.GetBindings()), layout(&layoutTemplate),
      instructions(&code), global(isGlobal ? 1 : 0), subScope(isSubScope ? 1 : 0), namespaceKey(space),
      usings(TakeSpare(owner.m_spareKeys)), aliases(allocator), variables(allocator)
{
    // Usings and aliases are copied, so what a child adds disappears with it and the parent keeps
    // its own lists. Variables are not copied; lookups reach them through parent.
    if (parent)
    {
        usings.Push(parent->usings.GetView());
        aliases.Push(parent->aliases.GetView());
    }
    State& state = owner.m_state;
    state.newest = this;
    ++state.scopeCount;
    state.current = this;
    RegisterUsing(namespaceKey);
}

CompilerImpl::Scope::~Scope()
{
    // Scopes end in the reverse order of their making, so the next older scope is current
    // again (for a static declaration that is the function it stands in, not the globals).
    State& state = compiler.m_state;
    state.current = enclosing;
    state.newest = enclosing;
    --state.scopeCount;
    // Every expression makes scopes: their lists of usings reuse the storage of earlier ones.
    GiveBack(compiler.m_spareKeys, std::move(usings));
}

// Ends the outward search for a handler of break, continue or return: a scope that neither handles
// the keyword nor passes it on makes it an error.
bool CompilerImpl::Scope::OnHandleExit(u32, Source& source, const Token*&)
{
    SyntaxError::Throw(source, kErrorInvalidKeywordHere);
}

// Keeps each key once and the newest last: registering A in the list A, B gives B, A. The loop
// runs backwards so that a removal does not disturb the indexes still to be visited.
void CompilerImpl::Scope::RegisterUsing(u32 key)
{
    for (u32 i = usings.GetSize(); i-- > 0;)
        if (usings[i] == key) usings.Remove(i);
    usings.Push(key);
}

// Follows enclosing, not parent, until it meets a scope that is not a subscope or the oldest scope
// there is.
CompilerImpl::Scope& CompilerImpl::Scope::GetRoot()
{
    Scope* scope = this;
    while (scope->subScope && scope->enclosing)
        scope = scope->enclosing;
    return *scope;
}

// Returns the nearest frame along parent, which may be this scope itself, or null when the chain
// holds none. FindVariable compares these results to tell functions apart.
const CompilerImpl::Scope* CompilerImpl::Scope::GetFrame() const
{
    for (const Scope* scope = this; scope; scope = scope->parent)
        if (scope->IsFrame()) return scope;
    return nullptr;
}

const Variable& CompilerImpl::Scope::RegisterVariable(const Source& source, CView name, Type& type)
{
    const u32 key = Djb2(std::string_view(name.data, name.size));
    // Only this scope's own table is searched, so a nested scope may reuse an outer name.
    if (variables.Search(key) >= 0) SyntaxError::Throw(source, kErrorDuplicateSymbol);
    // The name stays known to the bindings (a key's text for messages and tools).
    bindings.AquireStaticString(CView(name));
    // The defaults are the byte image of the frame, and its size is the next free offset.
    // Subscopes share the layout, so their variables are appended to the same image.
    Detail::FrameLayoutTemplate& frame = layout->frame;
    u32 offset = frame.defaults.GetSize();
    if (type.IsObjectType())
    {
        // Object pointers are aligned to 8 bytes: offset 5 becomes 12 & ~7 = 8, while 8 stays 8.
        // The image holds the address of the null object instead of a zero pointer, and the slot
        // records where the frame holds an object.
        offset = (offset + 7u) & ~7u;
        frame.defaults.SetSize(offset + type.stackSize);
        Object* null = &Strova::Detail::gNullObject;
        std::memcpy(frame.defaults.GetData() + offset, &null, 8);
        frame.slots.Push(Detail::FrameLayoutTemplate::Slot{static_cast<u16>(offset), type.ordinal});
    }
    else
    {
        frame.defaults.SetSize(offset + type.stackSize);
        // Copies no more than the variable's own size, so a longer default cannot run past the end
        // of the image.
        const u32 n = type.defaultValue.GetSize() < type.stackSize ? type.defaultValue.GetSize() : type.stackSize;
        if (n) std::memcpy(frame.defaults.GetData() + offset, type.defaultValue.GetData(), n);
    }
    // The location stores the offset as a signed 16-bit number, so the variable must end at or
    // below 32767.
    if (offset + type.stackSize > 0x7FFF) SyntaxError::Throw(source, kErrorInvalidSize);
    Variable variable;
    variable.type = Detail::TypeReference(&type);
    variable.location = Variable::MakeLocation(global ? Variable::kGlobalSlot : Variable::kLocalSlot,
                                               static_cast<s16>(offset));
    return variables.Insert(key, std::move(variable));
}

CompilerImpl::SubScope::SubScope(Scope& parentScope)
    : Scope(parentScope.compiler, parentScope.global, true, &parentScope, *parentScope.layout,
            *parentScope.instructions, parentScope.namespaceKey)
{
}

// Passes the keyword on to the enclosing scope.
bool CompilerImpl::SubScope::OnHandleExit(u32, Source&, const Token*&) { return false; }

// Differs from SubScope only in its target: the code goes into the given array, so the caller can
// check it before appending it.
CompilerImpl::RenderScope::RenderScope(Scope& parentScope, Array<Instruction>& code)
    : Scope(parentScope.compiler, parentScope.global, true, &parentScope, *parentScope.layout, code,
            parentScope.namespaceKey)
{
}

CompilerImpl::DepthGuard::DepthGuard(CompilerImpl& compiler, const Source& source)
    : DepthGuard(compiler.m_state.depth, kMaximum, source)
{
}

CompilerImpl::DepthGuard::DepthGuard(u32& depth, u32 maximum, const Source& source) : m_depth(depth)
{
    if (++m_depth > maximum)
    {
        // The destructor does not run when a constructor throws, so the count is put back here. A
        // depth equal to the maximum is still accepted.
        --m_depth;
        SyntaxError::Throw(source, kErrorNestedTooDeeply);
    }
}

void CompilerImpl::InstructionsRestorePoint::Rollback()
{
    // Restores only the length. If the array has become shorter than the saved count, room is
    // allocated before the size is raised.
    const u32 now = instructions.GetSize();
    if (count < now)
        instructions.SetSize(count);
    else if (count > now)
    {
        instructions.DoAllocate<false>(count);
        instructions.SetSize(count);
    }
}

namespace Detail
{
namespace
{
// These tables are indexed by the variable's storage kind: global, local, member. Their order must
// agree with the storage constants, and a kind above 2 has no entry, hence the checks before each
// use.
constexpr Opcode kPushByValue[3] = {Opcode::PushGlobalByValue, Opcode::PushLocalByValue, Opcode::PushMemberByValue};
constexpr Opcode kPushByAddress[3] = {Opcode::PushGlobalByAdr, Opcode::PushLocalByAdr, Opcode::PushMemberByAdr};
constexpr Opcode kPushObject[3] = {Opcode::PushGlobalObject, Opcode::PushLocalObject, Opcode::PushMemberObject};
constexpr Opcode kAssign[3] = {Opcode::AssignGlobal, Opcode::AssignLocal, Opcode::AssignMember};
constexpr Opcode kAssignObject[3] = {Opcode::AssignGlobalObject, Opcode::AssignLocalObject, Opcode::AssignMemberObject};

// Widens with the sign: an offset of -8 becomes 0xFFFFFFFFFFFFFFF8, so it can be read back as
// negative.
u64 OperandOf(const Variable& variable) { return static_cast<u64>(static_cast<s64>(variable.GetOffset())); }
// A flag carried in the size field, not a number of bytes: 0 for a thread-safe type, 1 for any
// other.
u32 ObjectSize(const Type& type) { return type.Has(kTypeThreadsafe) ? 0u : 1u; }
} // namespace

Type* AddPushVariable(Array<Instruction>& code, const VM::Source& source, const Variable& variable, bool byAddress)
{
    Type& type = *variable.type;
    const u32 kind = variable.GetStorage();
    // The opcode is a placeholder until the branches below choose the real one. The reference
    // points into the array, so nothing may be emitted before the record is complete.
    Instruction& record = Emit(code, source, Opcode::PushConst, 0, OperandOf(variable));
    if (byAddress)
    {
        if (type.IsObjectType() && kind > 2)
            (VM::FAIL)(source, Array<char>(kErrorStageCompile), Array<char>("push object by ref"));
        if (kind > 2)
            (VM::FAIL)(source, Array<char>(kErrorStageCompile), Array<char>("push external object"));
        record.opcode = static_cast<u8>(kPushByAddress[kind]);
    }
    else if (type.IsObjectType())
    {
        if (kind > 2) (VM::FAIL)(source, Array<char>(kErrorStageCompile), Array<char>("push external object"));
        record.opcode = static_cast<u8>(kPushObject[kind]);
        record.size = ObjectSize(type);
    }
    else
    {
        if (kind > 2) (VM::FAIL)(source, Array<char>(kErrorStageCompile), Array<char>("push external object"));
        record.opcode = static_cast<u8>(kPushByValue[kind]);
        record.size = type.stackSize;
    }
    return &type;
}

void AddAssignVariable(Array<Instruction>& code, const VM::Source& source, const Variable& variable)
{
    const Type& type = *variable.type;
    const u32 kind = variable.GetStorage();
    if (variable.IsReadOnly() || type.stackSize == 0 || !type.Has(kTypeAssignable) || kind > 2)
        (VM::FAIL)(source, Array<char>(kErrorStageCompile), Array<char>("non-assignable type"));
    if (type.IsObjectType())
        Emit(code, source, kAssignObject[kind], ObjectSize(type), OperandOf(variable));
    else
        Emit(code, source, kAssign[kind], type.stackSize, OperandOf(variable));
}
} // namespace Detail
} // namespace Strova::VM
