/*
 * Sends the login and account creation requests and turns their replies into calls of the caller's
 * handlers, with local checks of address and password beside them. Login and CreateAccount both
 * log out, trim their text, build one chunk and pass it to CreateRequest with three handlers.
 * Those handlers share a flag, which lets the completion step tell an answered request from a
 * silent one. A login reply leaves its scrambled token in the library's settings, and GetUserID
 * caches the user number in the library.
 */
#include "quib/account.h"

#include "quib/settings.h"
#include "strova/data/scrambler.h"
#include "strova/file/format.h"
#include "strova/file/property_set.h"
#include "strova/system/files/system_info.h"

#include <cstring>
#include <memory>
#include <string_view>

namespace velmo
{
namespace
{
const char kNoConnection[] = "No Connection";

// A request the client would not send says why below.
MessageList NoConnection()
{
    MessageList list;
    list.Push(Array<char>(kNoConnection));
    if (const char* refusal = Detail::GetServerRefusal())
        list.Push(Array<char>(ArrayViewOfType<const char>(std::string_view(refusal))));
    return list;
}

ArrayViewOfType<const u8> Bytes(ArrayViewOfType<const char> text)
{
    return {reinterpret_cast<const u8*>(text.GetData()), text.GetSize()};
}

void LogoutForNewLogin() { Logout(); }

// Whether a reply called either of the caller's handlers. A reply of other chunks alone
// answers nothing, and a dialog waiting on it would wait for ever: that ends as a failure.
using Answered = std::shared_ptr<bool>;

// The shared pointer is captured by value, so the flag outlives the function that made it, and it
// is read at completion, not when this closure is built.
FnOfType<void()> FailUnanswered(const Answered& answered, const FnOfType<void(const MessageList&)>& onFail)
{
    return [answered, onFail]()
    {
        if (!*answered) onFail(NoConnection());
    };
}

// Overwrites in place and keeps the size, so loginFormWiped can still look at the zeroed bytes.
void Zero(Array<u8>& bytes)
{
    if (!bytes.Empty()) std::memset(bytes.GetData(), 0, bytes.GetSize());
}
} // namespace

namespace Detail
{
FnOfType<void(ArrayViewOfType<const u8>, ArrayViewOfType<const u8>)> loginFormWiped;

// Returns a view into the caller's own memory. For a space, a tab, "joe" and a newline, begin
// stops at 2 and end at 5, so Sub(2, 3) gives "joe". Blank text gives an empty view.
ArrayViewOfType<const char> Trim(ArrayViewOfType<const char> text)
{
    u32 begin = 0, end = text.GetSize();
    // Without the cast, a signed char would make bytes from 128 up negative, and the edges of
    // UTF-8 text would be trimmed away.
    while (begin < end && static_cast<u8>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<u8>(text[end - 1]) <= 32)
        --end;
    return text.Sub(begin, end - begin);
}

ReplyHandlers LoginHandlers(const FnOfType<void()>& onSuccess, const FnOfType<void(const MessageList&)>& onFail)
{
    const Answered answered = std::make_shared<bool>(false);
    ReplyHandlers handlers;
    handlers.onResponse = [onSuccess, onFail, answered](Key key, Data::Decoder& decoder)
    {
        // The flag goes up before the token is checked, so a failure reported here is not reported
        // again by onComplete.
        if (key == Key(0u))
        {
            *answered = true;
            Library* library = Library::Get();
            // A reply without a token is no login.
            if (!library || decoder.GetRemaining() == 0)
            {
                onFail(NoConnection());
                return;
            }
            // An own copy, because the scrambling below works in place and must not alter the
            // reply's buffer.
            Array<u8> token(ArrayViewOfType<const u8>(decoder.GetCursor(), decoder.GetRemaining()));
            Data::EncryptDecrypt64(System::GetSystemID(), token.GetRegion());
            Quib::Detail::StoreSetting(library->GetSettings(), kLogin, token.GetView());
            onSuccess();
            return;
        }
        if (ParseMsg(key, decoder, kError, onFail)) *answered = true;
    };
    handlers.onComplete = FailUnanswered(answered, onFail);
    handlers.onFail = [onFail]() { onFail(NoConnection()); };
    return handlers;
}

ReplyHandlers CreateAccountHandlers(const FnOfType<void(const MessageList&)>& onSuccess,
                                    const FnOfType<void(const MessageList&)>& onFail)
{
    const Answered answered = std::make_shared<bool>(false);
    ReplyHandlers handlers;
    handlers.onResponse = [onSuccess, onFail, answered](Key key, Data::Decoder& decoder)
    {
        // The second parse is tried only when the first does not take the chunk. If neither does,
        // the flag stays down for onComplete.
        if (ParseMsg(key, decoder, kCreateAccount, onSuccess) || ParseMsg(key, decoder, kError, onFail))
            *answered = true;
    };
    handlers.onComplete = FailUnanswered(answered, onFail);
    handlers.onFail = [onFail]() { onFail(NoConnection()); };
    return handlers;
}
} // namespace Detail

Reference<Detail::HttpRequest> Login(ArrayViewOfType<const char> user, ArrayViewOfType<const char> password,
                                     const FnOfType<void()>& onSuccess,
                                     const FnOfType<void(const MessageList&)>& onFail)
{
    LogoutForNewLogin();
    const ArrayViewOfType<const char> name = Detail::Trim(user), secret = Detail::Trim(password);
    Reference<Data::Dynamic> form(new (*Strova::Detail::kStandardAllocator) Data::Dynamic());
    Quib::Detail::StoreSetting(*form, Detail::kUserName, Bytes(name));
    Quib::Detail::StoreSetting(*form, Detail::kPassword, Bytes(secret));
    Detail::Chunks chunks;
    // Packing writes through this reference straight into the chunk list. For "joe" and "secret"
    // the room reserved is 64 + 3 + 6 = 73 bytes.
    Array<u8>& chunk = Detail::AddChunk(chunks, Detail::kLogin, Array<u8>());
    // Room for the packed form at once: a buffer that grew would leave a copy behind.
    chunk.DoAllocate<false>(64 + name.GetSize() + secret.GetSize());
    File::ibinary->OnPack(*form, chunk);
    Array<char> path = Detail::GetAccountPath();
    Detail::ReplyHandlers handlers = Detail::LoginHandlers(onSuccess, onFail);
    Reference<Detail::HttpRequest> request =
        Detail::CreateRequest(path.GetView(), chunks, handlers.onResponse, handlers.onComplete, handlers.onFail);
    // The request has its own copy, which it zeroes once sent.
    for (Key key : {Detail::kUserName, Detail::kPassword})
        if (File::ByteArray* stored = Quib::Detail::FindSetting(*form, key)) Zero(stored->GetValue());
    // Wiping must wait until CreateRequest has returned, or the request would carry zeros in place
    // of the login.
    Zero(chunk);
    if (Detail::loginFormWiped)
        Detail::loginFormWiped(Quib::Detail::GetSetting(*form, Detail::kPassword), chunk.GetView());
    return request;
}

Reference<Detail::HttpRequest> CreateAccount(ArrayViewOfType<const char> email,
                                             ArrayViewOfType<const char> firstName,
                                             ArrayViewOfType<const char> lastName,
                                             const FnOfType<void(const MessageList&)>& onSuccess,
                                             const FnOfType<void(const MessageList&)>& onFail)
{
    LogoutForNewLogin();
    Array<u8> chunk;
    Data::Encoder encoder(chunk);
    for (ArrayViewOfType<const char> text : {email, firstName, lastName})
    {
        ArrayViewOfType<const char> trimmed = Detail::Trim(text);
        // Clamped before the cast: a text of 65536 bytes would otherwise wrap to a length of 0.
        const u16 count = static_cast<u16>(trimmed.GetSize() > 0xFFFFu ? 0xFFFFu : trimmed.GetSize());
        encoder.Append(count);
        encoder.Append(trimmed.GetData(), count);
    }
    Array<char> path = Detail::GetAccountPath();
    Detail::Chunks chunks;
    Detail::AddChunk(chunks, Detail::kCreateAccount, std::move(chunk));
    Detail::ReplyHandlers handlers = Detail::CreateAccountHandlers(onSuccess, onFail);
    return Detail::CreateRequest(path.GetView(), chunks, handlers.onResponse, handlers.onComplete, handlers.onFail);
}

u32 GetUserID()
{
    Library* library = Library::Get();
    if (!library) return 0;
    // 0 stands for not cached, so the token is looked up again until a nonzero number is found.
    if (library->cachedUserID) return library->cachedUserID;
    Array<u8> token = Detail::GetLoginToken();
    if (token.GetSize() >= 4) std::memcpy(&library->cachedUserID, token.GetData(), 4);
    return library->cachedUserID;
}

bool ValidateEmail(ArrayViewOfType<const char> text)
{
    if (text.Empty()) return false;
    static const char kOthers[] = "#$%&'*+-./=?@^_{|}~`";
    for (char c : text)
    {
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // strchr also matches the string's own terminator, so a zero byte needs its own test to be
        // refused.
        if (!alnum && (c == 0 || !std::strchr(kOthers, c))) return false;
    }
    u32 at = 0;
    while (at < text.GetSize() && text[at] != '@')
        ++at;
    if (at == text.GetSize() || at == 0) return false;
    for (u32 i = at + 1; i < text.GetSize(); ++i)
        if (text[i] == '.') return i + 1 < text.GetSize();
    return false;
}

bool ValidatePassword(ArrayViewOfType<const char> text) { return text.GetSize() > 5; }
} // namespace velmo
