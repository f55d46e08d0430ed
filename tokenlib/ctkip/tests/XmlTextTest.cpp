// The XML text functions as the CT-KIP messages rely on them: one table of readings (the
// edge cases the message readers meet in a server's text), one of writings, and the list
// reader that keeps its place.

#include "ctkip/XmlText.h"

#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZEL::Tavolix::CTKIP {
namespace {

// Each table row gives a document, what to look for in it and the text expected back, and one loop
// runs the whole table through the function under test. The rows together show that the functions
// search the text and do not parse it: an element is found by its opening characters, nesting is
// not followed, entities stay as written, and whatever cannot be found comes back as an empty
// string. The writers work by the same search, and the sequence reader is checked against the
// single-element reader.
struct TextCase {
    const char* what;
    std::string xml;
    std::string name;
    int occurrence;
    std::string expected;
};

TEST(XmlElementText, Readings) {
    const std::string two = "<a><b>1</b><b>2</b></a>";
    // The search takes the given match of "<name", goes to the next '>' and reads up to the first
    // "</name>" after it. So "<Mac" also matches "<MacAlgorithm>", and the real Mac is occurrence
    // 2 when the algorithm comes first. A self-closing tag is not seen as closed, which makes the
    // reading run on to the next element's close. Occurrences count from 1; 0 and below give an
    // empty string.
    const TextCase cases[] = {
        {"first of two", two, "b", 1, "1"},
        {"second of two", two, "b", 2, "2"},
        {"third of two", two, "b", 3, ""},
        {"occurrence 0", two, "b", 0, ""},
        {"occurrence -1", two, "b", -1, ""},
        {"absent name", two, "c", 1, ""},
        {"nested markup kept", "<a><x y=\"1\">t</x> <z/></a>", "a", 1, "<x y=\"1\">t</x> <z/>"},
        {"entities and blanks kept", "<a> &amp;&lt; \n</a>", "a", 1, " &amp;&lt; \n"},
        {"attributes in the start tag", "<a k=\"v\">c</a>", "a", 1, "c"},
        {"Mac opens MacAlgorithm first", "<MacAlgorithm>m#x</MacAlgorithm><Mac>AAEC</Mac>", "Mac", 1,
         "m#x</MacAlgorithm><Mac>AAEC"},
        {"Mac as the second match", "<MacAlgorithm>m</MacAlgorithm><Mac>AAEC</Mac>", "Mac", 2, "AAEC"},
        {"self-closing runs on to the next close", "<T a=\"1\"/><T>x</T>", "T", 1, "<T>x"},
        {"self-closing without any close", "<O><T a=\"1\"/></O>", "T", 1, ""},
        {"start tag without >", "<a b=\"1\"", "a", 1, ""},
        {"element without its close", "<a>text", "a", 1, ""},
        {"close before the open is not taken", "</a><a>x", "a", 1, ""},
        {"empty content", "<a></a>", "a", 1, ""},
        {"empty document", "", "a", 1, ""},
        {"prefixed name as written", "<ds:M>x</ds:M><M>y</M>", "ds:M", 1, "x"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(xmlElementText(c.xml, c.name, c.occurrence), c.expected) << c.what;
    }
}

// The attribute is looked for in the start tag of the given occurrence of the element, so both
// parts of the search are named here.
struct AttributeCase {
    const char* what;
    std::string xml;
    std::string element;
    int occurrence;
    std::string attribute;
    std::string expected;
};

TEST(XmlAttribute, Readings) {
    // The key searched for is a space, the name, an equals sign and a double quote, with nothing
    // between them. This is why xStatus is passed over when Status is wanted, and why single
    // quotes or blanks around the equals sign give nothing. The search ends at the first '>', so a
    // closing quote beyond it does not count. A missing attribute and an empty value look the same
    // to the caller.
    const AttributeCase cases[] = {
        {"plain", "<S SessionID=\"41\" Status=\"ok\">", "S", 1, "Status", "ok"},
        {"two spaces before the name", "<S  Status=\"ok\">", "S", 1, "Status", "ok"},
        {"single quotes", "<S Status='ok'>", "S", 1, "Status", ""},
        {"space before =", "<S Status =\"ok\">", "S", 1, "Status", ""},
        {"space after =", "<S Status= \"ok\">", "S", 1, "Status", ""},
        {"first key wins", "<S a=\"1\" a=\"2\">", "S", 1, "a", "1"},
        {"name ending another name", "<S xStatus=\"no\" Status=\"yes\">", "S", 1, "Status", "yes"},
        {"second element", "<T a=\"1\"/><T a=\"2\"/>", "T", 2, "a", "2"},
        {"only the start tag is searched", "<S><x Status=\"in\"/></S>", "S", 1, "Status", ""},
        {"self-closing tag", "<Time TimeInterval=\"60\"/>", "Time", 1, "TimeInterval", "60"},
        {"entities kept", "<S a=\"x&amp;y\">", "S", 1, "a", "x&amp;y"},
        {"empty value", "<S a=\"\">", "S", 1, "a", ""},
        {"no closing quote in the tag", "<S a=\"x>\"", "S", 1, "a", ""},
        {"start tag without >", "<S a=\"1\"", "S", 1, "a", ""},
        {"key at the end of the tag", "<S a=>", "S", 1, "a", ""},
        {"occurrence 0", "<S a=\"1\">", "S", 0, "a", ""},
        {"occurrence -1", "<S a=\"1\">", "S", -1, "a", ""},
        {"empty element name", "<S a=\"1\">", "", 1, "a", ""},
        {"empty attribute name", "<S a=\"1\">", "S", 1, "", ""},
        {"empty document", "", "S", 1, "a", ""},
    };
    for (const AttributeCase& c : cases) {
        EXPECT_EQ(xmlAttribute(c.xml, c.element, c.occurrence, c.attribute), c.expected) << c.what;
    }
}

TEST(XmlSetElementText, ReplacesTheWholeContent) {
    // The second b holds a nested element, to show that everything between the tags is replaced,
    // markup included.
    const std::string doc = "<a><b>1</b><b><c>old</c></b></a>";
    EXPECT_EQ(xmlSetElementText(doc, "b", 2, "new"), "<a><b>1</b><b>new</b></a>");
    EXPECT_EQ(xmlSetElementText(doc, "b", 1, ""), "<a><b></b><b><c>old</c></b></a>");
    EXPECT_EQ(xmlSetElementText(doc, "a", 1, "<x>&</x>"), "<a><x>&</x></a>");  // inserted as given
    // On failure the result is an empty string and not the unchanged document, so a caller must
    // check it before putting it in place of its own text.
    EXPECT_EQ(xmlSetElementText(doc, "z", 1, "v"), "");
    EXPECT_EQ(xmlSetElementText(doc, "b", 3, "v"), "");
    EXPECT_EQ(xmlSetElementText(doc, "b", 0, "v"), "");
    EXPECT_EQ(xmlSetElementText("<a>open", "a", 1, "v"), "");
    EXPECT_EQ(xmlSetElementText("<a", "a", 1, "v"), "");
}

TEST(XmlSetElementBytes, WritesBase64) {
    // The bits of fb ff 00 split into the six-bit values 62, 63, 60 and 0, which are '+', '/', '8'
    // and 'A'. The first two show that the standard Base64 alphabet is used.
    EXPECT_EQ(xmlSetElementBytes("<n></n>", "n", 1, ZEL::SecretBytes{0xfb, 0xff, 0x00}), "<n>+/8A</n>");
    // An empty byte string clears the old content and still counts as success.
    EXPECT_EQ(xmlSetElementBytes("<n>x</n>", "n", 1, ZEL::SecretBytes{}), "<n></n>");
    EXPECT_EQ(xmlSetElementBytes("<m></m>", "n", 1, ZEL::SecretBytes{1}), "");
}

TEST(XmlElementBytes, ReadsBase64) {
    EXPECT_EQ(zel::test::toHex(xmlElementBytes("<n>+/8A</n>", "n", 1)), "fbff00");
    EXPECT_TRUE(xmlElementBytes("<n></n>", "n", 1).empty());
    // A missing element reads the same as an empty one, so the result alone does not tell them
    // apart.
    EXPECT_TRUE(xmlElementBytes("<m>AA==</m>", "n", 1).empty());
}

TEST(XmlSetAttribute, InsertsAfterTheOpeningQuote) {
    // The value goes in right behind the opening quote and nothing is removed, so the template
    // must already hold the attribute with an empty value.
    EXPECT_EQ(xmlSetAttribute("<S a=\"\" b=\"\">", "S", 1, "b", "7"), "<S a=\"\" b=\"7\">");
    EXPECT_EQ(xmlSetAttribute("<S a=\"\">", "S", 1, "a", ""), "<S a=\"\">");
    // Ahead of an old value, which stays.
    EXPECT_EQ(xmlSetAttribute("<S a=\"old\">", "S", 1, "a", "new"), "<S a=\"newold\">");
    EXPECT_EQ(xmlSetAttribute("<S><T a=\"\"/><T a=\"\"/></S>", "T", 2, "a", "2"), "<S><T a=\"\"/><T a=\"2\"/></S>");
    EXPECT_EQ(xmlSetAttribute("<S a=\"\">", "S", 1, "b", "v"), "");
    EXPECT_EQ(xmlSetAttribute("<S><x b=\"\"/></S>", "S", 1, "b", "v"), "");
    EXPECT_EQ(xmlSetAttribute("<S a=1>\"", "S", 1, "a", "v"), "");  // its quote beyond the tag
    EXPECT_EQ(xmlSetAttribute("<S a=\"\"", "S", 1, "a", "v"), "");   // no '>'
    EXPECT_EQ(xmlSetAttribute("", "S", 1, "a", "v"), "");
    EXPECT_EQ(xmlSetAttribute("<S a=\"\">", "", 1, "a", "v"), "");
    EXPECT_EQ(xmlSetAttribute("<S a=\"\">", "S", 1, "", "v"), "");
    EXPECT_EQ(xmlSetAttribute("<S a=\"\">", "S", 0, "a", "v"), "");
}

TEST(XmlLeadingInteger, ReadsAsStrtolWithinThirtyTwoBits) {
    // Reading skips leading blanks, takes one sign and stops at the first character that is not a
    // digit. A value outside 32 bits gives 0, where strtol would give its nearest limit, and no
    // digits give 0 as well. The lowest value is written as a subtraction because 2147483648 by
    // itself does not fit an int.
    const std::pair<std::string, int> cases[] = {
        {"60", 60},           {"  60s", 60},       {"\t\n+7", 7},        {"-12", -12},
        {"", 0},              {"x1", 0},           {"-", 0},             {"+-1", 0},
        {"2147483647", 2147483647},                {"2147483648", 0},    {"-2147483648", -2147483647 - 1},
        {"-2147483649", 0},   {"99999999999999999999", 0},               {"007", 7},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(xmlLeadingInteger(text), value) << '"' << text << '"';
}

TEST(XmlEscape, OwnTexts) {
    // In element text the quotes may stay; in an attribute the double quote would end the value
    // and is therefore escaped too.
    EXPECT_EQ(xmlEscapeText("a&b<c>d\"e'"), "a&amp;b&lt;c&gt;d\"e'");
    EXPECT_EQ(xmlEscapeAttribute("a&b<c>d\"e"), "a&amp;b&lt;c&gt;d&quot;e");
}

// The list reader gives what xmlElementText gives for occurrences 1, 2, 3 ... as long as the
// elements do not overlap.
TEST(XmlElementSequence, FollowsTheOccurrences) {
    // The first document has an empty third entry: next must still return true for it, with empty
    // text, and go on to c. The third and fourth break off inside their second element, so only
    // one entry is read. In the fifth, "<K" matches but no "</K>" follows, so nothing is read.
    const std::string docs[] = {
        "<L><K>a#1</K><K>b</K><K></K><K>c</K></L>",
        "<K x=\"1\">a</K>\n<K>b</K>",
        "<K>a</K><K>b",
        "<K>a</K><K b",
        "<Ka>x</Ka>",
        "",
    };
    for (const std::string& doc : docs) {
        XmlElementSequence sequence(doc, "K");
        std::string text;
        int occurrence = 1;
        for (; sequence.next(text); ++occurrence) {
            EXPECT_EQ(text, xmlElementText(doc, "K", occurrence)) << doc << " #" << occurrence;
        }
        // The occurrence is now one past the last entry read, and the single reader must find
        // nothing there either.
        EXPECT_EQ(xmlElementText(doc, "K", occurrence), "") << doc << " #" << occurrence;
    }
}

TEST(XmlElementSequence, StopsAfterAnElementHoldingTheNextOpen) {
    // The first element runs from the first open to the first close and so takes in two further
    // opens. The sequence ends there, although a whole element holding y still follows.
    const std::string doc = "<K><K><K>x</K><K>y</K>";
    XmlElementSequence sequence(doc, "K");
    std::string text;
    ASSERT_TRUE(sequence.next(text));
    EXPECT_EQ(text, "<K><K>x");
    EXPECT_FALSE(sequence.next(text));
    // Once ended, the sequence stays ended on later calls.
    EXPECT_FALSE(sequence.next(text));
    // A longer name opens with the same text: its content runs to the close of the name.
    const std::string prefixed = "<Ka>x</Ka><K>y</K>";
    XmlElementSequence second(prefixed, "K");
    ASSERT_TRUE(second.next(text));
    EXPECT_EQ(text, "x</Ka><K>y");
    EXPECT_FALSE(second.next(text));
}

}  // namespace
}  // namespace ZEL::Tavolix::CTKIP
