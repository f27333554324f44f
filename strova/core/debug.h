#pragma once
#include "strova/system/base/atomic.h"
#include "strova/core/array.h"
#include "strova/core/key.h"
#include "strova/core/list.h"
#include "strova/core/reference.h"
#include "strova/core/sequence.h"
#include "strova/core/tuple.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace Strova::System
{
class File;
} // namespace Strova::System

namespace Zove
{
class Module;
class Component;
} // namespace Zove

namespace Strova::Debug
{
// Passed with every line and kept with it in the ring; the debug console marks lines by it.
enum LogType : u8
{
    kLogMessage = 0,
    kLogWarning = 1,
    kLogError = 2,
};

// Which outputs a channel wants.
enum OutputFlags : u8
{
    kOutputRing = 1,
    kOutputDebugLog = 2,
    kOutputFile = 4,
    kOutputAll = 255,
};

using OutputRoutine = void (*)(Key key, LogType type, const ArrayViewOfType<const char>& text);

inline constexpr ArrayViewOfType<const char> kSpace(" ");
inline constexpr ArrayViewOfType<const char> kBool[2] = {ArrayViewOfType<const char>("false"),
                                                         ArrayViewOfType<const char>("true")};
inline constexpr ArrayViewOfType<const char> kEOL("\n");

class Namespace;

// A named timing record of a channel, listed by the debug console. Times are in the clock's
// unit, milliseconds; the clock reads 0 while the debug library does not exist.
class Profiler : public Item<Profiler, ListPolicy<false, true>>
{
public:
    static constexpr u32 kNameLength = 128;

    Profiler(Namespace& channel, const ArrayViewOfType<const char>& name, u32 precision);
    ~Profiler() override;

    // Takes one sample over its own lifetime, also when the block is left by an exception.
    class Scope
    {
    public:
        explicit Scope(Profiler& profiler);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Profiler& m_profiler;
        double m_start;
    };

    void AddSample(double duration);
    // Back to the construction values, as the debug console's reset does.
    void Reset();
    ArrayViewOfType<const char> GetName() const { return {name, length}; }
    Namespace& GetChannel() const { return *m_channel; }

    u32 changes = 0;
    u8 length = 0;
    char name[kNameLength];
    double minimum;
    double maximum;
    double latest;
    double total;
    u8 state;
    u32 samples;
    u32 precision;

private:
    void Touch();
    Namespace* m_channel;
};

// A debug channel: a static object with a name, its key and the outputs it wants. Its lines
// go to the routine it is bound to, which does nothing until Enable.
class Namespace
{
public:
    // The name is kept as a view: its text must outlive the channel.
    Namespace(const ArrayViewOfType<const char>& name, u8 flags);
    ~Namespace();
    Namespace(const Namespace&) = delete;
    Namespace& operator=(const Namespace&) = delete;

    void Write(LogType type, const ArrayViewOfType<const char>& text) const
    {
        Strova::System::AtomicLoad(output, Strova::System::kAcquire)(key, type, text);
    }
    void Bind(OutputRoutine routine) { Strova::System::AtomicStore(output, routine, Strova::System::kRelease); }

    Namespace* next = nullptr;
    List<Profiler, ListPolicy<false, true>> profilers;
    u32 changes = 0;
    Key key;
    ArrayViewOfType<const char> name;
    u8 flags;
    OutputRoutine output;

    // Every channel ever constructed, in construction order; channels never leave it.
    static inline Namespace* st_first = nullptr;
    static inline Namespace* st_previous = nullptr;
};

namespace Detail
{
// One line of the ring: the first `length` bytes of the text, no terminator.
struct Item
{
    static constexpr u32 kTextLength = 128;

    u32 key = 5381;
    u8 type = 0;
    u8 length = 0;
    char text[kTextLength] = {};
};

// The latest 512 lines: line n lives in slot n % 512; count is every line ever begun. Each
// slot's stamp says which line it holds and whether a writer is still filling it, so writers
// never wait for one another; readers go through CopyLine, which checks the stamp.
struct Ring
{
    static constexpr u32 kSlots = 512;

    Item items[kSlots];
    u64 stamps[kSlots] = {};
    u32 count = 0;
};

extern const Ring* const queue;
// Copies line n of the ring; false when it is no longer there (or never was).
bool CopyLine(u32 line, Item& out);

// The generation of the channel set, for the debug console.
extern const u32* const state;

double GetHighResTimeNull();
// The profilers' clock: live while the debug library exists, 0 otherwise.
extern double (*GetHighResTime)();
} // namespace Detail

// The debug library: while it exists channels write to the ring and, given a real file, to
// the file as "[" + name + "]" + message + "\n" in UTF-8: the ring keeps a message's bytes,
// and a byte of it that starts no UTF-8 character (a wide text's character up to 255) goes
// to the file as that character.
class Library : public Object
{
public:
    explicit Library(Object& owner);
    ~Library() override;

    // Rebinds every channel to the outputs it wants of those the library has.
    static void BindOutput();
    // Lets a channel reach the ring before any library exists.
    static void InitOutput(Namespace& channel);
    template <bool kRing, bool kDebugLog, bool kFile>
    static void Output(Key key, LogType type, const ArrayViewOfType<const char>& text);

    static const OutputRoutine kFunctions[8];
    static inline u8 st_output_flags = 0;
    static Detail::Ring st_queue;

    u32 state = 0;
    Reference<Object> owner;
    Sequence<Key, Array<char>> labels;
    // The log file, kept alive here; it is written through `output`.
    Reference<Object> file;
    struct FileOutput
    {
        bool (*write)(Object& file, const void* data, u32 count) = nullptr;
        void (*sync)(Object& file) = nullptr;
    } output;
};

namespace Detail
{
Library& Enable(Object& owner, Object& file, const Library::FileOutput& output, bool real);
} // namespace Detail

// Brings the debug library up with the log file (the null file for none), replaying the
// ring's lines into it, or returns the library that is already held, leaving it unchanged.
// The caller keeps a reference to the result. The file layer sits above this one, so the
// file is reached through functions made here, where the caller knows its class.
template <class File = System::File> Library& Enable(Object& owner, std::type_identity_t<File>& file)
{
    static constexpr Library::FileOutput kOutput{
        [](Object& f, const void* data, u32 count) { return static_cast<File&>(f).Write(data, count); },
        [](Object& f) { static_cast<File&>(f).Sync(); }};
    return Detail::Enable(owner, file, kOutput, &file != Strova::Detail::NullInstance<File>::instance);
}
bool Enabled();
// Pushes what was written to the log file to permanent storage.
void FlushFileOutput();

// The readable class name of the object, as a view that stays valid.
ArrayViewOfType<const char> GetTypeName(const Object& object);

namespace Detail
{
// A platform type name without the kind word some platforms put in front.
ArrayViewOfType<const char> TrimTypeName(ArrayViewOfType<const char> name);
} // namespace Detail

namespace Detail
{
// One argument of a log line, as text.
class StringMaker : public Array<char>
{
public:
    template <std::size_t N>
    StringMaker(const char (&text)[N]) : Array<char>(ArrayViewOfType<const char>(text, Length(text, N)))
    {
    }
    StringMaker(const ArrayViewOfType<const char>& text);
    StringMaker(const Array<char>& text);
    StringMaker(const Array<wchar_t>& text);
    StringMaker(const ArrayViewOfType<const wchar_t>& text);
    StringMaker(u32 value);
    StringMaker(u16 value);
    StringMaker(s32 value);
    StringMaker(float value);
    template <class T>
    requires(std::is_same_v<std::remove_cv_t<T>, Zove::Module> ||
             std::is_same_v<std::remove_cv_t<T>, Zove::Component>) StringMaker(T* object)
        : StringMaker(static_cast<const Object&>(*object), PointerDigits(object))
    {
    }
    template <class M, class C>
    requires(std::is_same_v<std::remove_cv_t<M>, Zove::Module>&&
                 std::is_same_v<std::remove_cv_t<C>, Zove::Component>) StringMaker(const Tuple<M*, C*>& pair)
        : StringMaker(pair.template Get<0>())
    {
        Push(ArrayViewOfType<const char>(" => "));
        Push(StringMaker(pair.template Get<1>()).GetView());
    }

    // The object's type name, a space and its address in parentheses.
    StringMaker(const Object& object, const Array<char>& digits);

private:
    static u32 Length(const char* text, std::size_t n)
    {
        const void* zero = std::memchr(text, 0, n);
        return static_cast<u32>(zero ? static_cast<const char*>(zero) - text : n);
    }
    // The pointer's bytes in memory order, two lower-case digits each.
    static Array<char> PointerDigits(const void* pointer)
    {
        u8 bytes[sizeof pointer];
        std::memcpy(bytes, &pointer, sizeof pointer);
        Array<char> digits(2u * sizeof bytes);
        for (u32 i = 0; i < sizeof bytes; ++i)
        {
            digits[2 * i] = "0123456789abcdef"[bytes[i] >> 4];
            digits[2 * i + 1] = "0123456789abcdef"[bytes[i] & 15];
        }
        return digits;
    }
};

// The arguments' texts separated by single spaces, handed to the channel's routine.
template <class... A> void Print(const Namespace& channel, LogType type, A&&... args)
{
    Array<char> line;
    auto add = [&line](const StringMaker& text)
    {
        line.Push(text.GetView());
        line.Push(' ');
    };
    (add(StringMaker(std::forward<A>(args))), ...);
    // The space after the last argument is left out of the message, but the terminator
    // stays behind it.
    const u32 size = line.GetSize();
    channel.Write(type, ArrayViewOfType<const char>(line.GetData(), size ? size - 1 : 0));
}
} // namespace Detail

template <class... A> void Print(const Namespace& channel, A&&... args)
{
    Detail::Print(channel, kLogMessage, std::forward<A>(args)...);
}
} // namespace Strova::Debug
