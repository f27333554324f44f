#pragma once
#include "quib/web_client.h"

// The maker's account, client side. Every call starts on the main thread and answers on it.
namespace velmo
{
using MessageList = Detail::MessageList;

// Logs out first, then sends the trimmed user name and password. onSuccess follows a reply
// that brings a token; onFail gets the server's messages, or ["No Connection"] when no
// usable answer came (a reply without a token included).
Reference<Detail::HttpRequest> Login(ArrayViewOfType<const char> user, ArrayViewOfType<const char> password,
                                     const FnOfType<void()>& onSuccess,
                                     const FnOfType<void(const MessageList&)>& onFail);
// Logs out first and sends the trimmed address and names; stores no token.
Reference<Detail::HttpRequest> CreateAccount(ArrayViewOfType<const char> email,
                                             ArrayViewOfType<const char> firstName,
                                             ArrayViewOfType<const char> lastName,
                                             const FnOfType<void(const MessageList&)>& onSuccess,
                                             const FnOfType<void(const MessageList&)>& onFail);
// The logged-in user's identifier from the token's first four bytes; 0 for nobody (or a
// token too short to hold one).
u32 GetUserID();
bool ValidateEmail(ArrayViewOfType<const char> text);
bool ValidatePassword(ArrayViewOfType<const char> text);

namespace Detail
{
inline constexpr Key kCreateAccount("CreateAccount");
inline constexpr Key kUserName("username");
inline constexpr Key kPassword("pwd");
// Without leading and trailing bytes 0 to 32.
ArrayViewOfType<const char> Trim(ArrayViewOfType<const char> text);
// What a request hands a reply. Each reply ends in the caller's onSuccess or onFail (a
// reply with a token and an error reaches both).
struct ReplyHandlers
{
    ResponseFunction onResponse;
    FnOfType<void()> onComplete;
    FnOfType<void()> onFail;
};
ReplyHandlers LoginHandlers(const FnOfType<void()>& onSuccess, const FnOfType<void(const MessageList&)>& onFail);
ReplyHandlers CreateAccountHandlers(const FnOfType<void(const MessageList&)>& onSuccess,
                                    const FnOfType<void(const MessageList&)>& onFail);
// Called (when set) right after Login has wiped its request form: the password the form
// held and the packed form, before either is freed. For tests.
extern FnOfType<void(ArrayViewOfType<const u8>, ArrayViewOfType<const u8>)> loginFormWiped;
} // namespace Detail
} // namespace velmo
