/*
 * Exercises the Audio Unit's properties the way a host does: each call goes through a procedure
 * looked up by selector on an open instance. The results are checked in three places: the returned
 * status and data, the notifications gathered in m_heard, and the calls the product's client
 * logged in The(). Listen appends to the vector registered with it, so the entries show which
 * notifications came and in what order. Tests that compare the client's whole log clear it first,
 * since opening an instance writes to it too. The last test needs no instance and checks the
 * CoreFoundation strings and numbers the properties rely on.
 */
#include "wrappers/au/tests/au_fixture.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <dlfcn.h>

namespace AuTest
{
namespace
{
// The helpers act on whatever instance m_block holds at the time of the call, so a test may reopen
// or swap it and they follow. The instance left in m_block is the one TearDown closes.
class AuProperties : public AuFixture
{
protected:
    void SetUp() override
    {
        // The base goes first: the product's settings must be in place before Open makes a client
        // that reads them.
        AuFixture::SetUp();
        m_block = Open();
        // A fatal failure here makes googletest skip the test's body but still run TearDown, so
        // TearDown has to cope with a null m_block. The same holds for a test whose own reopening
        // fails.
        ASSERT_NE(m_block, nullptr);
    }
    void TearDown() override
    {
        if (m_block) Close(m_block);
        AuFixture::TearDown();
    }
    OSStatus Info(UInt32 id, UInt32 scope, UInt32* size, Boolean* writable, UInt32 element = 0)
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, UInt32*, Boolean*);
        // Lookup returns an untyped procedure, so the compiler cannot check F against it: the
        // argument types and their order must match the selector. The interface block itself is
        // passed as the instance's storage.
        return Method<F>(m_block, kAudioUnitGetPropertyInfoSelect)(m_block, id, scope, element, size, writable);
    }
    OSStatus Get(UInt32 id, UInt32 scope, UInt32 element, void* data, UInt32 size)
    {
        return GetProperty(m_block, id, scope, element, data, size);
    }
    // Sends the address of the value and, by default, the size of T. A CoreFoundation reference
    // therefore travels as a pointer to the reference. Name T where the argument's own type would
    // differ from what the property takes, as with nullptr.
    template <class T> OSStatus Set(UInt32 id, UInt32 scope, UInt32 element, const T& value, UInt32 size = sizeof(T))
    {
        using F = OSStatus (*)(void*, UInt32, UInt32, UInt32, const void*, UInt32);
        return Method<F>(m_block, kAudioUnitSetPropertySelect)(m_block, id, scope, element, &value, size);
    }
    void ListenTo(UInt32 id)
    {
        using F = OSStatus (*)(void*, UInt32, AudioUnitPropertyListenerProc, void*);
        // A fatal failure in this helper only leaves the helper; the test goes on. The listener
        // keeps the address of m_heard, which as a fixture member outlives the instance closed in
        // TearDown.
        ASSERT_EQ(Method<F>(m_block, kAudioUnitAddPropertyListenerSelect)(m_block, id, &Listen, &m_heard), 0);
    }
    // Leaves the reference count alone: a caller that owns the string still has to release it.
    std::string Text(CFStringRef text)
    {
        char buffer[256] = {};
        EXPECT_TRUE(CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8));
        return buffer;
    }
    SInt32 Number(CFDictionaryRef info, const char* key)
    {
        // Only the key is created here and released below. The number is borrowed from the
        // dictionary and must not be released.
        CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
        SInt32 value = -1;
        EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(info, k)), kCFNumberSInt32Type, &value));
        CFRelease(k);
        return value;
    }

    AudioComponentPlugInInterface* m_block = nullptr;
    std::vector<std::string> m_heard;
};

// The expected answer for one property in one scope. A size of 0 stands for a known property with
// nothing to give in that scope: the call still succeeds.
struct InfoCase
{
    UInt32 id;
    UInt32 scope;
    UInt32 size;
    bool writable;
};

TEST_F(AuProperties, InfoAnswersSizeAndWritabilityByScope)
{
    const InfoCase cases[] = {
        {0, 0, 8, true},     {1, 1, 16, true},    {2, 2, 8, true},      {3, 0, 32, false},  {3, 1, 0, false},
        {4, 0, 104, false},  {8, 1, 40, true},    {11, 2, 4, false},    {12, 0, 8, false},  {12, 1, 0, false},
        {13, 0, 4, false},   {14, 0, 4, true},    {14, 1, 0, false},    {22, 0, 4, false},  {22, 2, 0, false},
        {23, 1, 16, true},   {27, 0, 32, true},   {28, 0, 16, true},    {29, 0, 4, true},   {30, 1, 8, false},
        {31, 0, 16, false},  {31, 1, 0, false},   {36, 4, 16, true},    {1000, 0, 4, false}, {1000, 1, 0, false},
        {64000, 0, 8, false},
    };
    for (const InfoCase& c : cases)
    {
        // No row expects 99, so a call that reported success without writing the size would fail
        // the comparison. In the same way 9 counts as writable, so rows that expect false need a
        // real write.
        UInt32 size = 99;
        Boolean writable = 9;
        EXPECT_EQ(Info(c.id, c.scope, &size, &writable), 0) << c.id;
        EXPECT_EQ(size, c.size) << c.id << " scope " << c.scope;
        EXPECT_EQ(writable != 0, c.writable) << c.id << " scope " << c.scope;
    }
    // Both out-pointers are optional.
    EXPECT_EQ(Info(8, 0, nullptr, nullptr), 0);
    // Get in a scope of size 0 is refused and writes nothing.
    UInt32 ids[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(Get(3, 1, 0, ids, sizeof ids), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(ids[0], 7u);
    // The product has 8 parameters by default, so the list takes 8 * 4 = 32 bytes, just what the
    // array holds. The 28 bytes tried below are one identifier short.
    EXPECT_EQ(Get(3, 0, 0, ids, sizeof ids), 0);
    for (UInt32 i = 0; i < 8; ++i)
        EXPECT_EQ(ids[i], i);
    // Too small a size, a null data pointer.
    EXPECT_EQ(Get(3, 0, 0, ids, 28), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(Get(2, 0, 0, nullptr, 8), kAudioUnitErr_InvalidProperty);
    // Maximum frames is writable only in the global scope.
    EXPECT_EQ(Set<UInt32>(14, 1, 0, 512), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(Set<UInt32>(14, 0, 0, 512), 0);
    UInt32 frames = 0;
    EXPECT_EQ(Get(14, 0, 0, &frames, 4), 0);
    EXPECT_EQ(frames, 512u);
}

TEST_F(AuProperties, UnsupportedIdentifiersFailAllThreeCalls)
{
    for (UInt32 id : {16u, 20u, 21u, 24u, 5u, 999u, 64001u})
    {
        UInt32 size = 0;
        Boolean writable = 0;
        // Larger than every size in the table of the test above, so a refusal cannot come from a
        // buffer that is too small.
        unsigned char buffer[128] = {};
        EXPECT_EQ(Info(id, 0, &size, &writable), kAudioUnitErr_InvalidProperty) << id;
        EXPECT_EQ(Get(id, 0, 0, buffer, sizeof buffer), kAudioUnitErr_InvalidProperty) << id;
        EXPECT_EQ(Set(id, 0, 0, buffer), kAudioUnitErr_InvalidProperty) << id;
    }
    // Set-only properties refuse a get.
    unsigned char buffer[32] = {};
    for (UInt32 id : {1u, 23u, 27u})
        EXPECT_EQ(Get(id, 0, 0, buffer, sizeof buffer), kAudioUnitErr_InvalidProperty) << id;
}

TEST_F(AuProperties, StreamFormatIsStereoFloatAndTakesOnlyTheRate)
{
    AudioStreamBasicDescription format{};
    ASSERT_EQ(Get(8, kAudioUnitScope_Output, 0, &format, sizeof format), 0);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mFormatID, 0x6C70636Du);
    EXPECT_EQ(format.mFormatFlags, 0x29u);
    // Two channels of 32 bits but only 4 bytes a frame: the channels are not interleaved, and the
    // byte counts describe one channel's buffer.
    EXPECT_EQ(format.mBytesPerPacket, 4u);
    EXPECT_EQ(format.mFramesPerPacket, 1u);
    EXPECT_EQ(format.mBytesPerFrame, 4u);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    EXPECT_EQ(format.mBitsPerChannel, 32u);
    EXPECT_EQ(format.mReserved, 0u);
    // No channels in the global scope.
    EXPECT_EQ(Get(8, kAudioUnitScope_Global, 0, &format, sizeof format), kAudioUnitErr_InvalidProperty);

    // Both are watched because a rate set through either property is one shared state. A single
    // change below is told for each identifier in scopes 1 and 2, which makes four entries.
    for (UInt32 id : {8u, 2u})
        ListenTo(id);
    The().log.clear();
    // The refused format also carries a new rate. Neither the listeners nor the client's log may
    // show 96000, so a refusal takes over no part of the format.
    AudioStreamBasicDescription mono = format;
    mono.mChannelsPerFrame = 1;
    mono.mSampleRate = 96000;
    EXPECT_EQ(Set(8, kAudioUnitScope_Output, 0, mono), kAudioUnitErr_InvalidProperty);
    EXPECT_TRUE(m_heard.empty());

    // The channel count stays at two, so the format is accepted, but only its rate is used:
    // reading it back gives 48000 with the old format identifier and 32 bits. The set is in the
    // output scope and the read in the input scope, as both share the rate.
    AudioStreamBasicDescription other = format;
    other.mFormatID = 0x696E7420; // "int "
    other.mBitsPerChannel = 16;
    other.mSampleRate = 48000;
    EXPECT_EQ(Set(8, kAudioUnitScope_Output, 0, other), 0);
    const std::vector<std::string> heard{"8/1/0", "2/1/0", "8/2/0", "2/2/0"};
    EXPECT_EQ(m_heard, heard);
    EXPECT_EQ(The().log, std::vector<std::string>{"OnSetSampleRate 48000"});
    ASSERT_EQ(Get(8, kAudioUnitScope_Input, 0, &format, sizeof format), 0);
    EXPECT_EQ(format.mSampleRate, 48000.0);
    EXPECT_EQ(format.mFormatID, 0x6C70636Du);
    EXPECT_EQ(format.mBitsPerChannel, 32u);
    // The same rate again changes nothing.
    EXPECT_EQ(Set<Float64>(2, 0, 0, 48000.0), 0);
    EXPECT_EQ(m_heard.size(), 4u);
}

// A rate the client could not take as a number of frames a second is refused by both properties:
// the instance keeps its rate and tells no one.
TEST_F(AuProperties, RatesThatAreNoRateAreRefused)
{
    for (UInt32 id : {8u, 2u})
        ListenTo(id);
    The().log.clear();
    // NaN needs its own place because it compares false with every bound. 1e39 and 1e300 are
    // finite as doubles but lie past the largest float, about 3.4e38, so they could not reach
    // OnSetSampleRate as finite numbers.
    const double refused[] = {0.0, -48000.0, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e39, 1e300};
    for (double rate : refused)
    {
        SCOPED_TRACE(rate);
        EXPECT_EQ(Set<Float64>(2, 0, 0, rate), kAudioUnitErr_InvalidProperty);
        AudioStreamBasicDescription format{};
        ASSERT_EQ(Get(8, kAudioUnitScope_Output, 0, &format, sizeof format), 0);
        // Only the rate differs from the format just read, so nothing else in it can be the cause
        // of the refusal.
        format.mSampleRate = rate;
        EXPECT_EQ(Set(8, kAudioUnitScope_Output, 0, format), kAudioUnitErr_InvalidProperty);
        Float64 now = 0;
        ASSERT_EQ(Get(2, 0, 0, &now, sizeof now), 0);
        EXPECT_EQ(now, 44100.0);
    }
    // Seven rates through two properties make 14 refused calls, none of which may reach a listener
    // or the client.
    EXPECT_TRUE(m_heard.empty());
    EXPECT_TRUE(The().log.empty());
    // The largest rate a float holds is still one.
    EXPECT_EQ(Set<Float64>(2, 0, 0, double(FLT_MAX)), 0);
    EXPECT_EQ(The().log, std::vector<std::string>{"OnSetSampleRate 3.40282e+38"});
}

TEST_F(AuProperties, ElementNamesCountsAndChannelLayouts)
{
    struct NameCase
    {
        UInt32 scope, element;
        const char* name;
    };
    // Element e is named after channels 2e + 1 and 2e + 2, so element 2 gives "5+6". Scopes other
    // than input and output have no word in front, which leaves the leading space. The name comes
    // from the number alone: the product has two outputs here, yet output element 1 is named.
    for (const NameCase& c : {NameCase{1, 0, "Input 1+2"}, NameCase{2, 1, "Output 3+4"}, NameCase{0, 0, " 1+2"},
                              NameCase{4, 2, " 5+6"}})
    {
        CFStringRef name = nullptr;
        ASSERT_EQ(Get(30, c.scope, c.element, &name, 8), 0);
        EXPECT_EQ(Text(name), c.name);
        // The caller gets the only reference and has to release it.
        EXPECT_EQ(CFGetRetainCount(name), 1);
        CFRelease(name);
    }
    UInt32 count = 9;
    EXPECT_EQ(Get(11, 1, 0, &count, 4), 0);
    // Two input channels form one stereo element. The global scope answers 0 and still succeeds.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(Get(11, 0, 0, &count, 4), 0);
    EXPECT_EQ(count, 0u);
    AUChannelInfo layout{};
    EXPECT_EQ(Get(13, 0, 0, &layout, 4), 0);
    EXPECT_EQ(layout.inChannels, 2);
    EXPECT_EQ(layout.outChannels, 2);
    EXPECT_EQ(Get(13, 1, 0, &layout, 4), kAudioUnitErr_InvalidProperty);
}

TEST_F(AuProperties, ParameterInformationCutsNamesAndRefusesUnknownParameters)
{
    // The instance is opened again after the name is set, so the test does not depend on when an
    // instance reads its parameter names.
    Close(m_block);
    The().parameterName = std::string(60, 'n');
    m_block = Open();
    ASSERT_NE(m_block, nullptr);
    AudioUnitParameterInfo info;
    // The pattern shows up any field the call leaves unwritten: the nulls and zeros expected below
    // must have been stored. After the refused calls further down it shows the reverse, that
    // nothing was written.
    std::memset(&info, 0x5A, sizeof info);
    ASSERT_EQ(Get(4, 0, 3, &info, sizeof info), 0);
    // The name field holds 52 bytes, so 51 remain beside the terminator. The product's 60 letters
    // are cut there.
    EXPECT_EQ(std::strlen(info.name), 51u);
    EXPECT_EQ(std::string(info.name), std::string(51, 'n'));
    EXPECT_EQ(info.flags, 0xD0000000u);
    EXPECT_EQ(info.unitName, nullptr);
    EXPECT_EQ(info.cfNameString, nullptr);
    EXPECT_EQ(info.clumpID, 0u);
    EXPECT_EQ(info.unit, 0u);
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    EXPECT_EQ(info.defaultValue, 0.0f);

    std::memset(&info, 0x5A, sizeof info);
    // Parameters 0 to 7 exist, so 8 is the first unknown one.
    EXPECT_EQ(Get(4, 0, 8, &info, sizeof info), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(Get(4, 0, 0xFFFFFFFFu, &info, sizeof info), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(static_cast<unsigned char>(info.name[0]), 0x5Au);
}

// A user's label in UTF-8 (a macro's) is cut before a character the 51 bytes would split: the
// host's name stays valid text. Parameter 3's name is the product's text and "3".
TEST_F(AuProperties, ParameterNamesAreCutBetweenCharacters)
{
    struct Case
    {
        std::string text, name;
    };
    const std::string n49(49, 'n'), n50(50, 'n');
    // The limit is 51 bytes. 49 letters and a two-byte character end exactly there and stay whole;
    // 49 letters and a three-byte character would need 52, so the character goes and 49 bytes
    // remain. 47 letters and a four-byte character fit as well.
    for (const Case& c : {Case{n50 + "\u00E9", n50}, Case{n49 + "\u20AC", n49}, Case{n49 + "\u00E9", n49 + "\u00E9"},
                          Case{n49 + "n\U0001F600", n50}, Case{n49.substr(2) + "\U0001F600", n49.substr(2) + "\U0001F600"},
                          // Bytes that make no character are cut where they are.
                          Case{std::string(60, '\x80'), std::string(51, '\x80')}})
    {
        Close(m_block);
        The().parameterName = c.text;
        m_block = Open();
        ASSERT_NE(m_block, nullptr);
        AudioUnitParameterInfo info;
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_EQ(Get(4, 0, 3, &info, sizeof info), 0);
        EXPECT_EQ(std::string(info.name), c.name) << c.text;
    }
}

TEST_F(AuProperties, ClassInformationCarriesTheChunkAndRestoresIt)
{
    // Set after the instance was opened, so the dictionary has to ask the client for its chunk at
    // the time of the get.
    The().chunk = {9, 8, 7, 6};
    CFDictionaryRef info = nullptr;
    ASSERT_EQ(Get(0, 0, 0, &info, 8), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(CFDictionaryGetCount(info), 6);
    const char* order[] = {"version", "type", "manufacturer", "subtype", "name", "data"};
    // Lookup by key cannot show order, so the keys are read by position.
    for (CFIndex i = 0; i < 6; ++i)
        EXPECT_EQ(Text(static_cast<CFStringRef>(TsCFDictionaryGetKeyAt(info, i))), order[i]);
    EXPECT_EQ(Number(info, "version"), 1);
    EXPECT_EQ(Number(info, "type"), 0x61756D75);
    EXPECT_EQ(Number(info, "manufacturer"), 0x5175625F);
    EXPECT_EQ(Number(info, "subtype"), 0x7473696E);
    CFStringRef nameKey = CFStringCreateWithCString(nullptr, "name", kCFStringEncodingUTF8);
    EXPECT_EQ(Text(static_cast<CFStringRef>(CFDictionaryGetValue(info, nameKey))), "Default");
    CFRelease(nameKey);
    CFStringRef dataKey = CFStringCreateWithCString(nullptr, "data", kCFStringEncodingUTF8);
    // Borrowed from info: it stays valid until info is released at the end and has no release of
    // its own.
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(info, dataKey));
    ASSERT_EQ(CFDataGetLength(data), 4);
    EXPECT_EQ(std::vector<u8>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + 4), The().chunk);

    // Into a second instance: the chunk, then the present preset's and the parameter list's listeners.
    AudioComponentPlugInInterface* second = Open();
    ASSERT_NE(second, nullptr);
    // From here the helpers reach the fresh instance, and TearDown closes it. The first instance
    // is now in second and is closed at the end of the test.
    std::swap(second, m_block);
    ListenTo(36);
    ListenTo(3);
    EXPECT_EQ(Set(0, 0, 0, info), 0);
    EXPECT_EQ(The().storedChunk, The().chunk);
    EXPECT_EQ(m_heard, (std::vector<std::string>{"36/0/0", "3/0/0"}));

    // Without "data", or not a dictionary: refused, nothing changes.
    m_heard.clear();
    The().storedChunk.clear();
    CFMutableDictionaryRef empty = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    EXPECT_EQ(Set(0, 0, 0, empty), kAudioUnitErr_InvalidProperty);
    // "data" that is no data object.
    CFDictionarySetValue(empty, dataKey, dataKey);
    EXPECT_EQ(Set(0, 0, 0, empty), kAudioUnitErr_InvalidProperty);
    // A data object arrives as an untyped reference just like a dictionary, so the property has to
    // check the type before looking up keys.
    EXPECT_EQ(Set<CFTypeRef>(0, 0, 0, data), kAudioUnitErr_InvalidProperty);
    // The data pointer is valid here; the reference it points to is null.
    EXPECT_EQ(Set<CFTypeRef>(0, 0, 0, nullptr), kAudioUnitErr_InvalidProperty);
    EXPECT_TRUE(m_heard.empty());
    EXPECT_TRUE(The().storedChunk.empty());
    CFRelease(empty);
    CFRelease(dataKey);
    CFRelease(info);
    Close(second);
}

TEST_F(AuProperties, OneListenerPerIdentifierRemovedWhateverTheProcedure)
{
    ListenTo(14);
    std::vector<std::string> other;
    using Add = OSStatus (*)(void*, UInt32, AudioUnitPropertyListenerProc, void*);
    using Remove = OSStatus (*)(void*, UInt32, AudioUnitPropertyListenerProc, void*);
    // The second registration reports success but does not replace or join the first: the change
    // below reaches m_heard alone.
    EXPECT_EQ(Method<Add>(m_block, kAudioUnitAddPropertyListenerSelect)(m_block, 14, &Listen, &other), 0);
    EXPECT_EQ(Set<UInt32>(14, 0, 0, 256), 0);
    EXPECT_EQ(m_heard, std::vector<std::string>{"14/0/0"});
    EXPECT_TRUE(other.empty());
    // The null procedure and user data match nothing that was registered, so removal goes by the
    // identifier alone.
    EXPECT_EQ(Method<Remove>(m_block, kAudioUnitRemovePropertyListenerWithUserDataSelect)(m_block, 14, nullptr, nullptr), 0);
    EXPECT_EQ(Set<UInt32>(14, 0, 0, 128), 0);
    EXPECT_EQ(m_heard.size(), 1u);
}

TEST_F(AuProperties, PresetsLatencyAndTheCocoaViewInformation)
{
    // The 7 must be overwritten with preset number 0. The returned name is the caller's to
    // release.
    AUPreset preset{7, nullptr};
    ASSERT_EQ(Get(36, kAudioUnitScope_Part, 0, &preset, sizeof preset), 0);
    EXPECT_EQ(preset.presetNumber, 0);
    EXPECT_EQ(Text(preset.presetName), "Default");
    CFRelease(preset.presetName);
    EXPECT_EQ(Get(28, kAudioUnitScope_Input, 0, &preset, sizeof preset), kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(Set(28, 0, 0, AUPreset{3, nullptr}), 0);

    ListenTo(12);
    // The listener is called before the report returns. At the default rate, 441 frames / 44100 =
    // 0.01 seconds of latency.
    UnitOf(m_block).ReportProcessingDelay(441);
    EXPECT_EQ(m_heard, std::vector<std::string>{"12/0/0"});
    Float64 latency = 0;
    EXPECT_EQ(Get(12, 0, 0, &latency, 8), 0);
    EXPECT_DOUBLE_EQ(latency, 0.01);

    AudioUnitCocoaViewInfo view{};
    ASSERT_EQ(Get(31, 0, 0, &view, sizeof view), 0);
    EXPECT_EQ(Text(view.mCocoaAUViewClass[0]), "AudioUnittsinV2_PluginViewFactory");
    char path[4096] = {};
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(view.mCocoaAUViewBundleLocation, true,
                                                 reinterpret_cast<UInt8*>(path), sizeof path));
    // The folder of the library that holds the wrapper.
    Dl_info self{};
    ASSERT_TRUE(dladdr(reinterpret_cast<const void*>(&AudioUnitFactory), &self));
    // Keeps everything up to and including the last slash, as the bundle's path ends in one:
    // "/a/b/lib.so" becomes "/a/b/".
    std::string folder = self.dli_fname;
    folder = folder.substr(0, folder.rfind('/') + 1);
    EXPECT_EQ(std::string(path), folder);
    CFRelease(view.mCocoaAUViewBundleLocation);
    CFRelease(view.mCocoaAUViewClass[0]);
}

TEST_F(AuProperties, HostCallbacksAndRenderCallbackNotifyTheirListeners)
{
    ListenTo(23);
    ListenTo(27);
    // The notification repeats the scope and element of the set call, hence "23/1/3". A null
    // procedure is accepted.
    EXPECT_EQ(Set(23, kAudioUnitScope_Input, 3, AURenderCallbackStruct{nullptr, this}), 0);
    EXPECT_EQ(Set(27, kAudioUnitScope_Global, 0, HostCallbackInfo{}), 0);
    EXPECT_EQ(m_heard, (std::vector<std::string>{"23/1/3", "27/0/0"}));
    UInt32 inPlace = 5;
    // The property is kept as a flag: 7 goes in and 1 is read back.
    EXPECT_EQ(Set<UInt32>(29, 0, 0, 7), 0);
    EXPECT_EQ(Get(29, 0, 0, &inPlace, 4), 0);
    EXPECT_EQ(inPlace, 1u);
}

TEST(AuCoreFoundation, MacRomanTextAndNumbers)
{
    // Every object made below has to be released for the count to return to this value at the end.
    const long before = TsCFLiveObjects();
    const UInt8 roman[] = {'A', 0x80, 0xA5, 0xDB, 0xF0, 0xFF};
    CFStringRef text = CFStringCreateWithBytes(nullptr, roman, sizeof roman, kCFStringEncodingMacRoman, false);
    char utf8[32] = {};
    ASSERT_TRUE(CFStringGetCString(text, utf8, sizeof utf8, kCFStringEncodingUTF8));
    // The six Mac Roman bytes become 14 bytes of UTF-8, while the string's length, counted in
    // UTF-16 units, stays 6.
    EXPECT_STREQ(utf8, "A\xC3\x84\xE2\x80\xA2\xE2\x82\xAC\xEF\xA3\xBF\xCB\x87");
    EXPECT_EQ(CFStringGetLength(text), 6);
    char back[8] = {};
    ASSERT_TRUE(CFStringGetCString(text, back, sizeof back, kCFStringEncodingMacRoman));
    EXPECT_EQ(std::memcmp(back, roman, sizeof roman), 0);
    // Six characters and the terminator need 7 bytes, so a buffer of 6 is refused.
    EXPECT_FALSE(CFStringGetCString(text, back, 6, kCFStringEncodingMacRoman));
    // The room is enough here; the bytes above 0x7F have no ASCII form, and the conversion fails
    // instead of replacing them.
    EXPECT_FALSE(CFStringGetCString(text, back, sizeof back, kCFStringEncodingASCII));
    CFRelease(text);
    const SInt32 big = 0x7473696E;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &big);
    std::int64_t wide = 0;
    // A number stored with 32 bits can be read as 64 bits with its value unchanged.
    EXPECT_TRUE(CFNumberGetValue(number, kCFNumberSInt64Type, &wide));
    EXPECT_EQ(wide, big);
    CFRelease(number);
    EXPECT_EQ(TsCFLiveObjects(), before);
}
} // namespace
} // namespace AuTest
