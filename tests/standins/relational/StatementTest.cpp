// The engine's text handling on its own: patterns, comparisons across kinds, and the
// statements it parses.
#include <gtest/gtest.h>

#include "btrieve/engines/BtrieveApi.h"
#include "standins/relational/SqlStatement.h"
#include "tests/support/CommaLocale.h"

using namespace wssql;

namespace {

// Like treats % as any run of characters, the empty run included, and _ as exactly one character,
// and it compares case by case. For example, %ab_ matches abcabd with % taking abc and _ taking d,
// and a%%b% matches ab with every % empty.
TEST(SqlPatterns, LikeMatchesRunsAndSingleCharacters) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"Boris", "B%", true},   {"Boris", "%s", true},      {"Boris", "B_r_s", true}, {"Boris", "B_s", false},
        {"", "%", true},         {"", "_", false},           {"abcabd", "%ab_", true}, {"abcabd", "%abc", false},
        {"a%b", "a%b", true},    {"Boris", "boris", false},  {"aXbXc", "a%b%c", true}, {"ab", "a%%b%", true},
    };
    // The text and pattern are streamed into the message, so a failure names the case.
    for (const Case& c : cases) EXPECT_EQ(Like(c.text, c.pattern), c.matches) << c.text << " " << c.pattern;
}

// The text side is converted to the other side's kind before comparing.
TEST(SqlValues, TextsConvertToTheOtherSidesKind) {
    Value date;
    date.kind = Value::Date;
    date.integer = 20010102;
    Value time;
    time.kind = Value::Time;
    // Read as 10:05:03 and 45 hundredths. 10:05:03 becomes 10050300, which is less, hence the 1
    // below; both : and . are accepted before the hundredths.
    time.integer = 10050345;
    EXPECT_EQ(Compare(date, Value::OfText("2001-01-02")), 0);
    EXPECT_EQ(Compare(Value::OfText("2000-12-31"), date), -1);
    EXPECT_EQ(Compare(time, Value::OfText("10:05:03:45")), 0);
    EXPECT_EQ(Compare(time, Value::OfText("10:05:03.45")), 0);
    EXPECT_EQ(Compare(time, Value::OfText("10:05:03")), 1);
    // 2 is less than 10 as numbers, though it would be greater as text.
    EXPECT_EQ(Compare(Value::OfInt(2), Value::OfText("10")), -1);  // as numbers, not as text
    EXPECT_EQ(Compare(Value::OfFloat(1.5), Value::OfText(" 1.5 ")), 0);
    EXPECT_EQ(Compare(Value::OfInt(1), Value::OfText("true")), 0);
    // Between two texts, trailing spaces are ignored; the surrounding spaces in " 1.5 " are also
    // trimmed before it is read as a number.
    EXPECT_EQ(Compare(Value::OfText("ab  "), Value::OfText("ab")), 0);
    // Text that cannot become a date (partial, month 13, not a date, empty) throws SqlError rather
    // than comparing unequal.
    for (const char* bad : {"2001-02", "2001-13-01", "x", ""}) EXPECT_THROW(Compare(date, Value::OfText(bad)), SqlError) << bad;
    EXPECT_THROW(Compare(Value::OfInt(1), Value::OfText("1x")), SqlError);
    EXPECT_THROW(Compare(time, Value::OfText("25:00:00")), SqlError);
}

// The engine lives in the host's process: numbers in statements and texts keep their full
// stop whatever locale the process's C runtime was given.
TEST(SqlValueConversions, NumbersReadTheSameWhateverTheRuntimesLocale) {
    // The comma locale holds only for this test; hostLocale's destructor puts the previous one
    // back.
    testsupport::ScopedCommaLocale hostLocale;
    // If the locale could not be set, the checks below would prove nothing, so the test stops.
    ASSERT_TRUE(hostLocale.InEffect());
    EXPECT_EQ(Compare(Value::OfFloat(1.5), Value::OfText(" 1.5 ")), 0);
    EXPECT_THROW(Compare(Value::OfFloat(1.5), Value::OfText("1.5x")), SqlError);
    const Statement s = ParseStatement("SELECT * FROM T WHERE C = -2.5");
    EXPECT_EQ(s.where.operands[1].literal.real, -2.5);
    // A second full stop is an error, not a number that ends early.
    EXPECT_THROW(ParseStatement("SELECT * FROM T WHERE C = 2.5.1"), SqlError);
    // A number written into a text field.
    const FieldDef text{"T", btrieve::TypeZString, 0, 16, 0};
    uint8_t record[16] = {};
    EncodeField(text, Value::OfFloat(-2.5), record);
    // Encoding a float into a zero-terminated text field writes it with a full stop.
    EXPECT_EQ(DecodeField(text, record).text, "-2.5");
}

TEST(SqlText, StatementsParseIntoTheirParts) {
    Statement s = ParseStatement(
        "select NAME, \"Odd.Name\" from \"JOUR.SH\" where (A = 'it''s' or B <> @QVAR0001) and not C != -2.5 "
        "order by NAME desc, 2");
    // In the parsed parts, operands[1] is the right side of a comparison. The doubled quote
    // becomes one quote, the variable's name loses its @, and quoted names keep their dots.
    EXPECT_EQ(s.kind, Statement::Select);
    EXPECT_EQ(s.table, "JOUR.SH");
    ASSERT_EQ(s.items.size(), 2u);
    EXPECT_EQ(s.items[1].column, "Odd.Name");
    ASSERT_EQ(s.where.kind, Condition::And);
    const Condition& either = s.where.children[0];
    ASSERT_EQ(either.kind, Condition::Or);
    EXPECT_EQ(either.children[0].operands[1].literal.text, "it's");
    EXPECT_EQ(either.children[1].operands[1].kind, Operand::Variable);
    EXPECT_EQ(either.children[1].operands[1].name, "QVAR0001");
    EXPECT_EQ(s.where.children[1].kind, Condition::Not);
    // != is stored as <>, wrapped in a Not node.
    EXPECT_EQ(s.where.children[1].children[0].op, "<>");
    EXPECT_DOUBLE_EQ(s.where.children[1].children[0].operands[1].literal.real, -2.5);
    ASSERT_EQ(s.order.size(), 2u);
    EXPECT_TRUE(s.order[0].descending);
    // A bare number in order by is stored as a column position.
    EXPECT_EQ(s.order[1].position, 2);

    Statement update = ParseStatement("UPDATE T SET A = 1, B = 'x' WHERE C IS NOT NULL");
    EXPECT_EQ(update.columns, (std::vector<std::string>{"A", "B"}));
    // IS NOT NULL is kept as a negated condition.
    EXPECT_TRUE(update.where.negated);
    EXPECT_EQ(ParseStatement("commit").kind, Statement::Commit);
    Statement call = ParseStatement("CALL Proc_1();");
    EXPECT_EQ(call.kind, Statement::Call);
    // A call's procedure name is held in table, and a trailing semicolon is accepted.
    EXPECT_EQ(call.table, "Proc_1");
    EXPECT_EQ(ParseStatement("ROLLBACK WORK;").kind, Statement::Rollback);

    // Each text is malformed or unsupported and must throw SqlError, among them a call without
    // parentheses and one with arguments.
    for (const char* bad : {"", "SELECT", "SELECT * FROM", "SELECT * FROM T WHERE A", "SELECT * FROM T extra",
                            "DELETE T", "START", "SELECT * FROM T WHERE A = 'x", "SELECT SUM(*) FROM T",
                            "SELECT * FROM T WHERE A ! 1", "UPDATE T SET A = 1,", "INSERT INTO T VALUES ()", "CALL P", "CALL P(1)"})
        EXPECT_THROW(ParseStatement(bad), SqlError) << bad;
}

}  // namespace
