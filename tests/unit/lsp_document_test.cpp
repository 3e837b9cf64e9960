// The language server's view of a document: places counted in UTF-16 as the protocol counts them,
// the name at a place, and what the text defines.
#include "lsp/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marrow::lsp {
namespace {

TEST(LspDocument, PlacesCountUtf16UnitsBothWays) {
    // é is one unit in two bytes, 😀 two units in four bytes.
    Document doc("let é = 1\ns = \"😀\" + x\n");
    struct Case {
        std::size_t offset;
        Position position;
    };
    const Case cases[] = {
        {0, {0, 0}},  {4, {0, 4}},  {6, {0, 5}},   {11, {1, 0}},
        {16, {1, 5}}, {20, {1, 7}}, {24, {1, 11}}, {26, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        Position p = doc.position_of(c.offset);
        EXPECT_EQ(p.line, c.position.line);
        EXPECT_EQ(p.character, c.position.character);
        EXPECT_EQ(doc.offset_of(c.position), c.offset);
    }
    EXPECT_EQ(doc.offset_of({0, 99}), 10u); // past the end of a line: its end
    EXPECT_EQ(doc.offset_of({99, 0}), 26u); // past the last line: the end of the text
}

TEST(LspDocument, NameAtAPlaceAndTheModuleBeforeIt) {
    Document doc("x = files.read(path)\n");
    auto name = doc.name_at(12);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->first, 10u);
    EXPECT_EQ(name->second, "read");
    EXPECT_EQ(doc.module_before(10), "files");
    EXPECT_EQ(doc.module_before(0), "");
    EXPECT_EQ(doc.name_at(14)->second, "read"); // just after a name counts: a cursor there
    EXPECT_FALSE(doc.name_at(2));               // between ' ' and '='
}

TEST(LspDocument, DefinitionsInTextOrder) {
    std::vector<Definition> found = definitions_of(
        "use shapes as s\nlet a = 1\ndef f(p, q) {\n    b = p\n    for i in [1] { }\n}\n");
    std::vector<std::string> seen;
    for (const Definition& d : found)
        seen.push_back(d.name + (d.top_level ? "" : "*") + ":" + std::to_string(d.offset));
    EXPECT_EQ(seen, (std::vector<std::string>{"s:14", "a:20", "f:30", "p*:32", "q*:35", "b*:44",
                                              "i*:58"}));
    EXPECT_EQ(found[0].module, "shapes");
    EXPECT_EQ(found[2].params, (std::vector<std::string>{"p", "q"}));
}

} // namespace
} // namespace marrow::lsp
