/*
 * Sets up the core library during static initialisation, in storage whose member addresses can be
 * computed before the object there is built. One static initialiser publishes those addresses
 * through global pointers, records the thread, the times and the random seed, and acquires the
 * library last. It then holds a reference, so the library stays built until that initialiser is
 * destroyed.
 */
#include "strova/core/library.h"

#include "strova/core/the.h"
#include "strova/system/base/debug_log.h"
#include "strova/system/base/time.h"

#include <atomic>

#ifndef TESSALINE_BUILD_TIME
#define TESSALINE_BUILD_TIME 0
#endif

namespace Strova
{
namespace
{
class SystemAllocator final : public Detail::Allocator
{
public:
    ~SystemAllocator() override
    {
        if (m_count != 0) System::DebugLog("*** MEMORY LEAKS DETECTED *** ");
    }
    u32 GetAllocationCount() const override { return m_count; }

private:
    u32 m_count = 0;
};

class Library : public Object
{
public:
    Library() : m_nullText(m_allocator), m_nullWideText(m_allocator) {}
    ~Library() override { m_initialised = false; }

    // Declared before the texts, which are constructed with it: members are built in this order
    // and destroyed in reverse, so the allocator outlives both.
    SystemAllocator m_allocator;
    bool m_initialised = true;
    ObjectOf<Array<char>> m_nullText;
    ObjectOf<Array<wchar_t>> m_nullWideText;
};

using TheLibrary = Detail::The<Library>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
unsigned char* LibraryBytes() { return TheLibrary::Statics::st_bytes; }
template <class M> M* MemberAt(std::size_t offset) { return reinterpret_cast<M*>(LibraryBytes() + offset); }
#pragma GCC diagnostic pop

// Addresses inside the library's static storage, valid before it is built.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::size_t kAllocatorOffset = offsetof(Library, m_allocator);
constexpr std::size_t kFlagOffset = offsetof(Library, m_initialised);
constexpr std::size_t kTextOffset = offsetof(Library, m_nullText);
constexpr std::size_t kWideTextOffset = offsetof(Library, m_nullWideText);
#pragma GCC diagnostic pop

struct CoreInitialiser
{
    CoreInitialiser()
    {
        kIsInitalised = MemberAt<bool>(kFlagOffset);
        Detail::kStandardAllocator = MemberAt<SystemAllocator>(kAllocatorOffset);
        kMainThreadID = System::GetThreadID();
        kBuildTime = static_cast<u64>(TESSALINE_BUILD_TIME);
        kStartupTime = System::GetTime();
        // Keeps the low 32 bits of the start time: 0x100000005 gives the seed 5.
        Detail::gRandomState = static_cast<u32>(kStartupTime);
        auto* text = MemberAt<ObjectOf<Array<char>>>(kTextOffset);
        auto* wideText = MemberAt<ObjectOf<Array<wchar_t>>>(kWideTextOffset);
        Detail::NullInstance<ObjectOf<Array<char>>>::instance = text;
        Detail::NullInstance<ObjectOf<Array<wchar_t>>>::instance = wideText;
        // NullInstance has a separate pointer for each exact type, so the same text is published
        // again as its Array base.
        Detail::NullInstance<Array<char>>::instance = static_cast<Array<char>*>(text);
        Detail::NullInstance<Array<wchar_t>>::instance = static_cast<Array<wchar_t>*>(wideText);
        // Built before any other unit's initialisers allocate.
        m_hold = AquireLibrary();
    }
    Reference<Object> m_hold;
};
} // namespace

// Constant initial values are in place before any constructor runs, so they cannot overwrite what
// CoreInitialiser stores.
bool* kIsInitalised = nullptr;
System::ThreadID kMainThreadID = nullptr;
u64 kBuildTime = 0;
u64 kStartupTime = 0;

namespace Detail
{
Allocator* kStandardAllocator = nullptr;
u32 gRandomState = 0;

// Must not be called before CoreInitialiser has set the pointer, which is null until then.
Allocator& GetGlobalAllocator() { return *kStandardAllocator; }
} // namespace Detail

namespace
{
// Runs after the class records and the null object, which have priority 101, and before
// initialisers without a priority.
__attribute__((init_priority(102))) CoreInitialiser g_coreInitialiser;
}

Reference<Object> AquireLibrary() { return Reference<Object>(&TheLibrary::Acquire()); }

// Goes to the storage directly, so it does not depend on kIsInitalised being set.
bool& IsInitalised() { return *MemberAt<bool>(kFlagOffset); }

bool IsLibraryAwake() { return TheLibrary::IsAwake(); }
} // namespace Strova
