/*
 * Implements a small Core Foundation on one base object that carries a type tag, an atomic
 * reference count and a constant flag. Create functions hand out objects with a count of one, and
 * CFRelease deletes an object when its last reference goes. Functions that read an object check
 * its tag before casting, so a null or wrongly typed argument gives null, zero or false. Strings
 * are held as UTF-8 and converted to and from other encodings as they enter and leave. Bundles
 * live in a locked table for the life of the process, while dictionaries have no lock of their
 * own.
 */
#include "platform/audiounit/audio_unit.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Raised by the base constructor and lowered by its destructor. Constant strings and bundles stay
// in the count, so a leak check should compare the values before and after the work.
std::atomic<long> g_live{0};
}

struct TsCFObject
{
    explicit TsCFObject(CFTypeID type, bool constant = false) : type(type), constant(constant) { ++g_live; }
    // Virtual because CFRelease deletes through the base pointer, and a Dictionary must then
    // release its entries.
    virtual ~TsCFObject() { --g_live; }
    CFTypeID type;
    // Makes CFRelease do nothing, so the object outlives its references.
    bool constant;
    // The first reference belongs to whoever created the object.
    std::atomic<long> count{1};
};

namespace
{
// Holds one reference to each key and value. The vector keeps insertion order, which
// TsCFDictionaryGetKeyAt relies on; lookups walk it from the front.
struct Dictionary final : TsCFObject
{
    Dictionary() : TsCFObject(kTsCFDictionaryTypeID) {}
    ~Dictionary() override
    {
        for (auto& [key, value] : entries)
        {
            CFRelease(key);
            CFRelease(value);
        }
    }
    std::vector<std::pair<CFTypeRef, CFTypeRef>> entries;
};

struct Number final : TsCFObject
{
    Number() : TsCFObject(kTsCFNumberTypeID) {}
    // Tells which of the two fields below holds the number; the other stays 0.
    bool integer = true;
    std::int64_t value = 0;
    double real = 0;
};

// Held as UTF-8.
struct String final : TsCFObject
{
    explicit String(std::string text, bool constant = false) : TsCFObject(kTsCFStringTypeID, constant), text(std::move(text)) {}
    std::string text;
};

struct Data final : TsCFObject
{
    Data() : TsCFObject(kTsCFDataTypeID) {}
    std::vector<UInt8> bytes;
};

struct URL final : TsCFObject
{
    URL() : TsCFObject(kTsCFURLTypeID) {}
    std::string path;
};

struct Bundle final : TsCFObject
{
    // Constant, because the table keeps a plain pointer to the bundle and callers receive it
    // without a reference of their own. A stray CFRelease must not delete it.
    Bundle() : TsCFObject(kTsCFBundleTypeID, true) {}
    std::string folder;
};

// The characters of Mac OS Roman from 0x80 on.
constexpr char16_t kMacRoman[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Writes one to three bytes, which covers code points up to 0xFFFF; callers pass ASCII bytes or
// 16-bit table entries. For example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points of UTF-8 text; false at a malformed sequence.
bool DecodeUtf8(const std::string& text, std::vector<char32_t>& out)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto b = static_cast<unsigned char>(text[i]);
        // The leading bits give the sequence length: 110 means two bytes, 1110 three and 11110
        // four. A continuation byte such as 0x80 matches none of them and gives 0.
        std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Checked before the inner loop, which reads up to text[i + n - 1].
        if (n == 0 || i + n > text.size()) return false;
        // The mask strips the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
        // C3 A9 this leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k)
        {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        out.push_back(c);
        i += n;
    }
    return true;
}

// The cast itself is unchecked, so the tag passed in must be the one that T's constructor sets.
template <class T> const T* As(CFTypeRef object, CFTypeID type)
{
    return object && object->type == type ? static_cast<const T*>(object) : nullptr;
}

// Two separately created numbers of equal value are different keys, while two separately created
// strings with the same text are one key.
bool SameKey(CFTypeRef a, CFTypeRef b)
{
    if (a == b) return true;
    const auto* sa = As<String>(a, kTsCFStringTypeID);
    const auto* sb = As<String>(b, kTsCFStringTypeID);
    return sa && sb && sa->text == sb->text;
}

std::mutex& BundleLock()
{
    static std::mutex lock;
    return lock;
}
std::map<std::string, Bundle*>& Bundles()
{
    // Not freed, so bundle pointers already handed out stay valid during static destruction.
    static auto* bundles = new std::map<std::string, Bundle*>;
    return *bundles;
}
} // namespace

extern "C" {
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};
const CFAllocatorRef kCFAllocatorDefault = nullptr;

CFTypeRef CFRetain(CFTypeRef object)
{
    if (object) const_cast<TsCFObject*>(object)->count.fetch_add(1);
    return object;
}

void CFRelease(CFTypeRef object)
{
    if (!object || object->constant) return;
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference. When two
    // threads release at once, just one of them sees it and deletes.
    if (const_cast<TsCFObject*>(object)->count.fetch_sub(1) == 1) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef object) { return object ? object->count.load() : 0; }
CFTypeID CFGetTypeID(CFTypeRef object) { return object ? object->type : 0; }

// The arguments are ignored: capacity is no limit, and keys and values are retained whatever
// callbacks are passed.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*)
{
    return new Dictionary();
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    auto* d = static_cast<Dictionary*>(dictionary);
    if (!d || d->type != kTsCFDictionaryTypeID || !key || !value) return;
    auto k = static_cast<CFTypeRef>(key);
    auto v = static_cast<CFTypeRef>(value);
    // Retained before the old value is released. If the same object is set again and the
    // dictionary holds its last reference, the other order would delete it first.
    CFRetain(v);
    for (auto& entry : d->entries)
        if (SameKey(entry.first, k))
        {
            CFRelease(entry.second);
            // The key stored first stays; an equal key passed later is not retained.
            entry.second = v;
            return;
        }
    d->entries.emplace_back(CFRetain(k), v);
}

// The result is borrowed from the dictionary. Retain it if it must outlast a replacement of the
// entry or the dictionary itself.
const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const auto* d = As<Dictionary>(dictionary, kTsCFDictionaryTypeID);
    if (!d) return nullptr;
    for (const auto& entry : d->entries)
        if (SameKey(entry.first, static_cast<CFTypeRef>(key))) return entry.second;
    return nullptr;
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const auto* d = As<Dictionary>(dictionary, kTsCFDictionaryTypeID);
    return d ? static_cast<CFIndex>(d->entries.size()) : 0;
}

const void* TsCFDictionaryGetKeyAt(CFDictionaryRef dictionary, CFIndex index)
{
    const auto* d = As<Dictionary>(dictionary, kTsCFDictionaryTypeID);
    // The sign is tested first, since a negative index would turn into a huge one in the cast.
    if (!d || index < 0 || static_cast<std::size_t>(index) >= d->entries.size()) return nullptr;
    return d->entries[static_cast<std::size_t>(index)].first;
}

// The type decides how many bytes are read from value: four for the SInt32 and Int types, eight
// for the other two.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value)
{
    if (!value) return nullptr;
    auto* n = new Number();
    switch (type)
    {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        n->value = *static_cast<const std::int32_t*>(value);
        break;
    case kCFNumberSInt64Type:
        n->value = *static_cast<const std::int64_t*>(value);
        break;
    case kCFNumberFloat64Type:
        n->integer = false;
        n->real = *static_cast<const double*>(value);
        break;
    default:
        // Deleting the unused object also keeps the live count right.
        delete n;
        return nullptr;
    }
    return n;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value)
{
    const auto* n = As<Number>(number, kTsCFNumberTypeID);
    if (!n || !value) return false;
    const double real = n->integer ? static_cast<double>(n->value) : n->real;
    const auto whole = n->integer ? n->value : static_cast<std::int64_t>(n->real);
    switch (type)
    {
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        *static_cast<std::int32_t*>(value) = static_cast<std::int32_t>(whole);
        // The low 32 bits have been written by now even if the value does not fit: 5000000000
        // stores 705032704 and returns false.
        return whole == static_cast<std::int32_t>(whole);
    case kCFNumberSInt64Type:
        *static_cast<std::int64_t*>(value) = whole;
        return true;
    case kCFNumberFloat64Type:
        *static_cast<double*>(value) = real;
        return true;
    default:
        return false;
    }
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex length, CFStringEncoding encoding,
                                    Boolean)
{
    if (!bytes && length > 0) return nullptr;
    std::string text;
    switch (encoding)
    {
    case kCFStringEncodingUTF8:
    {
        text.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        std::vector<char32_t> check;
        // Malformed input is refused here, so that text made by this function can be decoded again
        // later.
        if (!DecodeUtf8(text, check)) return nullptr;
        break;
    }
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
        for (CFIndex i = 0; i < length; ++i)
        {
            if (bytes[i] >= 0x80 && encoding == kCFStringEncodingASCII) return nullptr;
            // The table begins at byte 0x80, so 0x80 reads entry 0 and 0xFF reads entry 127.
            AppendUtf8(text, bytes[i] < 0x80 ? bytes[i] : kMacRoman[bytes[i] - 0x80]);
        }
        break;
    default:
        return nullptr;
    }
    return new String(std::move(text));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* text, CFStringEncoding encoding)
{
    if (!text) return nullptr;
    return CFStringCreateWithBytes(allocator, reinterpret_cast<const UInt8*>(text),
                                   static_cast<CFIndex>(std::strlen(text)), encoding, false);
}

CFIndex CFStringGetLength(CFStringRef text)
{
    const auto* s = As<String>(text, kTsCFStringTypeID);
    std::vector<char32_t> points;
    // TsCFStringMakeConstant stores its text unchecked, so decoding can still fail here; the
    // length is then 0.
    if (!s || !DecodeUtf8(s->text, points)) return 0;
    CFIndex units = 0;
    for (char32_t c : points)
        units += c > 0xFFFF ? 2 : 1;
    return units;
}

Boolean CFStringGetCString(CFStringRef text, char* buffer, CFIndex size, CFStringEncoding encoding)
{
    const auto* s = As<String>(text, kTsCFStringTypeID);
    if (!s || !buffer || size <= 0) return false;
    std::string out;
    if (encoding == kCFStringEncodingUTF8)
        out = s->text;
    else if (encoding == kCFStringEncodingMacRoman || encoding == kCFStringEncodingASCII)
    {
        std::vector<char32_t> points;
        DecodeUtf8(s->text, points);
        for (char32_t c : points)
        {
            if (c < 0x80)
            {
                out += static_cast<char>(c);
                continue;
            }
            if (encoding == kCFStringEncodingASCII) return false;
            int found = -1;
            // Searches the table in reverse: a match at entry i is written as byte 0x80 + i, and a
            // character without an entry makes the whole call fail.
            for (int i = 0; i < 128 && found < 0; ++i)
                if (kMacRoman[i] == c) found = i;
            if (found < 0) return false;
            out += static_cast<char>(0x80 + found);
        }
    }
    else
        return false;
    // The text is built in full before the buffer is touched, so a failed call leaves the buffer
    // as it was. Four bytes of text need a size of at least 5.
    if (static_cast<CFIndex>(out.size()) + 1 > size) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

// A call makes a new object that stays alive, so call it once per literal and keep the result.
CFStringRef TsCFStringMakeConstant(const char* utf8) { return new String(utf8 ? utf8 : "", true); }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    auto* d = new Data();
    // The bytes are copied, so the caller's buffer may go away afterwards.
    d->bytes.assign(bytes, bytes + length);
    return d;
}

// Points into the object and is valid while the caller holds a reference to it.
const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    const auto* d = As<Data>(data, kTsCFDataTypeID);
    return d ? d->bytes.data() : nullptr;
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const auto* d = As<Data>(data, kTsCFDataTypeID);
    return d ? static_cast<CFIndex>(d->bytes.size()) : 0;
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* path, CFIndex length, Boolean directory)
{
    if (!path || length < 0) return nullptr;
    auto* url = new URL();
    url->path.assign(reinterpret_cast<const char*>(path), static_cast<std::size_t>(length));
    // A directory path ends in a slash: "/opt/x" becomes "/opt/x/", and a path that has one
    // already is left alone.
    if (directory && (url->path.empty() || url->path.back() != '/')) url->path += '/';
    return url;
}

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex size)
{
    const auto* u = As<URL>(url, kTsCFURLTypeID);
    if (!u || !buffer || static_cast<CFIndex>(u->path.size()) + 1 > size) return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

void TsCFBundleRegister(const char* identifier, const void* address)
{
    Dl_info info{};
    // dladdr returns 0 for an address outside the loaded libraries, and nothing is registered
    // then.
    if (!identifier || !dladdr(address, &info) || !info.dli_fname) return;
    std::string folder = info.dli_fname;
    const std::size_t slash = folder.rfind('/');
    // "/opt/x/a.so" gives "/opt/x", and a bare "a.so" gives ".". For "/a.so" the folder is empty,
    // and the slash added by CFBundleCopyBundleURL makes it "/".
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    std::lock_guard<std::mutex> hold(BundleLock());
    Bundle*& bundle = Bundles()[identifier];
    // Registering an identifier again reuses its Bundle and changes the folder alone, so pointers
    // handed out earlier remain good.
    if (!bundle) bundle = new Bundle();
    bundle->folder = folder;
}

CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef identifier)
{
    const auto* s = As<String>(identifier, kTsCFStringTypeID);
    if (!s) return nullptr;
    std::lock_guard<std::mutex> hold(BundleLock());
    auto found = Bundles().find(s->text);
    return found == Bundles().end() ? nullptr : found->second;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle)
{
    const auto* b = As<Bundle>(bundle, kTsCFBundleTypeID);
    if (!b) return nullptr;
    // Returns a new URL that the caller must release, unlike the bundle it comes from.
    return CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(b->folder.data()),
                                                   static_cast<CFIndex>(b->folder.size()), true);
}

long TsCFLiveObjects() { return g_live.load(); }
}
