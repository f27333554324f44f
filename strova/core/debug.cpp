#include "strova/core/debug.h"

#include "strova/core/text.h"
#include "strova/core/the.h"
#include "strova/core/type_name.h"
#include "strova/system/base/atomic.h"
#include "strova/system/base/debug_log.h"
#include "strova/system/base/time.h"

#include <cstddef>
#include <mutex>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace Strova::Debug
{
namespace
{
using Holder = Strova::Detail::The<Library>;

Library& TheLibrary() { return *std::launder(reinterpret_cast<Library*>(Holder::Statics::st_bytes)); }

// One line at a time in the file, and never into a file that is being replaced.
std::mutex& FileGuard()
{
    static std::mutex guard;
    return guard;
}
// Under FileGuard: whether the library's file, output and labels may be used. A writer that
// took the file routine just before the library went finds it false and returns.
bool g_fileOpen = false;

// A slot's stamp: (line + 1) * 2 once the line is complete, plus 1 while a writer fills it;
// 0 for a slot never written.
constexpr u64 kFilling = 1;
constexpr u64 StampOf(u32 line) { return (static_cast<u64>(line) + 1) * 2; }
constexpr u32 LineOf(u64 stamp) { return static_cast<u32>(stamp / 2 - 1); }

// Slots are copied word by word with atomic accesses, so that a reader racing a writer
// gets a stale or a new word, never undefined behaviour; torn copies are then discarded.
// The words are released and acquired: a reader that sees any word of a newer writer also
// sees that writer's claim of the slot when it checks the stamp again.
using Word = u32 __attribute__((may_alias));
constexpr u32 kItemWords = sizeof(Detail::Item) / sizeof(u32);
static_assert(sizeof(Detail::Item) % sizeof(u32) == 0 && alignof(Detail::Item) == alignof(u32));

void StoreItem(Detail::Item& slot, const Detail::Item& item)
{
    Word* to = reinterpret_cast<Word*>(&slot);
    const Word* from = reinterpret_cast<const Word*>(&item);
    for (u32 i = 0; i < kItemWords; ++i)
        Strova::System::AtomicStore(*(to + i), from[i], Strova::System::kRelease);
}

void LoadItem(const Detail::Item& slot, Detail::Item& item)
{
    const Word* from = reinterpret_cast<const Word*>(&slot);
    Word* to = reinterpret_cast<Word*>(&item);
    for (u32 i = 0; i < kItemWords; ++i)
        to[i] = Strova::System::AtomicLoad(*(from + i), Strova::System::kAcquire);
}

void WriteRing(Key key, LogType type, const ArrayViewOfType<const char>& text)
{
    Detail::Item item;
    item.key = key.value;
    item.type = type;
    item.length =
        static_cast<u8>(text.size < Detail::Item::kTextLength ? text.size : Detail::Item::kTextLength);
    if (item.length) std::memcpy(item.text, text.data, item.length);

    // Each writer owns its own line number and claims the line's slot without waiting. The
    // slot is left alone while another writer fills it or when it already holds a newer line
    // (this writer was held up for a whole turn of the ring): the ring then misses this line.
    Detail::Ring& ring = Library::st_queue;
    const u32 line = System::AtomicIncrement(ring.count) - 1;
    u64& stamp = ring.stamps[line % Detail::Ring::kSlots];
    u64 seen = Strova::System::AtomicLoad(stamp, Strova::System::kRelaxed);
    do
    {
        if ((seen & kFilling) != 0) return;
        if (seen != 0 && static_cast<s32>(LineOf(seen) - line) > 0) return;
    } while (!Strova::System::AtomicCompareExchange(stamp, seen, StampOf(line) | kFilling, Strova::System::kAcquireRelease, Strova::System::kRelaxed));
    StoreItem(ring.items[line % Detail::Ring::kSlots], item);
    Strova::System::AtomicStore(stamp, StampOf(line), Strova::System::kRelease);
}

// Lines hold wide texts as single bytes (their characters up to 255) beside narrow texts
// that are UTF-8 already; the file is read as UTF-8, so a byte that starts no well-formed
// UTF-8 character is written as the character it stands for.
u32 Utf8Length(const u8* s, u32 n)
{
    const u8 c = s[0];
    if (c < 0x80) return 1;
    u32 length = 0;
    u8 low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    }
    if (length == 0 || length > n) return 0;
    if (s[1] < low || s[1] > high) return 0;
    for (u32 k = 2; k < length; ++k)
        if (s[k] < 0x80 || s[k] > 0xBF) return 0;
    return length;
}

void WriteText(const Library::FileOutput& output, Object& file, const char* data, u32 size)
{
    const u8* bytes = reinterpret_cast<const u8*>(data);
    char buffer[256];
    u32 used = 0;
    for (u32 i = 0; i < size;)
    {
        if (used + 4 > sizeof buffer)
        {
            output.write(file, buffer, used);
            used = 0;
        }
        if (const u32 length = Utf8Length(bytes + i, size - i))
        {
            for (u32 k = 0; k < length; ++k)
                buffer[used++] = data[i + k];
            i += length;
            continue;
        }
        buffer[used++] = static_cast<char>(0xC0 | (bytes[i] >> 6));
        buffer[used++] = static_cast<char>(0x80 | (bytes[i] & 0x3F));
        ++i;
    }
    if (used) output.write(file, buffer, used);
}

void WriteFile(Key key, const ArrayViewOfType<const char>& text)
{
    Library& library = TheLibrary();
    std::lock_guard<std::mutex> lock(FileGuard());
    if (!g_fileOpen) return;
    Object& file = *library.file;
    const auto write = library.output.write;
    if (const Array<char>* label = library.labels.SearchValue(key)) write(file, label->GetData(), label->GetSize());
    WriteText(library.output, file, text.data, text.size);
    write(file, kEOL.data, kEOL.size);
}

template <bool kRing, bool kDebugLog, bool kFile> constexpr OutputRoutine Routine()
{
    return &Library::Output<kRing, kDebugLog, kFile>;
}

void BindAll(u8 mask)
{
    for (Namespace* channel = Namespace::st_first; channel; channel = channel->next)
        channel->Bind(Library::kFunctions[channel->flags & mask & 7]);
}
} // namespace

template <bool kRing, bool kDebugLog, bool kFile>
void Library::Output(Key key, LogType type, const ArrayViewOfType<const char>& text)
{
    if constexpr (kRing) WriteRing(key, type, text);
    // Lines built by Print are terminated.
    if constexpr (kDebugLog) System::DebugLog(text.data);
    if constexpr (kFile) WriteFile(key, text);
}

constinit Detail::Ring Library::st_queue{};

constinit const OutputRoutine Library::kFunctions[8] = {
    Routine<false, false, false>(), Routine<true, false, false>(), Routine<false, true, false>(),
    Routine<true, true, false>(),   Routine<false, false, true>(), Routine<true, false, true>(),
    Routine<false, true, true>(),   Routine<true, true, true>(),
};

template void Library::Output<false, false, false>(Key, LogType, const ArrayViewOfType<const char>&);
template void Library::Output<true, false, false>(Key, LogType, const ArrayViewOfType<const char>&);
template void Library::Output<false, true, false>(Key, LogType, const ArrayViewOfType<const char>&);
template void Library::Output<true, true, false>(Key, LogType, const ArrayViewOfType<const char>&);
template void Library::Output<false, false, true>(Key, LogType, const ArrayViewOfType<const char>&);
template void Library::Output<true, false, true>(Key, LogType, const ArrayViewOfType<const char>&);
template void Library::Output<false, true, true>(Key, LogType, const ArrayViewOfType<const char>&);
template void Library::Output<true, true, true>(Key, LogType, const ArrayViewOfType<const char>&);

namespace Detail
{
const Ring* const queue = &Library::st_queue;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Valid before the library exists: its storage reads as zeros until then.
const u32* const state = reinterpret_cast<const u32*>(Holder::Statics::st_bytes + offsetof(Library, state));
#pragma GCC diagnostic pop

double GetHighResTimeNull() { return 0.0; }

double (*GetHighResTime)() = &GetHighResTimeNull;

bool CopyLine(u32 line, Item& out)
{
    const u32 age = System::AtomicLoad(Library::st_queue.count) - line;
    if (age == 0 || age > Ring::kSlots) return false;
    const u64& stamp = Library::st_queue.stamps[line % Ring::kSlots];
    if (Strova::System::AtomicLoad(stamp, Strova::System::kAcquire) != StampOf(line)) return false;
    LoadItem(Library::st_queue.items[line % Ring::kSlots], out);
    // A writer may have taken the slot for a newer line meanwhile: the copy is then torn.
    return Strova::System::AtomicLoad(stamp, Strova::System::kAcquire) == StampOf(line);
}
} // namespace Detail

namespace
{
void SetClock(double (*clock)()) { Strova::System::AtomicStore(Detail::GetHighResTime, clock, Strova::System::kRelease); }

double ReadClock() { return Strova::System::AtomicLoad(Detail::GetHighResTime, Strova::System::kAcquire)(); }
} // namespace

// Channels are built by static initialisers of other units, possibly before this one's:
// everything they touch here is constant-initialised.
Namespace::Namespace(const ArrayViewOfType<const char>& channelName, u8 channelFlags)
    : key(Djb2(std::string_view(channelName.data, channelName.size))), name(channelName), flags(channelFlags),
      output(Routine<false, false, false>())
{
    if (st_previous)
        st_previous->next = this;
    else
        st_first = this;
    st_previous = this;
}

Namespace::~Namespace()
{
    // The profilers stay alive; they only lose their channel.
    while (Profiler* profiler = profilers.GetLast())
        profilers.Detach(*profiler);
}

void Library::BindOutput() { BindAll(st_output_flags); }

void Library::InitOutput(Namespace& channel) { channel.Bind(kFunctions[channel.flags & kOutputRing]); }

Library::Library(Object& ownerObject) : owner(ownerObject)
{
    for (Namespace* channel = Namespace::st_first; channel; channel = channel->next)
        labels.Insert(channel->key, Enclose(Array<char>(channel->name), '[', ']'));
}

Library::~Library()
{
    // Silence the channels before the file goes, so no line is written into a dead file.
    st_output_flags = 0;
    BindAll(0);
    SetClock(&Detail::GetHighResTimeNull);
    // A writer may still hold the file routine: everything it reads is emptied under its lock.
    std::lock_guard<std::mutex> lock(FileGuard());
    g_fileOpen = false;
    file = Reference<Object>();
    output = FileOutput();
    labels.Clear();
}

namespace Detail
{
Library& Enable(Object& owner, Object& file, const Library::FileOutput& output, bool real)
{
    Library& library = Holder::Acquire(owner);
    // A library that someone holds is returned as it is; the file is not touched, so a file
    // that only the caller knows of stays the caller's.
    if (library.GetRetainCount() != 0) return library;
    {
        std::lock_guard<std::mutex> lock(FileGuard());
        library.file = &file;
        library.output = output;
        g_fileOpen = true;
        // The lines still in the ring, oldest first, each once and without a label.
        const u32 count = System::AtomicLoad(Library::st_queue.count);
        u32 line = count > Detail::Ring::kSlots ? count - Detail::Ring::kSlots : 0;
        Detail::Item item;
        for (; line != count; ++line)
        {
            if (!Detail::CopyLine(line, item)) continue;
            WriteText(output, file, item.text, item.length);
            output.write(file, kEOL.data, kEOL.size);
        }
    }
    Library::st_output_flags = real ? kOutputRing | kOutputFile : kOutputRing;
    Library::BindOutput();
    SetClock(&System::GetHighResTime);
    return library;
}
} // namespace Detail

bool Enabled() { return Holder::IsAwake(); }

void FlushFileOutput()
{
    if (!Holder::IsAwake()) return;
    std::lock_guard<std::mutex> lock(FileGuard());
    Library& library = TheLibrary();
    if (library.output.sync) library.output.sync(*library.file);
}

ArrayViewOfType<const char> GetTypeName(const Object& object)
{
    // Demangled once per class; the texts live until the process ends.
    static std::mutex guard;
    static std::unordered_map<std::type_index, const char*>* names =
        new std::unordered_map<std::type_index, const char*>();
    const char* text;
    {
        std::lock_guard<std::mutex> lock(guard);
        const std::type_info& type = typeid(object);
        auto found = names->find(type);
        if (found == names->end())
            found = names->emplace(type, Strova::Detail::DemangleTypeName(type.name())).first;
        text = found->second;
    }
    return Detail::TrimTypeName(MakeView(text));
}

namespace Detail
{
ArrayViewOfType<const char> TrimTypeName(ArrayViewOfType<const char> name)
{
    // A leading word of five or six letters and its space ("class ", "struct ") goes.
    if (name.size >= 7)
    {
        if (name.data[5] == ' ') return name.Sub(6, name.size - 6);
        if (name.data[6] == ' ') return name.Sub(7, name.size - 7);
    }
    return name;
}
} // namespace Detail

Profiler::Profiler(Namespace& channel, const ArrayViewOfType<const char>& profilerName, u32 digits)
    : precision(digits), m_channel(&channel)
{
    length = static_cast<u8>(profilerName.size < kNameLength ? profilerName.size : kNameLength);
    if (length) std::memcpy(name, profilerName.data, length);
    channel.profilers.Append(*this);
    Reset();
}

Profiler::~Profiler()
{
    // A profiler whose channel already ended is in no list and has no channel to tell.
    if (GetList()) ++m_channel->changes;
}

void Profiler::Touch()
{
    if (GetList()) ++m_channel->changes;
    ++changes;
}

void Profiler::AddSample(double duration)
{
    const double d = static_cast<double>(static_cast<float>(duration));
    ++samples;
    if (d < minimum) minimum = d;
    if (d > maximum) maximum = d;
    latest = d;
    total += d;
    Touch();
}

void Profiler::Reset()
{
    samples = 0;
    minimum = 4294967295.0;
    maximum = -4294967295.0;
    latest = 0.0;
    total = 0.0;
    state = 0;
    Touch();
}

Profiler::Scope::Scope(Profiler& profiler) : m_profiler(profiler), m_start(ReadClock()) {}

Profiler::Scope::~Scope() { m_profiler.AddSample(ReadClock() - m_start); }
} // namespace Strova::Debug
