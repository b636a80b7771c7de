// Version records and their exchange on connect, from bytes written by hand.
#include "platform/platform.h"

#include "runtime/network/NetworkServer.h"
#include "runtime/network/VersionSerializer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {
// Turns version records into text and back, and checks how the server uses the one a connecting
// client sends. A record is a marker followed by its kind, its version and up to five numbers,
// with a word at the end for clients. Write and Read wrap the serializer's stream and raw pointer
// interfaces, and a null result from Read means that no record was recognised.
std::string Write(const VersionSerializer& r) {
    std::ostringstream out;
    r.Serialize(out);
    return out.str();
}
std::unique_ptr<VersionSerializer> Read(const std::string& text) {
    return std::unique_ptr<VersionSerializer>(VersionSerializer::Deserialize(text));
}
}  // namespace

TEST(VersionRecord, ServerAndClientRecordsHaveTheirByteLayout) {
    EXPECT_EQ(Write(VersionSerializerServer1(2, 3, 3, 1152, 1)), "\tSHMIVERSIONBEGIN\t0\t1\t2\t3\t3\t1152\t1");
    VersionSerializerClient1 c;
    // A client record starts with all numbers zero and an empty text, which still leaves its tab
    // at the end.
    EXPECT_EQ(Write(c), "\tSHMIVERSIONBEGIN\t1\t1\t0\t0\t0\t0\t0\t");
    c.number1 = 7;
    // The largest 32-bit value must be written unsigned, not as -1.
    c.number5 = 4294967295u;
    c.text = "panel";
    EXPECT_EQ(Write(c), "\tSHMIVERSIONBEGIN\t1\t1\t7\t0\t0\t0\t4294967295\tpanel");
}

TEST(VersionRecord, ReadingFromATable) {
    struct Case {
        const char* text;
        int kind;  // -1: no record
        uint32_t n1, n2, n5;
        const char* word;
    } cases[] = {
        {"user\tpw", -1, 0, 0, 0, ""},
        {"\tSHMIVERSIONBEGIN\t0\t1\t2\t3\t3\t1152\t1", 0, 2, 3, 1, ""},
        {"\tSHMIVERSIONBEGIN\t1\t1\t1\t2\t3\t4\t5\tpanel", 1, 1, 2, 5, "panel"},
        {"admin\tsecret\tSHMIVERSIONBEGIN\t1\t1\t9\t0\t0\t0\t0\tx", 1, 9, 0, 0, "x"},
        {"\tSHMIVERSIONBEGIN\t1\t2\t1\t2\t3\t4\t5", -1, 0, 0, 0, ""},
        {"\tSHMIVERSIONBEGIN\t2\t1\t1", -1, 0, 0, 0, ""},
        {"\tSHMIVERSIONBEGIN\tx", -1, 0, 0, 0, ""},
        {"\tSHMIVERSIONBEGIN\t1\t1\t5", 1, 5, 0, 0, ""},
        {"\tSHMIVERSIONBEGIN\t1\t1\t5\tz\t3", 1, 5, 0, 0, ""},
        {"\tSHMIVERSIONBEGIN\t1\t1\t1\t2\t3\t4\t5\ttwo words", 1, 1, 2, 5, "two"},
        {"SHMIVERSIONBEGIN 1 1 1 1 1 1 1 a SHMIVERSIONBEGIN\t0\t1", 1, 1, 1, 1, "a"},
    };
    // The marker may follow other text, as in the row with admin, where number1 becomes 9. An
    // unknown kind or version gives no record, but missing numbers just stay 0. Reading stops at
    // the first bad field: after "5, z, 3" only number1 is set. Any whitespace separates fields,
    // so "two words" yields "two", and with two markers the first one counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = Read(c.text);
        if (c.kind < 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(int(r->kind), c.kind);
        EXPECT_EQ(r->version, 1u);
        if (c.kind == 0) {
            // The cast proves that the object's real type agrees with its kind field.
            auto* s = dynamic_cast<VersionSerializerServer1*>(r.get());
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->number1, c.n1);
            EXPECT_EQ(s->number2, c.n2);
            EXPECT_EQ(s->number5, c.n5);
        } else {
            auto* k = dynamic_cast<VersionSerializerClient1*>(r.get());
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->number1, c.n1);
            EXPECT_EQ(k->number2, c.n2);
            EXPECT_EQ(k->number5, c.n5);
            EXPECT_EQ(k->text, c.word);
        }
    }
}

TEST(VersionRecord, ServerAnswersItsRecordOnlyToClientsThatSentNumbers) {
    CNetworkServer server(nullptr);
    EXPECT_EQ(server.GetServerVersionText(), CString(u"\tSHMIVERSIONBEGIN\t0\t1\t2\t3\t3\t1152\t1"));
    struct Case {
        const char16_t* connectText;
        bool answered;
    } cases[] = {
        {u"user\tpassword", false},
        {u"\tSHMIVERSIONBEGIN\t1\t1\t0\t0\t0\t0\t0\tsometext", false},
        {u"\tSHMIVERSIONBEGIN\t1\t1\t5", true},
        {u"\tSHMIVERSIONBEGIN\t0\t1\t2\t3\t3\t1152\t1", false},  // a server's record counts as none
        {u"\tSHMIVERSIONBEGIN\t1\t2\t5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(CString(c.connectText).ToUtf8());
        // One server goes through all rows, so each call must replace the previous outcome: the
        // server's record in the fourth row has to turn the true of the third back to false. In
        // the second row a text alone, with every number 0, earns no answer, while a single 5 in
        // the third does.
        server.ReadClientVersion(c.connectText);
        EXPECT_EQ(server.ShouldAnswerVersion(), c.answered);
    }
    // The most recent connecting client's record is the one kept.
    server.ReadClientVersion(u"\tSHMIVERSIONBEGIN\t1\t1\t1\t0\t0\t0\t0\tfirst");
    server.ReadClientVersion(u"\tSHMIVERSIONBEGIN\t1\t1\t2\t0\t0\t0\t0\tsecond");
    // The cast gives null for no record as well as for one of another type, so the assert covers
    // both.
    auto* kept = dynamic_cast<const VersionSerializerClient1*>(server.GetClientVersion());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->text, "second");
}
