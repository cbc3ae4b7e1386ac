/*
 * Checks that RegularExpression::demangle rewrites the symbol inside a backtrace line's
 * parentheses into its readable form and keeps the rest of the line, and that it returns lines of
 * any other form unchanged.
 */
#include "libpattern/RegularExpression.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DemangleCase {
    const char* line;
    const char* expected;
};

// A symbol without an offset gains a trailing '+'. An empty name, nothing before the parenthesis,
// or an offset without 0x each leave the line as it is. Hex digits may be in either case.
const DemangleCase demangleCases[] = {
    {"prog(_ZN3Foo3barEv+0x1c) [0x8a4]", "prog(Foo::bar()+0x1c) [0x8a4]"},
    {"prog(main) [0x10]", "prog(main+) [0x10]"},
    {"/usr/lib/libpattern.so(_Z3fooi+0xAf)", "/usr/lib/libpattern.so(foo(int)+0xAf)"},
    // Not a mangled name: the symbol stays as it is.
    {"prog(_Zinvalid+0x1) [0x2]", "prog(_Zinvalid+0x1) [0x2]"},
    // Lines of another form come back unchanged.
    {"no parentheses here", "no parentheses here"},
    {"", ""},
    {"prog() [0x10]", "prog() [0x10]"},
    {"(main+0x1)", "(main+0x1)"},
    {"prog(+0x10) [0x1]", "prog(+0x10) [0x1]"},
    {"prog(main+12) [0x1]", "prog(main+12) [0x1]"},
};

TEST(RegularExpressionDemangleTest, BackTraceLines)
{
    for (const DemangleCase& item : demangleCases) {
        SCOPED_TRACE(item.line);
        EXPECT_EQ(RegularExpression::demangle(item.line), item.expected);
    }
}

TEST(RegularExpressionDemangleTest, NullLineIsEmpty) { EXPECT_EQ(RegularExpression::demangle(nullptr), ""); }

// Deeply nested names demangle to far more than a line buffer would hold.
TEST(RegularExpressionDemangleTest, LongNameIsWhole)
{
    // Each level adds a length-prefixed name such as 10namespace0 and twelve readable characters
    // such as namespace0::, so thirty levels pass 256.
    std::string mangled = "_ZN";
    std::string readable;
    for (int level = 0; level < 30; ++level) {
        mangled += "10namespace" + std::to_string(level % 10);
        readable += "namespace" + std::to_string(level % 10) + "::";
    }
    mangled += "3runEv";
    readable += "run()";
    ASSERT_GT(readable.size(), 256u);
    std::string line = "prog(" + mangled + "+0x4) [0x8]";
    EXPECT_EQ(RegularExpression::demangle(line.c_str()), "prog(" + readable + "+0x4) [0x8]");
}

} // namespace
