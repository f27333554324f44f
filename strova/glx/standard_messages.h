#pragma once
#include "strova/core/tuple.h"
#include "strova/glx/message.h"
#include "strova/system/osx/keys.h"

namespace Strova::RAZ
{
// Stage of a value edit.
enum Transaction : u8
{
    kTransactionBegin = 0,
    kTransactionPerform = 1,
    kTransactionEnd = 2,
    kTransactionCancel = 3,
};

namespace Core
{
// The `capture` reply of a press.
enum : Return
{
    kMouseCaptureNone = 0,
    kMouseCaptureClick = 1,
    kMouseCaptureDrag = 2,
    kMouseCaptureIncremental = 3,
};
} // namespace Core

// The message and argument keys of the toolkit's vocabulary.
namespace Keys
{
inline constexpr Key kMouseDown{"MouseDown"}, kMouseDrag{"MouseDrag"}, kMouseUp{"MouseUp"},
    kMouseWheel{"MouseWheel"}, kMouseEnter{"MouseEnter"}, kMouseLeave{"MouseLeave"}, kKeyDown{"KeyDown"},
    kKeyUp{"KeyUp"}, kKeyCharacter{"KeyCharacter"}, kFocus{"Focus"}, kLoseFocus{"LoseFocus"},
    kDragOver{"DragOver"}, kDragEnter{"DragEnter"}, kDragLeave{"DragLeave"}, kDragDrop{"DragDrop"},
    kDropExternal{"DropExternal"}, kTransaction{"Transaction"}, kRequestAutoFit{"RequestAutoFit"},
    kClose{"Close"}, kDiscardOverlayRequest{"DiscardOverlayRequest"}, kListSelect{"ListSelect"};
inline constexpr Key kRmb{"rmb"}, kDbl{"dbl"}, kCapture{"capture"}, kDelta{"delta"}, kKeycode{"keycode"},
    kRepeat{"repeat"}, kModifiers{"modifiers"}, kCharacter{"character"}, kDragSource{"drag-source"},
    kAccept{"accept"}, kData{"data"}, kStage{"stage"}, kIndex{"index"}, kState{"state"}, kAllow{"allow"},
    kItem{"item"}, kId{"id"};
} // namespace Keys

// The typed messages whose argument types live here.
using MouseDownMsg = MsgType<Keys::kMouseDown.value, bool, Keys::kRmb.value, bool, Keys::kDbl.value>;
// The command modifier of shortcuts: the bit of the Command key in a key message's modifiers
// (on Linux the Control key is reported as Command).
inline constexpr u32 kCtrl = 3;
static_assert((1u << kCtrl) == System::kModifierCommand);

using KeyDownMsg = MsgType<Keys::kKeyDown.value, System::KeyCode, Keys::kKeycode.value, bool, Keys::kRepeat.value,
                           Flags<u8>, Keys::kModifiers.value>;
using KeyCharacterMsg = MsgType<Keys::kKeyCharacter.value, wchar_t, Keys::kCharacter.value>;
using DropExternalMsg = MsgType<Keys::kDropExternal.value, const Strova::Object&, Keys::kData.value>;
using TransactionMsg =
    MsgType<Keys::kTransaction.value, Transaction, Keys::kStage.value, u32, Keys::kIndex.value>;
using ListSelectMsg = MsgType<Keys::kListSelect.value, u32, Keys::kIndex.value, bool, Keys::kState.value>;

// A value argument of a message, or the default when it has none.
template <class T> const T* FindArgument(const Msg& message, Key argumentKey)
{
    Strova::Object* found = nullptr;
    message.OnQueryObject(Address(Data::Detail::TypeIndexOf<ObjectOf<T>>(), argumentKey), found);
    return found ? &static_cast<ObjectOf<T>*>(found)->GetValue() : nullptr;
}
template <class T> T ReadArgument(const Msg& message, Key argumentKey, T fallback)
{
    const T* value = FindArgument<T>(message, argumentKey);
    return value ? *value : fallback;
}
// An object argument stored under its declared class.
template <class T> T* FindObjectArgument(const Msg& message, Key argumentKey)
{
    Strova::Object* found = nullptr;
    message.OnQueryObject(Address(Data::Detail::TypeIndexOf<T>(), argumentKey), found);
    return static_cast<T*>(found);
}

// Predicates and accessors; a failed key test gives the value shown for a missing argument.
u8 IsClick(const Msg& message);
const Point* IsDrag(const Msg& message);
wchar_t IsCharacter(const Msg& message);
System::KeyCode IsKey(const Msg& message, Key messageKey);
RAZ::Object* IsDragDrop(const Msg& message, Key messageKey);
Transaction IsTransaction(const Msg& message);
u32 GetEventIndex(const Msg& message, Key messageKey);
RAZ::Object* GetEventItem(const Msg& message);

// The two reply writers.
void EnableCapture(Msg& message, bool capture, bool incremental);
void AllowEvent(Msg& message, bool allow);

namespace Detail
{
// The open value edit of a widget.
using TransactionState = ObjectOf<Tuple<Transaction, u32>>;

bool BeginTransaction(RAZ::Object& object, u32 index);
void PerformTransaction(RAZ::Object& object, u32 index);
void EndTransaction(RAZ::Object& object, bool cancel);
} // namespace Detail
} // namespace Strova::RAZ
