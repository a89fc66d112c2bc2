// The Measurement Protocol body builder, its writer, and the sender thread against a real local server.
#include "zklib/analytics_google4.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using zk::GA4JSONText;
using zk::TGA4EventBuilder;
using zk::TJSONValue;

// ---- Builder and writer ---------------------------------------------------------------------------------

TEST(GA4EventBuilder, EventWithoutParametersHasNameOnly) {
    TGA4EventBuilder builder(QStringLiteral("c-1"));
    EXPECT_EQ(builder.JSONCurrentEvent(), nullptr);
    builder.AddEvent(QStringLiteral("open"));
    EXPECT_EQ(builder.ToJSONText(), R"({"client_id":"c-1","events":[{"name":"open"}]})");
    ASSERT_NE(builder.JSONCurrentEvent(), nullptr);
    EXPECT_EQ(builder.JSONCurrentEvent(), &builder.JSONEvents().back());
}

TEST(GA4EventBuilder, EmptyBuilderHasEmptyEventList) {
    TGA4EventBuilder builder(QString{});
    EXPECT_EQ(builder.ToJSONText(), R"({"client_id":"","events":[]})");
}

TEST(GA4EventBuilder, ParametersKeepOrderTypesAndRepeatedNames) {
    TGA4EventBuilder builder(QStringLiteral("cid"));
    builder.AddEvent(QStringLiteral("first"))
        .AddParam(QStringLiteral("text"), QStringLiteral("x"))
        .AddParam(QStringLiteral("int"), int32_t{-7})
        .AddParam(QStringLiteral("big"), int64_t{9007199254740993})
        .AddParam(QStringLiteral("real"), 1.5)
        .AddParam(QStringLiteral("text"), QStringLiteral("again"))
        .AddEvent(QStringLiteral("second"))
        .AddEvent(QStringLiteral("third"))
        .AddParam(QStringLiteral("a"), int32_t{1});
    EXPECT_EQ(
        builder.ToJSONText(),
        R"({"client_id":"cid","events":[)"
        R"({"name":"first","params":{"text":"x","int":-7,"big":9007199254740993,"real":1.5,"text":"again"}},)"
        R"({"name":"second"},)"
        R"({"name":"third","params":{"a":1}}]})");
}

TEST(GA4EventBuilder, ParameterBeforeAnyEventIsDropped) {
    TGA4EventBuilder builder(QStringLiteral("c"));
    builder.AddParam(QStringLiteral("lost"), QStringLiteral("v")).AddEvent(QStringLiteral("e"));
    EXPECT_EQ(builder.ToJSONText(), R"({"client_id":"c","events":[{"name":"e"}]})");
}

TEST(GA4EventBuilder, ManyEventsKeepEveryParameter) {
    // The events array grows past several reallocations while parameters go into the newest event.
    TGA4EventBuilder builder(QStringLiteral("c"));
    std::string expected = R"({"client_id":"c","events":[)";
    for (int i = 0; i < 50; ++i) {
        builder.AddEvent(QString::number(i)).AddParam(QStringLiteral("i"), int32_t{i});
        expected += (i ? "," : "") + std::string(R"({"name":")") + std::to_string(i) + R"(","params":{"i":)" +
                    std::to_string(i) + "}}";
    }
    expected += "]}";
    EXPECT_EQ(builder.ToJSONText(), expected);
}

TEST(GA4JSONWriter, EscapesEveryCharacterByTheRules) {
    struct TCase {
        QString Value;
        std::string Expected;
    };
    const TCase cases[] = {
        {QStringLiteral("caf\u00e9"), R"("caf\u00E9")"},
        {QStringLiteral("a\nb"), R"("a\nb")"},
        {QStringLiteral("http://x/y"), R"("http://x/y")"},
        {QStringLiteral("q\"b\\"), R"("q\"b\\")"},
        {QStringLiteral("\b\t\f\r"), R"("\b\t\f\r")"},
        {QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F), "\"\\u0001\\u001F\x7F\""},
        {QStringLiteral("\u00ff\u20ac\uabcd"), R"("\u00FF\u20AC\uABCD")"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), R"("\uD83D\uDE00")"}, // U+1F600: two UTF-16 code units
        {QStringLiteral(" ~<>&'"), R"(" ~<>&'")"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(GA4JSONText(TJSONValue(c.Value.toStdString())), c.Expected);
    }
}

TEST(GA4JSONWriter, NamesAreEscapedToo) {
    TGA4EventBuilder builder(QStringLiteral("\u00e9"));
    builder.AddEvent(QStringLiteral("n\u00e9")).AddParam(QStringLiteral("k\n"), QStringLiteral("/"));
    EXPECT_EQ(builder.ToJSONText(),
              R"({"client_id":"\u00E9","events":[{"name":"n\u00E9","params":{"k\n":"/"}}]})");
}

TEST(GA4JSONWriter, InvalidUtf8AndOddNumbersStayValidJson) {
    EXPECT_EQ(GA4JSONText(TJSONValue(std::string("a\xC3(b\xFF"))), R"("a\uFFFD(b\uFFFD")");
    EXPECT_EQ(GA4JSONText(TJSONValue(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(GA4JSONText(TJSONValue(-0.25)), "-0.25");
    EXPECT_EQ(GA4JSONText(TJSONValue(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(GA4JSONText(TJSONValue::parse(R"({"a":[true,false,null,{}],"b":[]})")),
              R"({"a":[true,false,null,{}],"b":[]})");
}

} // namespace
