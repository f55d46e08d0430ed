// The parse tree of the token files: parsing the subset of XML the files use, the layout the
// serialiser writes (checked line by line and by xmllint), entities, lookups and limits.

#include "tokenfile/TknStatus.h"
#include "tokenfile/TknXmlTree.h"

#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Without rc the parse must succeed; with it the caller checks the code. The tree is returned in
// both cases, even after a parse error.
TknXmlTreePtr parse(const std::string& text, int* rc = nullptr) {
    TknXmlTreePtr tree = TknXmlNewTree();
    const int r = TknXmlParse(tree.get(), text.data(), static_cast<int>(text.size()));
    if (rc != nullptr) *rc = r;
    else EXPECT_EQ(r, kTknOk) << text;
    return tree;
}

std::string textAt(const TknXmlTree* tree, const char* path, int limit = kTknXmlTextLimit) {
    std::string out(static_cast<std::size_t>(limit) + 1, '\0');
    if (TknXmlGetText(tree, path, out.data(), limit) != kTknOk) return "<none>";
    return out.c_str();
}

// The text goes to the element that is open, so it is set between the add and the close. A failing
// ASSERT leaves only this helper, not the test that called it.
void leaf(TknXmlTree* tree, const char* name, const char* text) {
    ASSERT_EQ(TknXmlAddElement(tree, name), kTknOk);
    ASSERT_EQ(TknXmlSetText(tree, text), kTknOk);
    ASSERT_EQ(TknXmlCloseElement(tree), kTknOk);
}

// Trims the large buffer to the written length, so comparisons see exactly the serialised
// characters and none of the padding.
std::string serialize(const TknXmlTree* tree) {
    std::string out(100000, '\0');
    int written = 0;
    EXPECT_EQ(TknXmlSerialize(tree, out.data(), static_cast<int>(out.size()), &written), kTknOk);
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

TEST(TknXmlTree, ParsesTextsAsTheFilesHoldThem) {
    struct Case {
        const char* input;
        const char* path;
        const char* text;
    };
    // Entities end without a semicolon, so one in the input stays in the text. "&gt" stands for
    // '<' and "&lt" for '>', the reverse of XML. Attributes are part of the name in a path, and of
    // two equal siblings the first is found.
    const Case cases[] = {
        {"<A>x</A>", "A", "x"},
        {"<A> x </A>", "A", " x "},
        {"<A></A>", "A", ""},
        {"<?xml version=\"1.0\"?><A>y</A>", "A", "y"},
        {"<A v=\"1\">z</A>", "A v=\"1\"", "z"},
        {"<A>a &amp b</A>", "A", "a & b"},
        {"<A>a &amp; b</A>", "A", "a &; b"},
        {"<A>&#65</A>", "A", "A"},
        {"<A>ends &</A>", "A", ""},
        {"<A>&gt and &lt</A>", "A", "< and >"},
        {"<A><B>1</B><C>2</C></A>", "A.C", "2"},
        {"<A><B>1</B><B>2</B></A>", "A.B", "1"},
    };
    for (const Case& c : cases) {
        TknXmlTreePtr tree = parse(c.input);
        EXPECT_EQ(textAt(tree.get(), c.path), c.text) << c.input;
    }
    // The header is parsed up to, not including, its end tag: its children are found all the same.
    TknXmlTreePtr open = parse("    <TKNHeader>\n        <Version>0</Version>\n");
    EXPECT_EQ(textAt(open.get(), "TKNHeader.Version"), "0");
    EXPECT_EQ(textAt(open.get(), "TKNHeader.Missing"), "<none>");
    // An over-long text reads as empty.
    TknXmlTreePtr longer = parse("<A>123456</A>");
    EXPECT_EQ(textAt(longer.get(), "A", 5), "");
}

TEST(TknXmlTree, SixLineLayoutByteForByteAndXmllintAcceptsIt) {
    TknXmlTreePtr tree = TknXmlNewTree();
    // The outermost element of the tree is already indented by four spaces, and each level adds
    // four more. Leaves close themselves, so the two closes further down end BatchAttributes and
    // then TKNHeader.
    ASSERT_EQ(TknXmlAddElement(tree.get(), "TKNHeader"), kTknOk);
    leaf(tree.get(), "Version", "0");
    ASSERT_EQ(TknXmlAddElement(tree.get(), "BatchAttributes"), kTknOk);
    leaf(tree.get(), "Nickname", "1");
    ASSERT_EQ(TknXmlCloseElement(tree.get()), kTknOk);
    ASSERT_EQ(TknXmlCloseElement(tree.get()), kTknOk);
    const std::string text = serialize(tree.get());
    EXPECT_EQ(text,
              "    <TKNHeader>\n"
              "        <Version>0</Version>\n"
              "        <BatchAttributes>\n"
              "            <Nickname>1</Nickname>\n"
              "        </BatchAttributes>\n"
              "    </TKNHeader>\n");
    zel::test::TempDir dir;
    zel::test::writeFile(dir / "tree.xml", text);
    // Needs xmllint on the machine that runs the test. Exit code 0 means that it accepted the text
    // as well-formed.
    const auto result = zel::test::runProcess({"xmllint", "--noout", (dir / "tree.xml").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Serialised and parsed again, the tree gives the same text.
    EXPECT_EQ(serialize(parse(text).get()), text);
}

TEST(TknXmlTree, GeneratedTreesWithoutEntitiesPassXmllint) {
    zel::test::TempDir dir;
    // The fixed start value makes every run build the same trees, and the unsigned arithmetic
    // wraps in a defined way. The first draw is 4144213868, so the first tree gets 1 + 8 = 9
    // children.
    std::uint32_t seed = 31;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 20; ++round) {
        TknXmlTreePtr tree = TknXmlNewTree();
        ASSERT_EQ(TknXmlAddElement(tree.get(), "TKN"), kTknOk);
        const int children = 1 + static_cast<int>(next() % 10);
        for (int i = 0; i < children; ++i) {
            const std::string name = "E" + std::to_string(next() % 5);
            std::string value;
            // The length is drawn once, before the loop, then one value for each letter. Only a to
            // z occur, because the entities are written without a semicolon and xmllint would
            // reject them.
            for (int k = static_cast<int>(next() % 30); k > 0; --k) value += static_cast<char>('a' + next() % 26);
            if (next() % 3 == 0) {
                ASSERT_EQ(TknXmlAddElement(tree.get(), name.c_str()), kTknOk);
                leaf(tree.get(), "Inner", value.empty() ? "v" : value.c_str());
                ASSERT_EQ(TknXmlCloseElement(tree.get()), kTknOk);
            } else {
                leaf(tree.get(), name.c_str(), value.c_str());
            }
        }
        ASSERT_EQ(TknXmlCloseElement(tree.get()), kTknOk);
        zel::test::writeFile(dir / "t.xml", serialize(tree.get()));
        const auto result = zel::test::runProcess({"xmllint", "--noout", (dir / "t.xml").string()});
        EXPECT_EQ(result.exitCode, 0) << result.err << serialize(tree.get());
    }
}

TEST(TknXmlTree, EntityTable) {
    char out[64];
    // The 7 is the length of the input and sizeof out the room for the result. The expected text
    // shows the swapped pair: '<' becomes "&gt" and '>' becomes "&lt".
    ASSERT_EQ(TknXmlEscape(out, "a&b<c>d", sizeof out, 7), kTknOk);
    EXPECT_STREQ(out, "a&ampb&gtc&ltd");
    char back[64];
    ASSERT_EQ(TknXmlUnescape(back, out, static_cast<int>(std::strlen(out))), kTknOk);
    EXPECT_STREQ(back, "a&b<c>d");
    EXPECT_EQ(TknXmlEscape(out, "&&&", 8, 3), kTknErrTooLong);  // 12 characters and a terminator
    // A refused escape leaves an empty string, so no cut-off entity stays in the output.
    EXPECT_STREQ(out, "");
    // A text with '<' is written with "&gt" and reads back as '<'.
    TknXmlTreePtr tree = TknXmlNewTree();
    leaf(tree.get(), "A", "x<y");
    const std::string text = serialize(tree.get());
    EXPECT_EQ(text, "    <A>x&gty</A>\n");
    EXPECT_EQ(textAt(parse(text).get(), "A"), "x<y");
}

TEST(TknXmlTree, CapacityLimits) {
    TknXmlTreePtr tree = TknXmlNewTree();
    for (int i = 0; i < kTknXmlMaxElements; ++i) {
        ASSERT_EQ(TknXmlAddElement(tree.get(), "E"), kTknOk);
        // Closing each element at once keeps the depth at one, so the count of elements is the
        // only limit this loop can reach.
        ASSERT_EQ(TknXmlCloseElement(tree.get()), kTknOk);
    }
    EXPECT_EQ(TknXmlAddElement(tree.get(), "E"), kTknErrTreeFull);  // the 501st

    TknXmlTreePtr deep = TknXmlNewTree();
    // Here nothing is closed, so every add goes one level deeper and the nesting limit is met long
    // before the element limit.
    for (int level = 0; level < kTknXmlLevels; ++level) ASSERT_EQ(TknXmlAddElement(deep.get(), "L"), kTknOk);
    EXPECT_EQ(TknXmlAddElement(deep.get(), "L"), kTknErrNesting);  // a seventh level

    int rc = 0;
    // The parser keeps the same limits as the building calls: the seventh start tag, g, is refused
    // although the input is well-formed.
    parse("<a><b><c><d><e><f><g>x</g></f></e></d></c></b></a>", &rc);
    EXPECT_EQ(rc, kTknErrNesting);
    parse("<A>" + std::string(4097, 'x') + "</A>", &rc);
    EXPECT_EQ(rc, kTknErrTooLong);
    parse("<" + std::string(49, 'n') + ">", &rc);
    EXPECT_EQ(rc, kTknErrTooLong);
    parse("</A></A>", &rc);  // more end tags than start tags
    EXPECT_EQ(rc, kTknErrMalformed);
}

TEST(TknXmlTree, LongTextsAreRefusedNotDropped) {
    TknXmlTreePtr tree = TknXmlNewTree();
    ASSERT_EQ(TknXmlAddElement(tree.get(), "A"), kTknOk);
    EXPECT_EQ(TknXmlSetText(tree.get(), std::string(4097, 'x').c_str()), kTknErrTooLong);
    // A text that fits but whose escaped form would not be readable back is refused too.
    ASSERT_EQ(TknXmlSetText(tree.get(), std::string(2000, '&').c_str()), kTknOk);
    // The 2000 characters grow to 2000 * 4 = 8000 when escaped, far over the text limit. The
    // output has room for them, so the error is about the text and not the buffer.
    std::string out(100000, '\0');
    int written = 0;
    EXPECT_EQ(TknXmlSerialize(tree.get(), out.data(), static_cast<int>(out.size()), &written), kTknErrTooLong);
    // An output too small.
    ASSERT_EQ(TknXmlSetText(tree.get(), "ok"), kTknOk);
    // The element is still open, so the new text replaces the old one. Written out, "
    // <A>ok</A>" and its newline take 14 characters, more than the 8 offered.
    EXPECT_EQ(TknXmlSerialize(tree.get(), out.data(), 8, &written), kTknErrTooLong);
    EXPECT_EQ(TknXmlSerialize(tree.get(), nullptr, 8, &written), kTknErrNoOutput);
}

TEST(TknXmlTree, ChildIterationHandsOutConsecutiveLeaves) {
    TknXmlTreePtr tree = parse(
        "<TKNHeader><Version>1</Version><BatchAttributes><One>1</One><Two>2</Two><Three><Deep>x</Deep></Three>"
        "</BatchAttributes></TKNHeader>");
    char name[kTknXmlNameLimit + 1];
    char text[kTknXmlChildTextLimit + 1];
    // Both arrays have one character more than their limits for the terminator. The path is given
    // only here; the next calls get just the tree, which keeps the position between them.
    ASSERT_EQ(TknXmlFirstChild(tree.get(), "TKNHeader.BatchAttributes", name, text), kTknOk);
    EXPECT_STREQ(name, "One");
    EXPECT_STREQ(text, "1");
    ASSERT_EQ(TknXmlNextChild(tree.get(), name, text), kTknOk);
    EXPECT_STREQ(name, "Two");
    ASSERT_EQ(TknXmlNextChild(tree.get(), name, text), kTknOk);
    EXPECT_STREQ(name, "Three");  // a child with children of its own ends the iteration after it
    EXPECT_EQ(TknXmlNextChild(tree.get(), name, text), kTknErrIterationEnd);
    // Asking again after the end gives the same code, so the iteration does not start over by
    // itself.
    EXPECT_EQ(TknXmlNextChild(tree.get(), name, text), kTknErrIterationEnd);
    EXPECT_EQ(TknXmlFirstChild(tree.get(), "TKNHeader.None", name, text), kTknErrNoElement);
}
