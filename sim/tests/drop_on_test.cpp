/*
 * Checks that CDropOnFilter drops a line containing any of its texts as a literal substring; a
 * doubled space does not match, and an empty text list or an empty line never drops.
 */
#include <gtest/gtest.h>

#include "faults/drop_on.h"

TEST(DropOnFault, DropsCommandLinesContainingAnyText)
{
    const boxsim::CDropOnFilter off({});
    const boxsim::CDropOnFilter flash({"flashtools.bin", "killall enigma"});
    const struct {
        const boxsim::CDropOnFilter& filter;
        const char* line;
        bool drops;
    } cases[] = {
        {off, "cd /tmp; ./flashtools.bin AutoUpdate.img", false},
        {flash, "cd /tmp; ./flashtools.bin AutoUpdate.img &", true},
        {flash, "PS1=MBOOT;killall enigma", true},
        {flash, "killall  enigma", false},  // the text as written, not a pattern
        {flash, "ls -l /tmp", false},
        {flash, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.filter.Drops(c.line), c.drops) << c.line;
}
