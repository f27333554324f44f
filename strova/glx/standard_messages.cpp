/*
 * Reads typed arguments out of messages, writes replies back into them, and runs a widget's value
 * edits. An open edit is a stage and an index kept as an object on the widget itself, so separate
 * calls find it again. BeginTransaction or PerformTransaction opens it, and EndTransaction emits
 * the closing stage and removes it. Handlers run inside these calls, so the stored stage is
 * updated before each opening or closing message goes out.
 */
#include "strova/glx/standard_messages.h"

namespace Strova::RAZ
{
namespace
{
Address TransactionAddress() { return Address(Data::Detail::TypeIndexOf<Detail::TransactionState>(), Key()); }

Detail::TransactionState* FindTransaction(RAZ::Object& object)
{
    Strova::Object* found = nullptr;
    object.OnQueryObject(TransactionAddress(), found);
    return static_cast<Detail::TransactionState*>(found);
}

Detail::TransactionState& AquireTransaction(RAZ::Object& object)
{
    if (Detail::TransactionState* state = FindTransaction(object)) return *state;
    auto* state = new (*Strova::Detail::kStandardAllocator) Detail::TransactionState();
    // In storage this stage means that no edit is open yet; only kTransactionPerform marks an open
    // one, so a fresh state never makes BeginTransaction refuse.
    Get<0>(state->GetValue()) = kTransactionBegin;
    Get<1>(state->GetValue()) = 0;
    Reference<Strova::Object> keep(state);
    object.OnStoreObject(TransactionAddress(), std::move(keep));
    return *state;
}

template <class T> void WriteReply(Msg& message, Key replyKey, T value)
{
    Data::Detail::Setter<const T>::Store(message, replyKey, value);
}
} // namespace

u8 IsClick(const Msg& message)
{
    if (message.key != Keys::kMouseDown) return 0;
    // Bit 0 marks any press, so a plain one gives 1, a right press 1 | 2 = 3, and a right double
    // press 7.
    return static_cast<u8>(1 | (ReadArgument<bool>(message, Keys::kRmb, false) ? 2 : 0) |
                           (ReadArgument<bool>(message, Keys::kDbl, false) ? 4 : 0));
}

const Point* IsDrag(const Msg& message)
{
    return message.key == Keys::kMouseDrag ? FindArgument<Point>(message, Keys::kDelta) : nullptr;
}

wchar_t IsCharacter(const Msg& message)
{
    return message.key == Keys::kKeyCharacter ? ReadArgument<wchar_t>(message, Keys::kCharacter, 0) : 0;
}

System::KeyCode IsKey(const Msg& message, Key messageKey)
{
    return message.key == messageKey
               ? ReadArgument<System::KeyCode>(message, Keys::kKeycode, static_cast<System::KeyCode>(0))
               : static_cast<System::KeyCode>(0);
}

RAZ::Object* IsDragDrop(const Msg& message, Key messageKey)
{
    return message.key == messageKey ? FindObjectArgument<RAZ::Object>(message, Keys::kDragSource) : nullptr;
}

Transaction IsTransaction(const Msg& message)
{
    // One past kTransactionCancel (3): zero would read as kTransactionBegin.
    const auto missing = static_cast<Transaction>(4);
    return message.key == Keys::kTransaction ? ReadArgument<Transaction>(message, Keys::kStage, missing) : missing;
}

u32 GetEventIndex(const Msg& message, Key messageKey)
{
    return message.key == messageKey ? ReadArgument<u32>(message, Keys::kIndex, 0xFFFFFFFFu) : 0xFFFFFFFFu;
}

RAZ::Object* GetEventItem(const Msg& message) { return FindObjectArgument<RAZ::Object>(message, Keys::kItem); }

void EnableCapture(Msg& message, bool capture, bool incremental)
{
    // `incremental` counts only together with `capture`; without capture the reply is
    // kMouseCaptureClick either way.
    const Core::Return reply = !capture ? Core::kMouseCaptureClick
                               : incremental ? Core::kMouseCaptureIncremental
                                             : Core::kMouseCaptureDrag;
    WriteReply<Core::Return>(message, Keys::kCapture, reply);
}

void AllowEvent(Msg& message, bool allow) { WriteReply<bool>(message, Keys::kAllow, allow); }

namespace
{
// Edits emit a stage per step: the stages reuse their message.
void EmitTransaction(RAZ::Object& object, Transaction stage, u32 index)
{
    const Detail::RecycledMsg<TransactionMsg> message(stage, index);
    object.Emit(*message);
}
} // namespace

bool Detail::BeginTransaction(RAZ::Object& object, u32 index)
{
    TransactionState& state = AquireTransaction(object);
    // An edit already open keeps its index, and no second begin is emitted.
    if (Get<0>(state.GetValue()) == kTransactionPerform) return false;
    Get<0>(state.GetValue()) = kTransactionPerform;
    Get<1>(state.GetValue()) = index;
    EmitTransaction(object, kTransactionBegin, index);
    return true;
}

void Detail::PerformTransaction(RAZ::Object& object, u32 index)
{
    TransactionState& state = AquireTransaction(object);
    // The index given here goes out with this step only. After BeginTransaction(2) and
    // PerformTransaction(5), EndTransaction still reports 2.
    if (Get<0>(state.GetValue()) == kTransactionPerform)
    {
        EmitTransaction(object, kTransactionPerform, index);
        return;
    }
    Get<0>(state.GetValue()) = kTransactionPerform;
    Get<1>(state.GetValue()) = index;
    // A handler of the begin stage may destroy the widget, so the second emit goes through the
    // weak reference instead of `object`.
    Strova::Detail::WeakReference<RAZ::Object> self(object);
    EmitTransaction(object, kTransactionBegin, index);
    EmitTransaction(*self, kTransactionPerform, index);
}

void Detail::EndTransaction(RAZ::Object& object, bool cancel)
{
    TransactionState* state = FindTransaction(object);
    if (!state) return;
    Reference<Strova::Object> keep(state);
    Strova::Detail::WeakReference<RAZ::Object> self(object);
    if (Get<0>(state->GetValue()) == kTransactionPerform)
    {
        const Transaction stage = cancel ? kTransactionCancel : kTransactionEnd;
        // Leaving kTransactionPerform before emitting means that a handler which calls
        // EndTransaction again sends no second closing message.
        Get<0>(state->GetValue()) = stage;
        EmitTransaction(object, stage, Get<1>(state->GetValue()));
    }
    self->OnRemoveObject(TransactionAddress());
}
} // namespace Strova::RAZ
