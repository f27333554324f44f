#pragma once
#include "strova/vm/context.h"

namespace Strova::VM
{
class ContextImpl;

namespace Detail
{
// Makes a context the running one (RunningContext) while it lives, then restores the outer one.
class RunningScope
{
public:
    explicit RunningScope(ContextImpl& context);
    ~RunningScope();
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    Context* m_outer;
};
} // namespace Detail

// The only context. The interpreter, the function objects and the script objects reach into
// it; nothing outside the VM should.
class ContextImpl final : public Context
{
public:
    // Kept free above every frame for temporaries and native results; a call that would
    // leave less aborts the run ("stack overflow").
    static constexpr u32 kStackReserve = 2048;
    // The room code needs above its frame: the reserve, or more when its calls' arguments
    // (which no push tests) could pass it, with a margin for values that are no arguments.
    static constexpr u64 RoomFor(u32 waiting) { return waiting + u64(512) > kStackReserve ? waiting + u64(512) : kStackReserve; }
    static constexpr u64 kFillPattern = 0x726B5E384413302Aull;

    explicit ContextImpl(ExecutableImpl& executable);
    ~ContextImpl() override;

    Object* GetNull(const Detail::Type& type) const override;
    Object* GetNull(u32 nativeTypeIndex, Object* fallback) const override;
    void Run() override;
    void Abort(ArrayViewOfType<const char> text) override;
    void AdoptCirculars(Context& other) override;
    ArrayViewOfType<const wchar_t> GetCurrentSource() const override;
    bool DoCall(const Detail::ScriptFunction& function) override;

    ExecutableImpl& GetExecutableImpl() const { return static_cast<ExecutableImpl&>(*m_executable); }
    u32 GetFrameDepth() const { return m_frameCount; }
    u8* GetFrameBase() const { return m_frame; }
    u8* GetGlobals() const { return m_globals; }
    const Detail::Instruction* GetInstruction() const { return m_instruction; }
    // After an aborted native call: releases the object result it still handed on above the
    // globals, and cuts the stack back to them.
    void DropAbortedResult(const Detail::Type* result);
    // Runs a native from native code and tells whether it aborted: inside a run the success
    // flag is set only when the run ends, so the abort mark is the native's own outcome.
    template <class F> bool RunNative(F&& native)
    {
        if (m_depth == 0) m_aborted = 0;
        {
            const Detail::RunningScope running(*this);
            native();
        }
        const bool ok = m_aborted == 0;
        if (m_depth == 0) m_aborted = 0;
        return ok;
    }

    // Pushes a call record (the calling instruction, the extra bytes) and the function's frame,
    // its object slots filled with null objects when fill is set; false when the run was
    // aborted instead (the stacks are full, or a slot's type has no null object).
    bool PushFrame(const Detail::ScriptFunction& function, const Detail::Instruction* caller, u32 extra, bool fill);
    // Where the interpreter continues after the current instruction; set by CallInternal.
    void SetNext(const Detail::Instruction* next) { m_next = next; }
    // Objects whose member addresses are on the stack: released when the frame that took the
    // address returns or loops back.
    void Defer(Object& object) { m_deferred.Push(&object); }
    // A call that native code makes into the context: until it pushes a frame of its own, an
    // abort finds the top frame at no instruction it knows (the current one may be stale).
    template <class F> bool FromNative(F&& step)
    {
        const u32 outer = m_nativeTop;
        m_nativeTop = m_frameCount;
        const bool ok = step();
        m_nativeTop = outer;
        return ok;
    }

private:
    friend struct Interpreter;

    void ReleaseSlots(u8* frame);
    // Releases the owned object arguments of a call that lie below end; gives their base.
    static u8* ReleaseArguments(const Detail::ScriptFunction& function, u8* end);
    // Releases the objects that frame `index` had pushed and not yet handed on when it stopped
    // at the instruction (its code's table of pending objects); they lie below `end`.
    void ReleasePending(u32 index, const Detail::Instruction* at, const u8* end);
    // False when a slot's type has no null object (the slot then holds nothing).
    bool FillSlots(u8* frame, Detail::FrameLayout layout);
    Array<char> NonNullableText() const;
    void CutToGlobals();
    void ReleaseDeferred(u32 downTo);
    void Execute(const Detail::Instruction* pc, const Detail::Instruction* stop);

    Array<Object*> m_nullByOrdinal;
    Sequence<u32, Object*> m_nullByNative;
    u8* m_globals = nullptr;
    Array<u8*> m_frameStack;
    // The function of each frame (none for the globals): an abort releases its arguments.
    Array<const Detail::ScriptFunction*> m_frameFunctions;
    u32 m_frameCount = 0;
    u8* m_frame = nullptr;
    const Detail::Instruction* m_instruction = nullptr;
    const Detail::Instruction* m_next = nullptr;
    Array<Object*> m_deferred;
    u32 m_deferMark = 0;
    u32 m_depth = 0;
    u8 m_aborted = 0;
    // The frame count while native code calls in (FromNative); the top frame then has no known
    // instruction.
    u32 m_nativeTop = 0;
    // Per frame that DoCall pushed: the sentinel its call record names, and the instruction the
    // frame below stood at (null when not known).
    struct NativeCall
    {
        const Detail::Instruction* sentinel = nullptr;
        const Detail::Instruction* below = nullptr;
    };
    Array<NativeCall> m_nativeCalls;
    // Where the global code's temporaries begin while the outermost Run executes it; null
    // otherwise (no run, or a run that a native started inside another).
    u8* m_runBase = nullptr;
    // Why running is refused (a globals slot without a null object, globals too large).
    Array<char> m_blockedText;
};
} // namespace Strova::VM
