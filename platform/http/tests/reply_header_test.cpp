/*
 * Feeds whole replies line by line to ReplyHeader and compares the outcome with a table of
 * expected results. Each row gets a fresh object, so no state passes from one case to the next.
 */
#include "platform/http/reply_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Platform::Http::Detail::ReplyHeader;

namespace
{
ReplyHeader FeedAll(const std::vector<std::string>& lines)
{
    ReplyHeader reply;
    for (const std::string& line : lines)
        reply.Feed(line);
    return reply;
}

// Joins the fields in the order they arrived, so "A: 1" and then "B:two" become "A=1;B=two;" and
// one string comparison covers names, values, order and count.
std::string Fields(const ReplyHeader& reply)
{
    std::string text;
    for (const auto& field : reply.GetFields())
        text += field.name + "=" + field.value + ";";
    return text;
}
} // namespace

TEST(ReplyHeader, StatusAndFieldsOfTheFinalReply)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
        bool complete;
        // Expected as 0 wherever complete is false, because GetStatus hides the number until the
        // reply has ended.
        unsigned status;
        // Compared for unfinished replies too: "not yet ended" already shows "A=1;" while its
        // status still reads 0.
        const char* fields;
    };
    const std::vector<Case> cases = {
        {"plain", {"HTTP/1.1 200 OK\r\n", "A: 1\r\n", "B:two \t\r\n", "\r\n"}, true, 200, "A=1;B=two;"},
        {"interim dropped",
         {"HTTP/1.1 100 Continue\r\n", "X: interim\r\n", "\r\n", "HTTP/1.1 206 Partial\r\n", "R: 1\r\n",
          "\r\n"},
         true,
         206,
         "R=1;"},
        {"folded value", {"HTTP/1.1 200 OK\n", "Long: a\n", "\t b \n", "\n"}, true, 200, "Long=a b;"},
        {"no reason text", {"HTTP/1.1 204\r\n", "\r\n"}, true, 204, ""},
        {"trailers ignored", {"HTTP/1.1 200 OK\r\n", "\r\n", "Trailer: late\r\n", "\r\n"}, true, 200, ""},
        {"lines without a name", {"HTTP/1.1 200 OK\r\n", ":x\r\n", "junk\r\n", "\r\n"}, true, 200, ""},
        {"not yet ended", {"HTTP/1.1 200 OK\r\n", "A: 1\r\n"}, false, 0, "A=1;"},
        {"interim only", {"HTTP/1.1 100 Continue\r\n", "\r\n"}, false, 0, ""},
        {"bad status", {"HTTP/1.1 2x0 Odd\r\n", "\r\n"}, false, 0, ""},
        {"long status", {"HTTP/1.1 2000 Odd\r\n", "\r\n"}, false, 0, ""},
        {"nothing", {}, false, 0, ""},
    };
    for (const Case& c : cases)
    {
        ReplyHeader reply = FeedAll(c.lines);
        // The case name is printed on failure, since all rows share these lines.
        EXPECT_EQ(reply.IsComplete(), c.complete) << c.name;
        EXPECT_EQ(reply.GetStatus(), c.status) << c.name;
        EXPECT_EQ(Fields(reply), c.fields) << c.name;
    }
}
